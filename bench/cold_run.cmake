# The cold benchmarks start this helper once per measurement (see cold_run.cc).
find_package(tomlplusplus REQUIRED)
add_executable(cold_run ${CMAKE_CURRENT_SOURCE_DIR}/cold_run.cc)
target_link_libraries(cold_run PRIVATE quillmark_core tomlplusplus::tomlplusplus)
add_dependencies(bench cold_run)
target_compile_definitions(bench PRIVATE QM_COLD_RUN_PATH="$<TARGET_FILE:cold_run>")
