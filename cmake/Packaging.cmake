# Installing and packaging: a .deb on Linux, a .zip for Windows.
#   cmake --build build/<preset> --target package      (scripts/check-packages checks both)
# The command-line program varnel-clock goes in beside the window wherever its target exists.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME varnel-setup-clock)
set(CPACK_PACKAGE_VENDOR "The Varnel Setup Clock developers")
# There is no project mail address yet: packaging/linux/lintian-overrides says why localhost.
set(CPACK_PACKAGE_CONTACT "The Varnel Setup Clock developers <varnel-setup-clock@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sets the clock of a Varnel clock display over a serial port, to the second")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_STRIP_FILES ON)
# Packages look the same whatever the umask of the machine that builds them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(VARNEL_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)

if(WIN32)
  foreach(program IN ITEMS VarnelSetupClock varnel-clock)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION .)
    endif()
  endforeach()

  # Text files for Windows get CRLF line ends, so that every editor there shows their lines.
  set(VARNEL_README_CLI "")
  if(TARGET varnel-clock)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/README-varnel-clock.txt VARNEL_README_CLI)
  endif()
  # Twice: the line ends of a substituted text are only converted on the second pass.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                 ${VARNEL_PACKAGING_DIR}/README.txt.lf @ONLY)
  configure_file(${VARNEL_PACKAGING_DIR}/README.txt.lf ${VARNEL_PACKAGING_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${VARNEL_PACKAGING_DIR}/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  # The static MinGW-w64 run-time inside each .exe asks for its notices to travel with it.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY-NOTICES.txt
                 ${VARNEL_PACKAGING_DIR}/THIRD-PARTY-NOTICES.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${VARNEL_PACKAGING_DIR}/README.txt ${VARNEL_PACKAGING_DIR}/LICENSE.txt
                ${VARNEL_PACKAGING_DIR}/THIRD-PARTY-NOTICES.txt
          DESTINATION .)
  if(TARGET varnel-clock)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/varnel-clock-sync-task.xml
                   ${VARNEL_PACKAGING_DIR}/varnel-clock-sync-task.xml @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${VARNEL_PACKAGING_DIR}/varnel-clock-sync-task.xml DESTINATION .)
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "VarnelSetupClock-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")

