# What `cmake --install` adds beside the executables (their install rules sit with their
# targets): the desktop entry and the application icon in the hicolor theme. The icon is also
# compiled into the program as a resource (data/stavrel.qrc) for its window icon.

set(STAVREL_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(STAVREL_ICON_SIZES 16 32 48 64 128 256)

install(FILES ${STAVREL_DATA_DIR}/stavrel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS STAVREL_ICON_SIZES)
  install(FILES ${STAVREL_DATA_DIR}/icons/hicolor/${size}x${size}/apps/stavrel.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${STAVREL_DATA_DIR}/icons/hicolor/scalable/apps/stavrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Linked into the executable itself rather than a static library, so the resource registers
# itself at start-up without a Q_INIT_RESOURCE call.
target_sources(stavrel PRIVATE ${STAVREL_DATA_DIR}/stavrel.qrc)
