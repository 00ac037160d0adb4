# The window shell's tests: asset table and start-up checks in the unit test binary, and window tests
# that run the program and a probe build of it on a virtual display.
if(NOT TARGET quillmark_shell)
  return()
endif()

# A small page of our own that exercises the bridge and the policy.
file(GLOB_RECURSE QM_PROBE_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/page/*)
quillmark_embed_page(quillmark_probe_page_assets DIST ${CMAKE_CURRENT_SOURCE_DIR}/shell/page
                     FUNCTION probe_page DEPENDS ${QM_PROBE_PAGE_FILES})

# The "LOADED" line of the probe build and of the start-up benchmark's bare window.
add_library(quillmark_page_load_report STATIC ${CMAKE_CURRENT_SOURCE_DIR}/shell/page_load_report.cc)
target_include_directories(quillmark_page_load_report PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillmark_page_load_report PUBLIC quillmark_test_support PkgConfig::WEBKIT)

add_executable(quillmark_probe ${CMAKE_CURRENT_SOURCE_DIR}/shell/probe_main.cc)
target_link_libraries(quillmark_probe PRIVATE quillmark_shell quillmark_probe_page_assets quillmark_page_load_report)
target_compile_definitions(quillmark_probe PRIVATE QM_PROBE_PAGE=probe_page)

# The unit tests see the asset table code and the probe page, never GTK; qmdev serves the real page.
target_link_libraries(quillmark_tests PRIVATE quillmark_assets quillmark_probe_page_assets)
target_link_libraries(qmdev PRIVATE quillmark_assets quillmark_page_assets)
add_dependencies(quillmark_tests quillmark quillmark_probe)
target_compile_definitions(quillmark_tests PRIVATE QM_QUILLMARK_PATH="$<TARGET_FILE:quillmark>"
                                                   QM_PROBE_PATH="$<TARGET_FILE:quillmark_probe>")

# The window tests: their own binary, on a virtual display of a known size, one at a time.
add_executable(quillmark_window_tests ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_check.cc)
target_link_libraries(quillmark_window_tests PRIVATE quillmark_test_support GTest::gtest GTest::gtest_main)
add_dependencies(quillmark_window_tests quillmark quillmark_probe)
target_compile_definitions(quillmark_window_tests PRIVATE QM_QUILLMARK_PATH="$<TARGET_FILE:quillmark>"
                                                          QM_PROBE_PATH="$<TARGET_FILE:quillmark_probe>")
find_program(QM_XVFB Xvfb PATHS /usr/bin REQUIRED)
add_test(NAME shell.window COMMAND $<TARGET_FILE:quillmark_window_tests>)
set_tests_properties(shell.window PROPERTIES TIMEOUT 300 RESOURCE_LOCK virtual_display)
