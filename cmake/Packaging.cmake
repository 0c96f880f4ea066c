# Installing and packaging the program: a .deb on Linux (with its desktop entry and icon), a .zip
# holding the .exe for Windows.  cmake --build build/<preset> --target package
include(GNUInstallDirs)
if(WIN32)
  if(TARGET VarnelSetupClock)
    install(TARGETS VarnelSetupClock RUNTIME DESTINATION .)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "VarnelSetupClock-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")
elseif(TARGET varnel-setup-clock)
  install(TARGETS varnel-setup-clock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/varnel-setup-clock.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/varnel-setup-clock.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
set(CPACK_PACKAGE_NAME varnel-setup-clock)
set(CPACK_PACKAGE_VENDOR "Varnel Setup Clock developers")
set(CPACK_PACKAGE_CONTACT "Varnel Setup Clock developers <varnel-setup-clock@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sets the clock of a Varnel clock display over a serial port, to the second")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
include(CPack)
