# The desktop program on Windows: the WebView2 window shell, its plug-ins,
# assembly and the embedded files; included from host/CMakeLists.txt.
add_library(zavo_desktop_lib STATIC
  src/app/app_assembly.cpp
  src/app/app_context.cpp
  src/app/app_win.cpp
  src/lib/windows_shell.cpp
  src/shell/win/dialog_plugin.cpp
  src/shell/win/environment_options.cpp
  src/shell/win/window.cpp
  ${ZAVO_ASSETS_OUT}/assets_blob.S
  ${ZAVO_ASSETS_OUT}/assets_index.cpp)
target_include_directories(zavo_desktop_lib PUBLIC src)
target_link_libraries(zavo_desktop_lib PUBLIC zavo_host_core zavo_webview2 ole32 oleaut32
  shlwapi shell32 user32 uuid)

add_executable(zavo-desktop src/main.cpp)
target_link_libraries(zavo-desktop PRIVATE zavo_desktop_lib)
# No console window: a program of the window subsystem.
target_link_options(zavo-desktop PRIVATE -mwindows)
zavo_windows_resources(zavo-desktop zavo-desktop "Zavo AI" ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico)
set_target_properties(zavo-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZAVO_BIN_DIR})
# The WebView2 loader goes beside the program, which loads it at start.
add_custom_command(TARGET zavo-desktop POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZAVO_WEBVIEW2_LOADER} ${ZAVO_BIN_DIR}/)

