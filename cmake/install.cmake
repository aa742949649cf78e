# The installed program and its packages.
#
# The program lives in one folder: the executable, and beside it sidecar/ with the sidecar's
# modules (main.mjs) and page-scripts/ with the scripts the host puts into pages (*-inject.js);
# the workbench's own pages are compiled in.
# `cmake --install build --prefix <folder>` makes exactly that folder. The packages hold it:
#   .tar.gz  the folder as quillbeam-workbench/ at the top;
#   .deb     the folder at /opt/quillbeam-workbench, /usr/bin/quillbeam-workbench linking to the
#            program, the desktop entry (which also makes it the handler of quillbeam: links)
#            and the icon theme's PNG set; node comes from the system's nodejs package.
# scripts/package builds the icons and both packages.

if(NOT QB_BUILD_APP)
  return()
endif()

install(TARGETS quillbeam-workbench RUNTIME DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sidecar/dist/ DESTINATION sidecar
        FILES_MATCHING PATTERN "*.mjs" PATTERN "*.js")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/page-scripts/ DESTINATION page-scripts
        FILES_MATCHING PATTERN "*-inject.js" PATTERN "test" EXCLUDE)

# Every icon file, drawn from icons/icon.svg (node icons/build.mjs, with rsvg-convert):
# build/icons/{32x32,128x128,128x128@2x}.png, icon.ico, icon.icns and hicolor/<size>/apps/.
set(qb_icons_dir ${CMAKE_BINARY_DIR}/icons)
set(qb_icon_files 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns)
list(TRANSFORM qb_icon_files PREPEND ${qb_icons_dir}/)
add_custom_command(
  OUTPUT ${qb_icon_files}
  COMMAND node ${PROJECT_SOURCE_DIR}/icons/build.mjs ${qb_icons_dir}
  DEPENDS ${PROJECT_SOURCE_DIR}/icons/icon.svg ${PROJECT_SOURCE_DIR}/icons/build.mjs
  COMMENT "Drawing the icons from icons/icon.svg")
add_custom_target(icons DEPENDS ${qb_icon_files})

# What the .deb adds outside the program's folder, as a tree under / (see package_desktop.cmake).
set(qb_desktop_tree ${CMAKE_BINARY_DIR}/packaging/deb-desktop)
set(QB_DESKTOP_EXEC /usr/bin/quillbeam-workbench)
configure_file(${PROJECT_SOURCE_DIR}/packaging/cn.fernvale.quillbeam.workbench.desktop.in
               ${qb_desktop_tree}/usr/share/applications/cn.fernvale.quillbeam.workbench.desktop @ONLY)

set(CPACK_PACKAGE_NAME quillbeam-workbench)
set(CPACK_PACKAGE_VENDOR "Fernvale")
set(CPACK_PACKAGE_CONTACT "Fernvale <workbench@fernvale.cn>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "翠屿引擎工作台 (quillbeam workbench): the back office on the desktop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillbeam-workbench)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries the program links: the engine's helper process, Qt's X11 platform
# plugin, node for the sidecar, and the system's trusted certificates for the update's HTTPS.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs (>= 18), libqt6webenginecore6-bin, qt6-qpa-plugins, qt6-translations-l10n, ca-certificates")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_generators.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_desktop.cmake)
set(CPACK_QB_DESKTOP_TREE ${qb_desktop_tree})
set(CPACK_QB_ICONS_DIR ${qb_icons_dir})
include(CPack)
