# The HTTP client's trusted roots: Debian's ca-certificates bundle, embedded as a generated source when the
# program is built, so that the program never consults the certificate store of the machine it runs on.
# Included by the root CMakeLists.txt; also run as a script (cmake -P) to generate the source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" bundle)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certificates "${bundle}")
  list(LENGTH certificates count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${IN} holds no PEM certificate")
  endif()
  list(JOIN certificates "\n" pem)
  set(source "// Generated from ${IN} (${count} certificates). Do not edit.\n")
  string(APPEND source "#include \"gateway/root_certificates.h\"\n\nnamespace quillmark::gateway {\n\n")
  string(APPEND source "namespace {\nconstexpr char kRoots[] = R\"pem(${pem}\n)pem\";\n}  // namespace\n\n")
  string(APPEND source "std::string_view builtin_root_certificates() { return {kRoots, sizeof(kRoots) - 1}; }\n\n")
  string(APPEND source "}  // namespace quillmark::gateway\n")
  file(WRITE "${OUT}" "${source}")
  return()
endif()

set(QUILLMARK_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH
    "PEM bundle of the public roots built into the program (Debian package ca-certificates)")
if(NOT EXISTS "${QUILLMARK_CA_BUNDLE}")
  message(FATAL_ERROR "${QUILLMARK_CA_BUNDLE} is missing: install the ca-certificates package")
endif()
set(QM_ROOTS_SOURCE ${CMAKE_BINARY_DIR}/generated/root_certificates.cc)
add_custom_command(
  OUTPUT ${QM_ROOTS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DIN=${QUILLMARK_CA_BUNDLE} -DOUT=${QM_ROOTS_SOURCE} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${QUILLMARK_CA_BUNDLE} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the trusted root certificates"
  VERBATIM)
target_sources(quillmark_core PRIVATE ${QM_ROOTS_SOURCE})
