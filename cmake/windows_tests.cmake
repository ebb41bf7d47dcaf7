# Test programs of the Windows build. CTest runs each under Wine (the
# toolchain's emulator) in a throw-away prefix inside the build folder:
# scripts/test-windows.sh. The suites that need no Windows are the same
# sources as on Linux; the *_win tests cover the Windows-only parts.
find_library(ZAVO_BROTLIENC_LIB brotlienc-static REQUIRED)
set(ZAVO_WINE_ENV "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDLLOVERRIDES=mscoree,mshtml=")

function(zavo_wine_test target)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "${ZAVO_WINE_ENV}" TIMEOUT 300
    RESOURCE_LOCK wine_prefix)
endfunction()

# Grant, allow-list, asset lookup, supervision with the fake clock, when a
# hidden window drops its caches, and the web view's rules.
set(host_tests ${PROJECT_SOURCE_DIR}/host/tests)
add_executable(host_unit_tests ${host_tests}/assets_test.cpp ${host_tests}/bridge_test.cpp
  ${host_tests}/hidden_window_test.cpp ${host_tests}/policy_test.cpp
  ${host_tests}/supervision_test.cpp
  ${host_tests}/webview2_rules_test.cpp)
target_link_libraries(host_unit_tests PRIVATE zavo_host_core ${ZAVO_BROTLIENC_LIB}
  GTest::gtest_main)
zavo_wine_test(host_unit_tests)

# Job Object start and kill, and Explorer's command line.
add_executable(windows_sleeper ${host_tests}/sleeper_win.cpp)
add_executable(host_windows_tests ${host_tests}/windows_platform_test.cpp
  ${PROJECT_SOURCE_DIR}/host/src/lib/windows_shell.cpp)
target_link_libraries(host_windows_tests PRIVATE zavo_host_core shell32 GTest::gtest_main)
target_compile_definitions(host_windows_tests PRIVATE
  ZAVO_SLEEPER_PATH="$<TARGET_FILE:windows_sleeper>")
add_dependencies(host_windows_tests windows_sleeper)
zavo_wine_test(host_windows_tests)

# The protection engine and its service over loopback HTTP, as on Linux.
set(worker_tests ${PROJECT_SOURCE_DIR}/services/worker/tests)
set(name_model ${PROJECT_SOURCE_DIR}/services/worker/model/modelo-nomes.txt)
add_executable(zavo_worker_protection_tests ${worker_tests}/fixture.cpp
  ${worker_tests}/protection_test.cpp)
target_link_libraries(zavo_worker_protection_tests PRIVATE zavo_worker_core GTest::gtest_main)
target_compile_definitions(zavo_worker_protection_tests PRIVATE
  ZAVO_NAME_MODEL_FILE="${name_model}" ZAVO_NAMES_CORPUS="${worker_tests}/data/names-corpus.jsonl")
zavo_wine_test(zavo_worker_protection_tests)

# The folder guard as on Linux; drive-letter and UNC confinement, atomic
# replace, processes, ConPTY and the channel's document reading.
add_executable(zavo_worker_windows_tests ${worker_tests}/folder_guard_test.cpp
  ${worker_tests}/windows_worker_test.cpp)
target_link_libraries(zavo_worker_windows_tests PRIVATE zavo_worker_core GTest::gtest_main)
target_compile_definitions(zavo_worker_windows_tests PRIVATE
  ZAVO_DOCUMENT_CORPUS="${PROJECT_SOURCE_DIR}/services/documents/tests/corpus")
zavo_wine_test(zavo_worker_windows_tests)

# The shared base as on Linux: path rules, FolderSet, confine, atomic files,
# encodings and the HTTP helpers.
set(common_tests ${PROJECT_SOURCE_DIR}/services/common/tests)
add_executable(zavo_common_tests ${common_tests}/base_test.cpp ${common_tests}/helpers_test.cpp)
target_link_libraries(zavo_common_tests PRIVATE zavo_base GTest::gtest_main)
zavo_wine_test(zavo_common_tests)

# The document readers on the same corpus as on Linux: Word, spreadsheets,
# presentations, OpenDocument, RTF and CSV; the PDF cases skip, saying why.
set(document_tests ${PROJECT_SOURCE_DIR}/services/documents/tests)
add_executable(zavo_documents_tests ${document_tests}/reader_test.cpp)
target_link_libraries(zavo_documents_tests PRIVATE zavo_documents PkgConfig::LIBZIP
  GTest::gtest_main)
target_compile_definitions(zavo_documents_tests PRIVATE
  ZAVO_DOCUMENT_CORPUS="${document_tests}/corpus")
zavo_wine_test(zavo_documents_tests)
