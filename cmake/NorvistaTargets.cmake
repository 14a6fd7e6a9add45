# Helpers that keep the three rings apart.
#
# norvista_core_library(name SOURCES...) makes a library that must never link
# Qt; norvista_qt_library(name SOURCES...) makes one that may. At the end of
# configuration norvista_check_core_rings() walks the link libraries of every
# core library (through our own targets) and stops with an error when Qt is
# reached.

set_property(GLOBAL PROPERTY NORVISTA_CORE_TARGETS "")

function(norvista_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  set_property(GLOBAL APPEND PROPERTY NORVISTA_CORE_TARGETS ${name})
endfunction()

function(norvista_qt_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
endfunction()

function(_norvista_links_qt target out seen)
  set(result FALSE)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs ilibs)
    if(lib MATCHES "^(Qt6?::|Qt6?[A-Z])" OR lib MATCHES "Qt6?(Core|Gui|Widgets|Network)")
      set(result TRUE)
    elseif(TARGET ${lib} AND NOT lib IN_LIST ${seen})
      list(APPEND ${seen} ${lib})
      _norvista_links_qt(${lib} sub ${seen})
      if(sub)
        set(result TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
  set(${seen} ${${seen}} PARENT_SCOPE)
endfunction()

function(norvista_check_core_rings)
  get_property(cores GLOBAL PROPERTY NORVISTA_CORE_TARGETS)
  foreach(core IN LISTS cores)
    set(seen "")
    _norvista_links_qt(${core} links seen)
    if(links)
      message(FATAL_ERROR "${core} is a Qt-free library but links Qt")
    endif()
  endforeach()
endfunction()

# norvista_add_fuzzer(name SOURCES ... LIBS ... CORPUS dir)
# A fuzz target (a file defining LLVMFuzzerTestOneInput). In the ordinary
# build it is linked with a replay main and a test replays its corpus; with
# -DNORVISTA_FUZZ=ON (clang) it is linked with libFuzzer for `make fuzz`.
option(NORVISTA_FUZZ "Build fuzz targets with libFuzzer (needs clang)" OFF)
function(norvista_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NORVISTA_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    if(NORVISTA_BUILD_TESTS)
      add_test(NAME fuzz_replay.${name} COMMAND ${name} ${F_CORPUS})
      set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit)
    endif()
  endif()
endfunction()
