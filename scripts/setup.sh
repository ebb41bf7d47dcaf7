#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and running the app
# (with --tests: and for every test suite and the release files): Debian
# packages (only the missing ones) and the interface's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running the programs needs.
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  libboost-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  libsqlite3-dev sqlite3 libpq-dev libsodium-dev libcurl4-openssl-dev libssl-dev openssl ca-certificates python3
  libpoppler-cpp-dev libpng-dev zlib1g-dev libzip-dev libxml2-dev
  libxlsxwriter-dev libpugixml-dev libexif-dev libmuparser-dev libjpeg-dev libgd-dev fonts-dejavu-core
)
# What only the test suites and the release files need (`--tests`): lint,
# the word list of the name model's build, the OCR program that reads scanned
# pages, PostgreSQL and HAProxy for the several-instance suites, the browser
# and the virtual display, the release tools, and the Windows build: cross
# compiler, Wine for its tests, NSIS for its installer, what building
# libraries from Debian's sources needs, Python's virtual environments and
# pytest for the programmer's tools, and matplotlib, which draws the chart
# reader's test charts.
test_packages=(
  clang-format clang-tidy
  wbrazilian
  tesseract-ocr tesseract-ocr-por poppler-utils
  postgresql haproxy
  xvfb xauth dbus-x11 imagemagick chromium
  minisign fakeroot dpkg-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 nsis googletest autoconf automake libtool
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-draw-nogui
  python3-venv python3-pytest python3-matplotlib
)
case "${1:-}" in
  --tests) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "uso: $0 [--tests]" >&2; exit 2 ;;
esac

command -v node >/dev/null || { echo "Node.js 20 e npm são necessários (não encontrados no PATH)."; exit 1; }

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando pacotes do sistema: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.zavo-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
