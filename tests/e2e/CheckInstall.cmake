# Installs a build into a fresh prefix and checks that the executables, the desktop entry and
# every size of the icon land where desktops look for them.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -DWITH_QUOTA_TOOL=<0|1> -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  bin/stavrel
  bin/stavrel-machine
  share/applications/stavrel.desktop
  share/icons/hicolor/scalable/apps/stavrel.svg)
foreach(size 16 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/stavrel.png)
endforeach()
if(WITH_QUOTA_TOOL)
  list(APPEND expected bin/stavrel-quota)
endif()

set(missing)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()
