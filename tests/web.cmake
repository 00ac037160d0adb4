# The page's tests: Vitest for the pure parts, and the browser run of the built page in Debian's Chromium.
if(TARGET web_dist)
  find_program(QM_NODE node REQUIRED)
  set(QM_WEB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/web)

  add_test(NAME web.unit COMMAND ${QM_NPM} test --silent WORKING_DIRECTORY ${QM_WEB_SOURCE_DIR})
  set_tests_properties(web.unit PROPERTIES TIMEOUT 180 ENVIRONMENT "CI=1;NO_COLOR=1")

  # Runs against the build's own output (web_dist is part of the default build); the stamp is written
  # only after a complete page build, so a missing or failed build cannot pass as a stale one. The
  # browser tests are split by their suite names so that the groups run side by side.
  set(QM_WEB_E2E_GROUPS
    "frame=^(first load outside the desktop shell|theme|layout)$"
    "stations=^(stations|station storage refused)$"
    "native=^(command client with the desktop bridge|native text|restore dialog|about dialog)$")
  foreach(group ${QM_WEB_E2E_GROUPS})
    string(REPLACE "=" ";" parts "${group}")
    list(GET parts 0 name)
    list(GET parts 1 pattern)
    add_test(NAME web.e2e.${name}
      COMMAND ${QM_NODE} --test-name-pattern=${pattern} e2e/page.e2e.mjs
      WORKING_DIRECTORY ${QM_WEB_SOURCE_DIR})
    set_tests_properties(web.e2e.${name} PROPERTIES
      TIMEOUT 400
      REQUIRED_FILES ${QM_WEB_DIST_STAMP}
      ENVIRONMENT "QM_WEB_DIST=${QM_WEB_DIST_DIR};QM_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts;NO_COLOR=1")
  endforeach()
endif()
