# Installation: the program lives in its own folder, because it looks for its
# translations (lang/) and the updater (autoupdater/) beside its executable;
# bin/ gets a link to it.
# QOVA_INSTALL_APPDIR_REL is set before the sources, which install their
# translations there too.
set(QOVA_INSTALL_APPDIR ${CMAKE_INSTALL_PREFIX}/${QOVA_INSTALL_APPDIR_REL})

install(TARGETS qova-network-test RUNTIME DESTINATION ${QOVA_INSTALL_APPDIR_REL})
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${QOVA_INSTALL_APPDIR_REL}/qova-network-test
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qova-network-test\" SYMBOLIC)
")

# The unit names the program by the prefix it is installed under, which is
# only known at install time: CPack installs below /usr whatever prefix the
# build was configured with.
install(CODE "
    file(READ \"${CMAKE_CURRENT_LIST_DIR}/qova-network-test.service\" unit)
    string(REPLACE \"@QOVA_INSTALL_APPDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${QOVA_INSTALL_APPDIR_REL}\"
           unit \"\${unit}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/packaging/qova-network-test.service\" \"\${unit}\")
")
install(FILES ${CMAKE_BINARY_DIR}/packaging/qova-network-test.service
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qova-network-test.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qova-network-test)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qova-network-test)
set(CPACK_PACKAGE_VENDOR "BrenvikInc")
set(CPACK_PACKAGE_CONTACT "support@${QOVA_ORGANISATION_DOMAIN}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Network-readiness probe for a hosted voice service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its SQLite driver as a plugin, which no library dependency names;
# Qt Charts draws the window's History tab.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite, libqt5charts5")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The probe's package takes the install rules without a component of their
# own; the server's rules (component "cloud") go into a package of their own.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${CMAKE_PROJECT_NAME};Unspecified;/")
include(CPack)

include(${CMAKE_CURRENT_LIST_DIR}/qova-cloud.cmake)
