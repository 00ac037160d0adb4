# The repository's own checks, run against small trees that show what they must refuse and let through.
find_program(QM_BASH bash REQUIRED)
add_test(NAME scripts.layer_check COMMAND ${QM_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/layer_check_test.sh)
set_tests_properties(scripts.layer_check PROPERTIES TIMEOUT 300)

# The choice between the Node on PATH and the pinned one, on the Node that runs the page's tools.
add_test(NAME scripts.node_fits COMMAND ${QM_WITH_NODE} node --test ${CMAKE_CURRENT_SOURCE_DIR}/scripts/node_fits.test.cjs)
set_tests_properties(scripts.node_fits PROPERTIES TIMEOUT 60)

# A pinned Node that is missing or does not run is fetched again before a command runs on it.
add_test(NAME scripts.node_pinned COMMAND ${QM_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/node_pinned_test.sh)
set_tests_properties(scripts.node_pinned PROPERTIES TIMEOUT 120)
