# The Windows installer, varnel-setup-clock-VERSION.msi, built by wixl (msitools) in the 32-bit
# Windows build: the window's program, varnel-clock.exe and its service, the texts of the .zip
# and the example config. Its files are gathered in one folder first, where wixl looks for them.
if(NOT WIN32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 4 OR NOT TARGET VarnelSetupClock
   OR NOT TARGET varnel-clock)
  return()
endif()
find_program(VARNEL_WIXL wixl)
find_program(VARNEL_MSIBUILD msibuild)
if(NOT VARNEL_WIXL OR NOT VARNEL_MSIBUILD)
  message(STATUS "wixl or msibuild not found (Debian: wixl, msitools): no .msi")
  return()
endif()

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/sync.toml ${VARNEL_PACKAGING_DIR}/sync.toml
               @ONLY NEWLINE_STYLE CRLF)
set(VARNEL_MSI_STAGE ${VARNEL_PACKAGING_DIR}/msi)
set(VARNEL_MSI ${PROJECT_BINARY_DIR}/varnel-setup-clock-${PROJECT_VERSION}.msi)
set(msi_sources
    ${PROJECT_SOURCE_DIR}/packaging/windows/varnel-setup-clock.wxs
    ${VARNEL_PACKAGING_DIR}/README.txt ${VARNEL_PACKAGING_DIR}/LICENSE.txt
    ${VARNEL_PACKAGING_DIR}/THIRD-PARTY-NOTICES.txt ${VARNEL_PACKAGING_DIR}/sync.toml)
add_custom_command(
  OUTPUT ${VARNEL_MSI}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VARNEL_MSI_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNEL_MSI_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:VarnelSetupClock> $<TARGET_FILE:varnel-clock>
          ${msi_sources} ${VARNEL_MSI_STAGE}
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/build-msi ${VARNEL_MSI_STAGE}
          ${PROJECT_VERSION} ${VARNEL_MSI}
  DEPENDS VarnelSetupClock varnel-clock ${msi_sources}
          ${PROJECT_SOURCE_DIR}/packaging/windows/build-msi
  COMMENT "Building varnel-setup-clock-${PROJECT_VERSION}.msi"
  VERBATIM)
add_custom_target(msi ALL DEPENDS ${VARNEL_MSI})
