# The start-up benchmark runs two programs: the probe build of the shell over the shipped page, and a
# bare WebKitGTK window that serves the same page from the same scheme. Both print their "LOADED" line
# with the helper the window tests' probe uses (tests/shell.cmake).
if(NOT TARGET quillmark_shell OR NOT TARGET quillmark_page_assets)
  return()
endif()
add_executable(quillmark_startup_probe ${CMAKE_SOURCE_DIR}/tests/shell/probe_main.cc)
target_link_libraries(quillmark_startup_probe PRIVATE quillmark_shell quillmark_page_assets
                                                      quillmark_page_load_report)
target_compile_definitions(quillmark_startup_probe PRIVATE QM_PROBE_PAGE=page_assets)

add_executable(shell_bare_window ${CMAKE_CURRENT_SOURCE_DIR}/shell_bare_window.cc)
target_link_libraries(shell_bare_window PRIVATE quillmark_assets quillmark_page_assets quillmark_page_load_report)

add_dependencies(bench quillmark_startup_probe shell_bare_window)
# The virtual display when there is none, from the tests' support library.
target_link_libraries(bench PRIVATE quillmark_test_support)
target_compile_definitions(bench PRIVATE QM_STARTUP_PROBE_PATH="$<TARGET_FILE:quillmark_startup_probe>"
                                         QM_BARE_WINDOW_PATH="$<TARGET_FILE:shell_bare_window>")
