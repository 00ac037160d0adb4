# The TOML conformance checks once more without their data: on a fresh clone they are skipped with the
# folder named, under CI=true they fail. None may pass on zero files.
set(QM_MISSING_TESTDATA ${CMAKE_BINARY_DIR}/no-conformance-data)
add_test(NAME TomlConformanceWithoutData.SkipsNamingTheFolder
         COMMAND quillmark_tests --gtest_filter=TomlConformance.*)
set_tests_properties(TomlConformanceWithoutData.SkipsNamingTheFolder PROPERTIES
  ENVIRONMENT "QM_TESTDATA_DIR=${QM_MISSING_TESTDATA};CI="
  PASS_REGULAR_EXPRESSION "no conformance data at [^\n]*/no-conformance-data/toml-test.*SKIPPED \\] 3 tests"
  FAIL_REGULAR_EXPRESSION "PASSED  \\] [1-9];FAILED  \\]")
add_test(NAME TomlConformanceWithoutData.FailsUnderCi
         COMMAND quillmark_tests --gtest_filter=TomlConformance.*)
set_tests_properties(TomlConformanceWithoutData.FailsUnderCi PROPERTIES
  ENVIRONMENT "QM_TESTDATA_DIR=${QM_MISSING_TESTDATA};CI=true"
  PASS_REGULAR_EXPRESSION "conformance suite is missing: [^\n]*/no-conformance-data/toml-test.* 3 FAILED TESTS"
  FAIL_REGULAR_EXPRESSION "PASSED  \\] [1-9]")
