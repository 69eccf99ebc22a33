# The Debian package, travilo-quellan-shop_<version>_<arch>.deb, that scripts/package makes with
# CPack; its debug symbols go to travilo-quellan-shop-dbgsym_<version>_<arch>.ddeb.
#
# The program is installed read-only in lib/travilo-quellan-shop; the menu entry starts the
# launcher bin/travilo-quellan-shop, which runs each user's own copy of it, because the program
# keeps its settings file and its downloaded updates beside its executable.
set(QUELLAN_PACKAGE_NAME travilo-quellan-shop)
install(TARGETS Travilo_QuellanShop RUNTIME DESTINATION lib/${QUELLAN_PACKAGE_NAME})
install(PROGRAMS packaging/${QUELLAN_PACKAGE_NAME} DESTINATION bin)
install(FILES packaging/${QUELLAN_PACKAGE_NAME}.desktop DESTINATION share/applications)
install(FILES packaging/${QUELLAN_PACKAGE_NAME}.svg DESTINATION share/icons/hicolor/scalable/apps)
# Packaging installs the program that is built; it does not build the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUELLAN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Travilo QUELLAN SHOP")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Travilo QUELLAN SHOP, ordini dal catalogo")
set(CPACK_PACKAGE_DESCRIPTION
    "Il programma dei clienti e degli agenti per cercare gli articoli del catalogo e inviare gli ordini.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The packages of the libraries the program links, as dpkg-shlibdeps names them. The platform
# plugin that Qt loads to draw on X11 comes with libqt6gui6 on Debian 12.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The executable goes stripped into the package and its debug information into the .ddeb, found by
# its build id (CPack finds the unstripped ELF files with `file`).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
