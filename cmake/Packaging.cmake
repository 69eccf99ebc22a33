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
# The settings every user of the machine shares, which the administrator fills in: a conffile, so
# that an upgrade never overwrites an edited one. The same example goes with the documentation.
install(FILES packaging/Travilo_QuellanShop.Ini DESTINATION /etc/${QUELLAN_PACKAGE_NAME})
set(QUELLAN_PACKAGE_DOC share/doc/${QUELLAN_PACKAGE_NAME})
install(FILES packaging/Travilo_QuellanShop.Ini DESTINATION ${QUELLAN_PACKAGE_DOC})

# Who answers for the package, "Name <address>", in its Maintainer field and its changelog.
set(QUELLAN_PACKAGE_MAINTAINER "Veltrane <travilo-quellan-shop@veltrane.example>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")
set(QUELLAN_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/copyright.in ${QUELLAN_PACKAGE_FILES}/copyright @ONLY)
configure_file(packaging/changelog.in ${QUELLAN_PACKAGE_FILES}/changelog @ONLY)
install(FILES ${QUELLAN_PACKAGE_FILES}/copyright DESTINATION ${QUELLAN_PACKAGE_DOC})
# Debian compresses the manual page, the changelog and the long documents with gzip -9n (no name,
# no time stamp, so that the same source gives the same package). It is done as they are
# installed, so that the package always holds the files as they are now.
function(quellan_install_compressed source destination name)
    install(CODE "
        set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
        file(MAKE_DIRECTORY \"\${folder}\")
        execute_process(COMMAND gzip -9n -c \"${source}\"
                        OUTPUT_FILE \"\${folder}/${name}\" COMMAND_ERROR_IS_FATAL ANY)")
endfunction()
quellan_install_compressed(${CMAKE_SOURCE_DIR}/packaging/${QUELLAN_PACKAGE_NAME}.1 share/man/man1
                           ${QUELLAN_PACKAGE_NAME}.1.gz)
quellan_install_compressed(${QUELLAN_PACKAGE_FILES}/changelog ${QUELLAN_PACKAGE_DOC} changelog.gz)
quellan_install_compressed(${CMAKE_SOURCE_DIR}/README.md ${QUELLAN_PACKAGE_DOC} README.md.gz)
# The README's pictures, where its links find them.
install(DIRECTORY docs/images DESTINATION ${QUELLAN_PACKAGE_DOC}/docs)
# Packaging installs the program that is built; it does not build the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUELLAN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUELLAN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ordini dal catalogo Quellan per clienti e agenti")
# The lines of the long description, each within 80 characters as Debian wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Travilo QUELLAN SHOP è il programma con cui i clienti di Quellan, o gli agenti\n"
    "per i clienti, cercano gli articoli del catalogo, riempiono il carrello e\n"
    "inviano gli ordini.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed under DESTDIR, so that the file in /etc goes into the package, not onto this machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The packages of the libraries the program links, as dpkg-shlibdeps names them. The platform
# plugin that Qt loads to draw on X11 comes with libqt6gui6 on Debian 12.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts in Italian (the file and print dialogs, the standard buttons), which the program
# loads at its start; shlibdeps adds the libraries to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
# xdg-open shows the pictures of the articles; without it the program says where it saved one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
# The executable goes stripped into the package and its debug information into the .ddeb, found by
# its build id (CPack finds the unstripped ELF files with `file`).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
