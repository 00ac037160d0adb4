# The page's tests: Vitest for the pure parts, and the browser run of the built page in Debian's Chromium.
if(TARGET web_dist)
  set(QM_WEB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/web)

  add_test(NAME web.unit COMMAND ${QM_WITH_NODE} npm test --silent WORKING_DIRECTORY ${QM_WEB_SOURCE_DIR})
  set_tests_properties(web.unit PROPERTIES TIMEOUT 180 ENVIRONMENT "CI=1;NO_COLOR=1")

  # Runs against the build's own output (web_dist is part of the default build); the stamp is written
  # only after a complete page build, so a missing or failed build cannot pass as a stale one. The
  # browser tests are split by file and by suite or test names so that the groups run side by side.
  # page.e2e.mjs serves the page folder itself; the other files take the page and the commands from
  # `qmdev page-host`, the embedded table as the window serves it.
  set(QM_WEB_E2E_GROUPS
    "frame page ^(first load outside the desktop shell|theme|layout)$"
    "stations page ^(stations|station storage refused)$"
    "native page ^(command client with the desktop bridge|native text|restore dialog|about dialog)$"
    "steps.entry steps ^(client and key steps|model picker)$"
    "steps.long steps ^(long model list)$"
    "list list ^model list "
    "steps.preview steps ^(preview|import)$"
    "steps.hostile steps ^(hostile station text)$"
    "steps.focus steps ^(focus|restore while running)$"
    "steps.double steps ^(double click)$"
    "steps.frames steps ^(focus in every frame)$"
    "reveal.sentences reveal ^(sentences shown in view)$"
    "reveal.repeat reveal ^(a sentence an answer repeats)$"
    "reveal.double reveal ^(double click across a reveal)$"
    "reveal.room reveal ^(room around what is brought into view)$"
    "reveal.reasons reveal ^(a refusal whose reason changes)$"
    "reveal.key reveal ^(key field reached by the keyboard)$"
    "reveal.labels reveal ^(labelled field reached by the keyboard)$"
    "reveal.rows reveal ^(model row reached by Tab)$"
    "restore restore ^restore over the real core$"
    "restore.double restore ^double click over the real core$"
    "screens.wide screens ^every step at 740x800"
    "screens.narrow screens ^every step at 380x620"
    "flow.codex native ^(codex-desktop|codex): |^keeps the discovery"
    "flow.claude native ^(claude-desktop|claude|claude-vscode): |^reports an unreachable station")
  foreach(group ${QM_WEB_E2E_GROUPS})
    # "name file pattern": the pattern is the rest of the entry and may hold blanks of its own.
    string(REGEX MATCH "^([^ ]+) ([^ ]+) (.*)$" matched "${group}")
    set(name ${CMAKE_MATCH_1})
    set(file ${CMAKE_MATCH_2})
    set(pattern ${CMAKE_MATCH_3})
    add_test(NAME web.e2e.${name}
      COMMAND ${QM_WITH_NODE} node --test-name-pattern=${pattern} e2e/${file}.e2e.mjs
      WORKING_DIRECTORY ${QM_WEB_SOURCE_DIR})
    set_tests_properties(web.e2e.${name} PROPERTIES
      TIMEOUT 400
      REQUIRED_FILES "${QM_WEB_DIST_STAMP};$<TARGET_FILE:qmdev>"
      ENVIRONMENT "QM_WEB_DIST=${QM_WEB_DIST_DIR};QM_QMDEV=$<TARGET_FILE:qmdev>;QM_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts;NO_COLOR=1")
  endforeach()
endif()
