# Compiles each fixture of CASES (a ;-list of files) on its own with COMPILER,
# FLAGS (a ;-list) and the source tree ROOT on the include path, and checks
# the outcome its first line asks for:
#   // Expect: compiles
#   // Expect: error <text the compiler's message must hold>
# Fails naming every fixture whose outcome differs.
set(failures "")
foreach(fixture IN LISTS CASES)
  file(STRINGS "${fixture}" first LIMIT_COUNT 1)
  if(NOT first MATCHES "^// Expect: (compiles|error (.+))$")
    message(FATAL_ERROR "${fixture}: its first line must say what to expect")
  endif()
  set(wanted_error "${CMAKE_MATCH_2}")
  execute_process(
    COMMAND ${COMPILER} ${FLAGS} -std=c++20 -fsyntax-only -I${ROOT} ${fixture}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
  get_filename_component(name "${fixture}" NAME)
  if(wanted_error STREQUAL "")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: should compile, but:\n${out}")
    endif()
  else()
    string(FIND "${out}" "${wanted_error}" at)
    if(result EQUAL 0)
      list(APPEND failures "${name}: should not compile (${wanted_error}), but did")
    elseif(at EQUAL -1)
      list(APPEND failures "${name}: failed without \"${wanted_error}\":\n${out}")
    endif()
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
