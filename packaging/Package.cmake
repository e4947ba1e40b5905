# The Debian package: `cpack --config CPackConfig.cmake` in a build tree (packaging/build-package.sh
# does it) packs what the install rules put in place, under /usr, with the program folder
# /usr/lib/korvandel. Its dependencies come from the shared libraries it holds (dpkg-shlibdeps);
# its maintainer scripts write the registry entries an installation makes and take them away
# again. Nothing of the tests goes in: they have no install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvandel)
set(CPACK_PACKAGE_VENDOR ZOLM)
set(CPACK_PACKAGE_CONTACT "ZOLM <korvandel@zolm.pl>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "advanced electronic signatures (XAdES over XML-DSig)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korvandel signs documents with XAdES signatures, time-stamps, extends,
countersigns and verifies them. The package holds the program, its
libraries, the certificate import command, the file manager's menu,
the web signing host with its browser extension and the installation
checker.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The suite's own libraries lie in the program folder; dpkg-shlibdeps finds them there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${KZ4_PROGRAM_FOLDER})
# Not libraries, so dpkg-shlibdeps cannot see them: Qt's dialogs in the chosen language, the
# program's fonts, the file manager the menu belongs to, the browser of web signing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-liberation, nautilus, chromium")
# Installed under /usr; files with absolute destinations (the menu module, the browser manifest)
# are staged too rather than written into the packing machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Programs and libraries are stripped; install(FILES) copies (the shipped libraries whose digests
# the installation checker carries) are packed as built.
set(CPACK_STRIP_FILES ON)

set(KZ4_PACKAGE_PROGRAM_FOLDER ${CPACK_PACKAGING_INSTALL_PREFIX}/${KZ4_PROGRAM_FOLDER})
set(KZ4_PACKAGE_MENU_MODULE ${KZ4_NAUTILUS_EXTENSION_DIR}/libkorvandel-menu.so)
set(kz4_package_scripts "")
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script} ${CMAKE_BINARY_DIR}/packaging/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND kz4_package_scripts ${CMAKE_BINARY_DIR}/packaging/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kz4_package_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
