# The TOML benchmark compares the document reader with toml++ reading the same text.
find_package(tomlplusplus REQUIRED)
target_link_libraries(bench PRIVATE tomlplusplus::tomlplusplus)
