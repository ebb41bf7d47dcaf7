# The desktop host's libraries in the Windows cross build, under the target
# names the Linux build gets from pkg-config, so host/CMakeLists.txt lists its
# parts once. scripts/windows-deps.sh builds them into ZAVO_WIN_DEPS/prefix.
find_library(ZAVO_BROTLIDEC_LIB brotlidec-static REQUIRED)
find_library(ZAVO_BROTLICOMMON_LIB brotlicommon-static REQUIRED)
find_path(ZAVO_BROTLI_INCLUDE brotli/decode.h REQUIRED)
add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
set_target_properties(PkgConfig::BROTLI PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ZAVO_BROTLI_INCLUDE}
  INTERFACE_LINK_LIBRARIES "${ZAVO_BROTLIDEC_LIB};${ZAVO_BROTLICOMMON_LIB}")

find_library(ZAVO_SODIUM_LIB libsodium.a REQUIRED)
find_path(ZAVO_SODIUM_INCLUDE sodium.h REQUIRED)
add_library(PkgConfig::SODIUM INTERFACE IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ZAVO_SODIUM_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES "${ZAVO_SODIUM_LIB}")

find_library(ZAVO_CURL_LIB libcurl.a REQUIRED)
find_path(ZAVO_CURL_INCLUDE curl/curl.h REQUIRED)
add_library(CURL::libcurl INTERFACE IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ZAVO_CURL_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "${ZAVO_CURL_LIB};ws2_32;crypt32;secur32;bcrypt;wldap32;iphlpapi")

# The asset packer runs during the build, so it is a program of the build
# machine, made here with its compiler and Debian's Brotli.
set(embed_source ${PROJECT_SOURCE_DIR}/host/tools/embed_assets.cpp)
set(embed_tool ${CMAKE_BINARY_DIR}/native/embed_assets)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${embed_source})
if(NOT EXISTS ${embed_tool} OR ${embed_source} IS_NEWER_THAN ${embed_tool})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/native)
  find_program(ZAVO_BUILD_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  execute_process(
    COMMAND ${ZAVO_BUILD_CXX} -std=c++20 -O2 ${embed_source} -lbrotlienc -o ${embed_tool}
    RESULT_VARIABLE embed_built)
  if(NOT embed_built EQUAL 0)
    message(FATAL_ERROR "The asset packer could not be built for this machine (libbrotli-dev?)")
  endif()
endif()
add_executable(embed_assets IMPORTED)
set_target_properties(embed_assets PROPERTIES IMPORTED_LOCATION ${embed_tool})

if(NOT ZAVO_WIN_DEPS OR NOT EXISTS ${ZAVO_WIN_DEPS}/webview2/include/WebView2.h)
  message(FATAL_ERROR "WebView2 SDK missing: run scripts/windows-deps.sh")
endif()
add_library(zavo_webview2 INTERFACE)
target_include_directories(zavo_webview2 SYSTEM INTERFACE ${ZAVO_WIN_DEPS}/webview2/include)
set(ZAVO_WEBVIEW2_LOADER ${ZAVO_WIN_DEPS}/webview2/bin/WebView2Loader.dll)

# The document reader's libraries (services/documents), static builds of
# zlib, libzip and libxml2 from the same prefix.
find_library(ZAVO_ZLIB_LIB libz.a REQUIRED)
find_library(ZAVO_LIBZIP_LIB libzip.a REQUIRED)
find_path(ZAVO_LIBZIP_INCLUDE zip.h REQUIRED)
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ZAVO_LIBZIP_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES "${ZAVO_LIBZIP_LIB};${ZAVO_ZLIB_LIB};advapi32")

find_library(ZAVO_LIBXML2_LIB libxml2.a REQUIRED)
find_path(ZAVO_LIBXML2_INCLUDE libxml/xmlreader.h PATH_SUFFIXES libxml2 REQUIRED)
add_library(PkgConfig::LIBXML2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::LIBXML2 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ZAVO_LIBXML2_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS LIBXML_STATIC
  INTERFACE_LINK_LIBRARIES "${ZAVO_LIBXML2_LIB};ws2_32")
