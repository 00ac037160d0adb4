# The page's tests: Vitest for the pure parts, and the browser run of the built page in Debian's Chromium.
if(TARGET web_dist)
  find_program(QM_NODE node REQUIRED)
  set(QM_WEB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/web)

  add_test(NAME web.unit COMMAND ${QM_NPM} test --silent WORKING_DIRECTORY ${QM_WEB_SOURCE_DIR})
  set_tests_properties(web.unit PROPERTIES TIMEOUT 180 ENVIRONMENT "CI=1;NO_COLOR=1")

  # Runs against the build's own output (web_dist is part of the default build); the stamp is written
  # only after a complete page build, so a missing or failed build cannot pass as a stale one.
  add_test(NAME web.e2e
    COMMAND ${QM_NODE} e2e/page.e2e.mjs
    WORKING_DIRECTORY ${QM_WEB_SOURCE_DIR})
  set_tests_properties(web.e2e PROPERTIES
    TIMEOUT 400
    REQUIRED_FILES ${QM_WEB_DIST_STAMP}
    ENVIRONMENT "QM_WEB_DIST=${QM_WEB_DIST_DIR};QM_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts;NO_COLOR=1")
endif()
