# The program's window driven end to end on a virtual display: real key presses and pointer clicks sent
# through the X server, a fake station on loopback, and the files the import writes checked on disk.
if(NOT TARGET quillmark_shell)
  return()
endif()

add_executable(quillmark_window_e2e ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_e2e.cc)
target_link_libraries(quillmark_window_e2e PRIVATE quillmark_test_support GTest::gtest GTest::gtest_main)
add_dependencies(quillmark_window_e2e quillmark)
find_program(QM_XVFB Xvfb PATHS /usr/bin REQUIRED)
find_program(QM_XDOTOOL xdotool REQUIRED)
target_compile_definitions(quillmark_window_e2e PRIVATE QM_QUILLMARK_PATH="$<TARGET_FILE:quillmark>"
                                                        QM_XDOTOOL_PATH="${QM_XDOTOOL}")
add_test(NAME shell.window.e2e COMMAND $<TARGET_FILE:quillmark_window_e2e>)
set_tests_properties(shell.window.e2e PROPERTIES TIMEOUT 900 RESOURCE_LOCK virtual_display)
