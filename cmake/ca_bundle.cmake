# The HTTP client's trusted roots: the public set as Debian's ca-certificates package ships it (one PEM
# file per root in its "mozilla" folder), embedded as a generated source when the program is built, so
# that the program never consults the certificate store of the machine it runs on. The merged bundle in
# /etc/ssl/certs is not used: it also holds whatever authorities were added on the build machine.
# Included by the root CMakeLists.txt; also run as a script (cmake -P) to generate the source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB files LIST_DIRECTORIES false "${IN}/*.crt")
  list(SORT files)
  set(certificates "")
  foreach(f ${files})
    file(READ "${f}" text)
    string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" found "${text}")
    list(LENGTH found one)
    if(NOT one EQUAL 1)
      message(FATAL_ERROR "${f} holds ${one} PEM certificates, expected one")
    endif()
    list(APPEND certificates "${found}")
  endforeach()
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

set(QUILLMARK_CA_FOLDER /usr/share/ca-certificates/mozilla CACHE PATH
    "Folder of the public root certificates built into the program, one PEM file each (Debian package ca-certificates)")
file(GLOB QM_CA_FILES CONFIGURE_DEPENDS LIST_DIRECTORIES false "${QUILLMARK_CA_FOLDER}/*.crt")
if(NOT QM_CA_FILES)
  message(FATAL_ERROR "${QUILLMARK_CA_FOLDER} holds no certificate: install the ca-certificates package")
endif()
set(QM_ROOTS_SOURCE ${CMAKE_BINARY_DIR}/generated/root_certificates.cc)
add_custom_command(
  OUTPUT ${QM_ROOTS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DIN=${QUILLMARK_CA_FOLDER} -DOUT=${QM_ROOTS_SOURCE} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${QM_CA_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the trusted root certificates"
  VERBATIM)
target_sources(quillmark_core PRIVATE ${QM_ROOTS_SOURCE})