elseif(TARGET varnel-setup-clock)
  set(VARNEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  set(VARNEL_MAN1_DIR ${CMAKE_INSTALL_MANDIR}/man1)
  set(VARNEL_APPSTREAM_ID io.github.varnel_setup_clock.varnel_setup_clock)
  # The release tag's copy of the screenshot: it never changes once published, whatever happens
  # to the default branch later.
  string(REGEX REPLACE "^https://github.com/" "https://raw.githubusercontent.com/"
         VARNEL_SCREENSHOT_URL "${PROJECT_HOMEPAGE_URL}/v${PROJECT_VERSION}/docs/screenshot-linux.png")

  # The release date as the changelog writes it, and as the time stamp of generated pages.
  execute_process(COMMAND date -u -d ${VARNEL_RELEASE_DATE} +%s
                  OUTPUT_VARIABLE VARNEL_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND date -u -R -d @${VARNEL_RELEASE_EPOCH}
                  OUTPUT_VARIABLE VARNEL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)

  # Installs a file of packaging/linux/ into the .deb, one call per file. A file whose destination
  # lies under /etc becomes a conffile, so dpkg keeps the administrator's changes to it.
  #   varnel_package_file(<file> <destination> [RENAME <name>])
  function(varnel_package_file file destination)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "RENAME" "")
    set(name ${file})
    set(rename)
    if(arg_RENAME)
      set(name ${arg_RENAME})
      set(rename RENAME ${arg_RENAME})
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${file} DESTINATION ${destination}
            ${rename})
    if(destination MATCHES "^/etc(/|$)")
      set_property(GLOBAL APPEND PROPERTY VARNEL_DEB_CONFFILES ${destination}/${name})
    endif()
  endfunction()

  # Files the .deb carries as they stand.
  varnel_package_file(varnel-setup-clock.desktop ${CMAKE_INSTALL_DATADIR}/applications)
  varnel_package_file(varnel-setup-clock.svg ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  varnel_package_file(lintian-overrides ${CMAKE_INSTALL_DATADIR}/lintian/overrides
                      RENAME ${CPACK_PACKAGE_NAME})

  # Programs, with a manual page each. The command line's page is written from its own --help and
  # --version, so the two cannot disagree.
  set(VARNEL_APPSTREAM_BINARIES "    <binary>varnel-setup-clock</binary>")
  file(READ ${PROJECT_SOURCE_DIR}/packaging/linux/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
  install(TARGETS varnel-setup-clock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(man_pages ${VARNEL_PACKAGING_DIR}/varnel-setup-clock.1.gz)
  add_custom_command(
    OUTPUT ${VARNEL_PACKAGING_DIR}/varnel-setup-clock.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/linux/varnel-setup-clock.1
            ${VARNEL_PACKAGING_DIR}/varnel-setup-clock.1
    COMMAND gzip -9nf ${VARNEL_PACKAGING_DIR}/varnel-setup-clock.1
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/varnel-setup-clock.1
    VERBATIM)
  if(TARGET varnel-clock)
    find_program(VARNEL_HELP2MAN help2man REQUIRED)
    install(TARGETS varnel-clock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    string(APPEND VARNEL_APPSTREAM_BINARIES "\n    <binary>varnel-clock</binary>")
    file(READ ${PROJECT_SOURCE_DIR}/packaging/linux/description-varnel-clock description_cli)
    string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description_cli}")
    # The sync service: its unit (not enabled until displays are configured), its config, and an
    # example udev rule for a stable device name.
    varnel_package_file(varnel-clock-sync.service /lib/systemd/system)
    varnel_package_file(sync.toml /etc/varnel-clock)
    varnel_package_file(70-varnel-clock.rules ${VARNEL_DOC_DIR}/examples)
    list(APPEND man_pages ${VARNEL_PACKAGING_DIR}/varnel-clock.1.gz)
    add_custom_command(
      OUTPUT ${VARNEL_PACKAGING_DIR}/varnel-clock.1.gz
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VARNEL_RELEASE_EPOCH}
              ${VARNEL_HELP2MAN} --no-info --section=1
              "--name=set, check and watch Varnel clock displays"
              --include=${PROJECT_SOURCE_DIR}/packaging/linux/varnel-clock.h2m
              --output=${VARNEL_PACKAGING_DIR}/varnel-clock.1 $<TARGET_FILE:varnel-clock>
      COMMAND gzip -9nf ${VARNEL_PACKAGING_DIR}/varnel-clock.1
      DEPENDS varnel-clock ${PROJECT_SOURCE_DIR}/packaging/linux/varnel-clock.h2m
      VERBATIM)
    # The one reference of sync's config file, sync.toml(5).
    set(man5_page ${VARNEL_PACKAGING_DIR}/sync.toml.5.gz)
    add_custom_command(
      OUTPUT ${man5_page}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/linux/sync.toml.5
              ${VARNEL_PACKAGING_DIR}/sync.toml.5
      COMMAND gzip -9nf ${VARNEL_PACKAGING_DIR}/sync.toml.5
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/sync.toml.5
      VERBATIM)
    install(FILES ${man5_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
  endif()
  install(FILES ${man_pages} DESTINATION ${VARNEL_MAN1_DIR})

  # The Debian changelog and copyright file, and the AppStream metadata, from the one version and
  # release date and the one licence text.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in
                 ${VARNEL_PACKAGING_DIR}/changelog @ONLY)
  # The copyright file's licence paragraph: the licence text below its title and copyright line,
  # indented, with "." for blank lines.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  list(SUBLIST license_lines 4 -1 license_lines)
  list(TRANSFORM license_lines PREPEND " ")
  list(TRANSFORM license_lines REPLACE "^ $" " .")
  list(JOIN license_lines "\n" VARNEL_LICENSE_BODY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/copyright.in
                 ${VARNEL_PACKAGING_DIR}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/varnel-setup-clock.metainfo.xml.in
                 ${VARNEL_PACKAGING_DIR}/${VARNEL_APPSTREAM_ID}.metainfo.xml @ONLY)
  add_custom_command(
    OUTPUT ${VARNEL_PACKAGING_DIR}/changelog.gz
    COMMAND gzip -9nkf ${VARNEL_PACKAGING_DIR}/changelog
    DEPENDS ${VARNEL_PACKAGING_DIR}/changelog
    VERBATIM)
  add_custom_target(varnel-package-docs ALL
                    DEPENDS ${man_pages} ${man5_page} ${VARNEL_PACKAGING_DIR}/changelog.gz)
  install(FILES ${VARNEL_PACKAGING_DIR}/copyright ${VARNEL_PACKAGING_DIR}/changelog.gz
          DESTINATION ${VARNEL_DOC_DIR})
  install(FILES ${VARNEL_PACKAGING_DIR}/${VARNEL_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Maintainer scripts and conffiles go in with modes dpkg expects.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# The conffiles list of the .deb, from every file installed under /etc above or elsewhere.
get_property(VARNEL_DEB_CONFFILES GLOBAL PROPERTY VARNEL_DEB_CONFFILES)
if(VARNEL_DEB_CONFFILES)
  list(JOIN VARNEL_DEB_CONFFILES "\n" conffiles)
  file(WRITE ${VARNEL_PACKAGING_DIR}/conffiles "${conffiles}\n")
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VARNEL_PACKAGING_DIR}/conffiles)
endif()

include(CPack)
