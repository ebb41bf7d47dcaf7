#!/usr/bin/env bash
# Builds the Windows programs' third-party libraries into one prefix, for the
# mingw-w64 cross build (cmake --preset windows reads it from build-win-deps/).
# Debian ships no mingw builds of these, so they are built here from Debian's
# own source packages; header-only libraries come from Debian's -dev packages;
# the WebView2 SDK comes from NuGet at one pinned version. Nothing is vendored
# into the repository. Re-running skips what is already built.
set -euo pipefail
cd "$(dirname "$0")/.."

root=${ZAVO_WIN_DEPS:-$PWD/build-win-deps}
prefix=$root/prefix
src=$root/src
host=x86_64-w64-mingw32
webview2_version=1.0.2903.40
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
jobs=${ZAVO_WIN_JOBS:-2}
mkdir -p "$prefix/include" "$prefix/lib" "$src"

cc_launcher=()
command -v ccache >/dev/null && cc_launcher=(ccache)

# apt-get source needs the deb-src lines of the machine's own Debian sources.
ensure_source_lines() {
  apt-cache showsrc brotli 2>/dev/null | grep -q '^Package:' && return 0
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # The main archive only: security mirrors may carry no sources.
    awk 'BEGIN{RS="";ORS="\n\n"} !/security/' /etc/apt/sources.list.d/debian.sources |
      sed 's/^Types: deb$/Types: deb-src/' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/zavo-deb-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/zavo-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
}

# Unpacks a Debian source package once; prints its folder.
debian_source() {
  local name=$1
  local dir
  dir=$(find "$src" -maxdepth 1 -type d -name "$name-[0-9]*" | head -n1)
  if [ -z "$dir" ]; then
    (cd "$src" && apt-get source -qq --only-source "$name" >/dev/null 2>&1)
    dir=$(find "$src" -maxdepth 1 -type d -name "$name-[0-9]*" | head -n1)
  fi
  [ -n "$dir" ] || { echo "Fonte de $name não encontrada" >&2; exit 1; }
  echo "$dir"
}

cmake_dep() {
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER="${cc_launcher[*]:-}" -DCMAKE_CXX_COMPILER_LAUNCHER="${cc_launcher[*]:-}" \
    -Wno-dev "$@" >"$dir/build-win.log"
  cmake --build "$dir/build-win" -j"$jobs" >>"$dir/build-win.log"
  cmake --install "$dir/build-win" >>"$dir/build-win.log"
}

ensure_source_lines

if [ ! -f "$prefix/lib/libbrotlidec-static.a" ]; then
  echo "brotli"
  cmake_dep "$(debian_source brotli)" -DBROTLI_DISABLE_TESTS=ON
fi

if [ ! -f "$prefix/lib/libsodium.a" ]; then
  echo "libsodium"
  dir=$(debian_source libsodium)
  (cd "$dir" && { [ -x configure ] || autoreconf -fi >build-win.log 2>&1; } && CC="${cc_launcher[*]:-} $host-gcc" ./configure -q --host=$host --prefix="$prefix" \
    --disable-shared --enable-static --disable-dependency-tracking >build-win.log &&
    make -s -j"$jobs" >>build-win.log && make -s install >>build-win.log)
fi

if [ ! -f "$prefix/lib64/libcrypto.a" ] && [ ! -f "$prefix/lib/libcrypto.a" ]; then
  echo "openssl"
  dir=$(debian_source openssl)
  (cd "$dir" && CC="${cc_launcher[*]:-} $host-gcc" ./Configure mingw64 no-shared no-tests \
    no-engine no-module --cross-compile-prefix= --prefix="$prefix" --libdir=lib >build-win.log &&
    make -s -j"$jobs" build_libs >>build-win.log && make -s install_dev >>build-win.log)
fi

if [ ! -f "$prefix/lib/libcurl.a" ]; then
  echo "curl"
  cmake_dep "$(debian_source curl)" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON -DHTTP_ONLY=ON \
    -DENABLE_MANUAL=OFF -DCURL_STATIC_CRT=OFF
fi

