# Read by cpack once per generator: where the program's folder sits in each package.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/quillbeam-workbench)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # The archive is the folder itself: quillbeam-workbench/ at its top, whatever the file's name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /quillbeam-workbench)
endif()
