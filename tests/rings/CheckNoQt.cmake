# Run with -DROOT=<source tree>. The folders whose code must build without Qt.
set(core_folders
  common
  recorder/stream
  recorder/image
  recorder/motion
  recorder/recording
  recorder/archive
  recorder/app/player/core
  recorder/scheduler
  recorder/control
  recorder/titles
  recorder/web
  watchdog/core
  tools/fakecam
  tools/fakertsp
  tools/net
  tools/scene
  tools/titles-server)

set(offenders "")
foreach(folder IN LISTS core_folders)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    continue()
  endif()
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.hpp")
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    # Qt code of a Qt-free folder lives in its qt/ subfolder; the windows the
    # two programs share live in common/widgets.
    if(rel MATCHES "/qt/" OR rel MATCHES "^common/widgets/")
      continue()
    endif()
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z]+|Qt[A-Za-z]*/[A-Za-z]+)>")
    if(lines)
      list(APPEND offenders "${rel}: ${lines}")
    endif()
  endforeach()
endforeach()

if(offenders)
  string(REPLACE ";" "\n  " text "${offenders}")
  message(FATAL_ERROR "Qt headers in Qt-free code:\n  ${text}")
endif()
message(STATUS "No Qt headers in the Qt-free folders")