# The document reader's libraries: zlib; libzip on that zlib alone (no
# crypto, no other codecs; given the prefix so that the toolchain finds it);
# libxml2 for its XML reader only (no network, no Python, no compressed or
# foreign-encoding input: office packages are UTF-8 XML).
if [ ! -f "$prefix/lib/libz.a" ]; then
  echo "zlib"
  dir=$(debian_source zlib)
  (cd "$dir" && CHOST=$host CC="${cc_launcher[*]:-} $host-gcc" ./configure --static \
    --prefix="$prefix" >build-win.log && make -s -j"$jobs" libz.a >>build-win.log &&
    make -s install >>build-win.log)
fi

if [ ! -f "$prefix/lib/libzip.a" ]; then
  echo "libzip"
  cmake_dep "$(debian_source libzip)" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZAVO_WIN_DEPS="$root"
fi

# Of libxml2 only what its forward-only reader needs: no validation, schemas,
# XPath, XInclude or writer (the archive at less than half its size).
if [ ! -f "$prefix/lib/libxml2.a" ]; then
  echo "libxml2"
  libxml2_off=()
  for feature in PYTHON HTTP FTP LZMA ZLIB ICONV ICU MODULES CATALOG DEBUG DOCB HTML LEGACY C14N \
    SCHEMAS SCHEMATRON XINCLUDE XPATH XPTR PATTERN VALID REGEXPS WRITER SAX1 PROGRAMS TESTS; do
    libxml2_off+=("-DLIBXML2_WITH_$feature=OFF")
  done
  cmake_dep "$(debian_source libxml2)" "${libxml2_off[@]}"
fi

# GoogleTest: Debian's googletest package ships its sources.
if [ ! -f "$prefix/lib/libgtest.a" ]; then
  echo "googletest"
  rm -rf "$root/googletest"
  cp -r /usr/src/googletest "$root/googletest"
  cmake_dep "$root/googletest" -Dgtest_disable_pthreads=OFF
fi

# Header-only libraries: Debian's headers serve every target.
ln -sfn /usr/include/boost "$prefix/include/boost"
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
mkdir -p "$prefix/share/cmake"
rm -rf "$prefix/share/cmake/nlohmann_json"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/nlohmann_json"

# The WebView2 SDK (headers and the loader DLL), restored by the .NET client.
webview2=$root/webview2
if [ ! -f "$webview2/include/WebView2.h" ]; then
  echo "webview2 $webview2_version"
  restore=$root/webview2-restore
  mkdir -p "$restore"
  cat >"$restore/restore.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$webview2_version]" />
  </ItemGroup>
</Project>
EOF
  dotnet restore "$restore/restore.csproj" --packages "$restore/packages" >"$restore/restore.log"
  package=$restore/packages/microsoft.web.webview2/$webview2_version/build/native
  mkdir -p "$webview2/include" "$webview2/bin"
  cp "$package"/include/*.h "$webview2/include/"
  cp "$package/x64/WebView2Loader.dll" "$webview2/bin/"
fi
# The runtime version this SDK targets, without the SDK's WRL-based header.
grep -h '^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION' "$webview2/include/WebView2EnvironmentOptions.h" \
  >"$webview2/include/webview2_target_version.h"
# The SDK names mingw's eventtoken.h with capitals.
[ -f "$webview2/include/EventToken.h" ] || echo '#include <eventtoken.h>' >"$webview2/include/EventToken.h"
# mingw's __uuidof needs each interface's id declared apart from the header.
if [ ! -f "$webview2/include/webview2_uuids.h" ]; then
  awk '
    /MIDL_INTERFACE\("[0-9a-fA-F-]+"\)/ {
      match($0, /"[0-9a-fA-F-]+"/); guid = substr($0, RSTART + 1, RLENGTH - 2); next
    }
    guid != "" {
      name = $1; sub(/:.*/, "", name)
      split(guid, p, "-")
      printf "__CRT_UUID_DECL(%s, 0x%s, 0x%s, 0x%s, 0x%s, 0x%s", name, p[1], p[2], p[3],
        substr(p[4], 1, 2), substr(p[4], 3, 2)
      for (i = 1; i <= 11; i += 2) printf ", 0x%s", substr(p[5], i, 2)
      print ")"
      guid = ""
    }' "$webview2/include/WebView2.h" >"$webview2/include/webview2_uuids.h.tmp"
  mv "$webview2/include/webview2_uuids.h.tmp" "$webview2/include/webview2_uuids.h"
fi

echo "Dependências do Windows prontas em $prefix"
