# qova-cloud's own Debian package. Its install rules belong to the component
# "cloud"; everything else stays in the default component, which is all the
# probe's package takes. A second CPack configuration (CPackConfig-qova-cloud.cmake)
# builds the server's package from the same build: a plain `cpack` keeps
# making the probe's package exactly as before, under its old file name and
# with its own control fields and maintainer scripts.
set(QOVA_CLOUD_PACKAGING ${CMAKE_CURRENT_LIST_DIR}/qova-cloud)

install(TARGETS qova-cloud RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cloud)
# As with the probe's unit, the program's path is known only at install time.
install(CODE "
    file(READ \"${QOVA_CLOUD_PACKAGING}/qova-cloud.service\" unit)
    string(REPLACE \"@QOVA_CLOUD_PROGRAM@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qova-cloud\"
           unit \"\${unit}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/packaging/qova-cloud.service\" \"\${unit}\")
" COMPONENT cloud)
install(FILES ${CMAKE_BINARY_DIR}/packaging/qova-cloud.service
        DESTINATION lib/systemd/system COMPONENT cloud)
# /etc stays /etc whatever the prefix: the unit reads the file from there.
install(FILES ${QOVA_CLOUD_PACKAGING}/qova-cloud.default
        DESTINATION /etc/default RENAME qova-cloud COMPONENT cloud)
install(FILES ${CMAKE_SOURCE_DIR}/docs/cloud-server.md ${CMAKE_SOURCE_DIR}/docs/operator-api.yaml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qova-cloud COMPONENT cloud)

# Qt loads its SQL drivers as plugins, which no library dependency names;
# the rest (libsodium, Boost, OpenSSL, Qt) dpkg-shlibdeps finds.
set(QOVA_CLOUD_DEPENDS "libqt5sql5-sqlite, libqt5sql5-psql")
configure_file(${QOVA_CLOUD_PACKAGING}/cpack-config.cmake.in
               ${CMAKE_BINARY_DIR}/CPackConfig-qova-cloud.cmake @ONLY)
