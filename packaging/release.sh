#!/usr/bin/env bash
# `make package`: builds the programs with the release key's public half
# compiled in, then assembles the .deb, the portable archive, the Windows
# installer (when the cross toolchain is present) and the signed update
# manifest into build-release/package/.
#
# Settings (environment):
#   ZAVO_RELEASE_KEY      minisign secret key that signs the release (never
#                         kept in the repository); unset: a throwaway test key
#   ZAVO_RELEASE_PUBKEY   its public key file (default: the key's path with .pub)
#   ZAVO_UPDATE_ENDPOINT  the manifest's address (HTTPS)
#   ZAVO_RELEASE_BASE_URL where the release files are published (default: the
#                         endpoint's folder)
#   ZAVO_RELEASE_NOTES    the manifest's notes
#   ZAVO_PACKAGE_WINDOWS  0: no Windows installer even with the cross toolchain
#   ZAVO_CLOUD_URL        the cloud service's HTTPS address the desktop talks to
#                         (unset: the embedded loopback default)
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(python3 -c 'import json; print(json.load(open("package.json"))["version"])')
build=${ZAVO_RELEASE_BUILD_DIR:-build-release}
out=$build/package
endpoint=${ZAVO_UPDATE_ENDPOINT:-https://zavo.example/atualizacao/latest.json}
base_url=${ZAVO_RELEASE_BASE_URL:-${endpoint%/*}/}
# Unset, the programs keep the embedded default (the local cloud service on
# loopback), which is what the test release and `packaging/test-deb.sh` use.
cloud_url=${ZAVO_CLOUD_URL:-}
cloud_define=()
if [ -n "$cloud_url" ]; then
  case $cloud_url in
    https://*) ;;
    *) echo "ZAVO_CLOUD_URL must be an https:// address." >&2; exit 1 ;;
  esac
  cloud_define=(-DZAVO_CLOUD_BASE_URL="$cloud_url")
fi

key=${ZAVO_RELEASE_KEY:-}
if [ -z "$key" ]; then
  key=$build/test-key/zavo-teste.key
  echo "ZAVO_RELEASE_KEY is not set: signing with a throwaway test key ($key)." >&2
  echo "These packages are for testing only." >&2
  if [ ! -f "$key" ]; then
    mkdir -p "$(dirname "$key")"
    minisign -G -W -p "${key%.key}.pub" -s "$key" >/dev/null
  fi
fi
pub=${ZAVO_RELEASE_PUBKEY:-${key%.key}.pub}
[ -f "$pub" ] || { echo "The public key $pub does not exist: set ZAVO_RELEASE_PUBKEY." >&2; exit 1; }

if [ -n "$cloud_url" ]; then
  VITE_ZAVO_CLOUD_BASE_URL=$cloud_url npm run build
else
  npm run build
fi
# The build type every other build uses (its -O2 is what the code is checked
# with); the packaged programs are stripped.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZAVO_UPDATE_ENDPOINT="$endpoint" -DZAVO_UPDATER_PUBKEY="$(base64 -w0 "$pub")" \
  "${cloud_define[@]}"
cmake --build "$build" -j"${ZAVO_JOBS:-2}" --target zavo-desktop zavo-worker zavo-cloud

# The Windows programs and their installer, when the cross toolchain is here
# (scripts/setup.sh installs it) and ZAVO_PACKAGE_WINDOWS is not 0.
windows_args=()
if [ "${ZAVO_PACKAGE_WINDOWS:-1}" != 0 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
  command -v makensis >/dev/null; then
  win_build=${build}-win
  ./scripts/windows-deps.sh
  cmake -S . -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DZAVO_WIN_DEPS="$PWD/build-win-deps" -DBoost_NO_BOOST_CMAKE=ON \
    -DOPENSSL_USE_STATIC_LIBS=ON -DZAVO_UPDATE_ENDPOINT="$endpoint" \
    -DZAVO_UPDATER_PUBKEY="$(base64 -w0 "$pub")" "${cloud_define[@]}"
  cmake --build "$win_build" -j"${ZAVO_JOBS:-2}" --target zavo-desktop zavo-worker
  installer=$win_build/zavo-desktop-$version-windows-x86_64.exe
  packaging/windows/build-installer.sh --version "$version" --bin-dir "$win_build/bin" \
    --out "$installer"
  windows_args=(--windows-installer "$installer")
else
  echo "No Windows installer in this release (ZAVO_PACKAGE_WINDOWS=0, or mingw-w64 or makensis missing)." >&2
fi

rm -rf "$out"
packaging/assemble.sh --version "$version" --program "$build/bin/zavo-desktop" \
  --worker-dir "$build/bin/zavo-worker" --key "$key" --base-url "$base_url" --out "$out" \
  --notes "${ZAVO_RELEASE_NOTES:-}" "${windows_args[@]}"
# The server package: the cloud service with its systemd unit.
packaging/cloud/assemble-cloud.sh --version "$version" --program "$build/bin/zavo-cloud" \
  --name-model "$build/bin/modelo-nomes.txt" --out "$out"
# dist/ goes back to the interface of the development builds (loopback cloud).
npm run build >/dev/null
