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
  # Two packages, as Debian splits a program with a window from its command line: varnel-clock
  # (the command line, its sync service and config, no graphical library) and varnel-setup-clock
  # (the window). Each install() below names its package's component.
  set(VARNEL_CLI_PACKAGE varnel-clock)
  set(VARNEL_WINDOW_PACKAGE varnel-setup-clock)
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

  # Installs a file of packaging/linux/ into a package's component, one call per file. A file
  # whose destination lies under /etc becomes a conffile, so dpkg keeps the administrator's
  # changes to it.
  #   varnel_package_file(<component> <file> <destination> [RENAME <name>])
  function(varnel_package_file component file destination)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "RENAME" "")
    set(name ${file})
    set(rename)
    if(arg_RENAME)
      set(name ${arg_RENAME})
      set(rename RENAME ${arg_RENAME})
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${file} DESTINATION ${destination}
            ${rename} COMPONENT ${component})
    if(destination MATCHES "^/etc(/|$)")
      set_property(GLOBAL APPEND PROPERTY VARNEL_DEB_CONFFILES_${component}
                   ${destination}/${name})
    endif()
  endfunction()

  # What every package carries: its copyright file and changelog, and lintian's overrides.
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
  add_custom_command(
    OUTPUT ${VARNEL_PACKAGING_DIR}/changelog.gz
    COMMAND gzip -9nkf ${VARNEL_PACKAGING_DIR}/changelog
    DEPENDS ${VARNEL_PACKAGING_DIR}/changelog
    VERBATIM)
  set(VARNEL_PACKAGE_DOCS ${VARNEL_PACKAGING_DIR}/changelog.gz)
  function(varnel_package_common component package)
    install(FILES ${VARNEL_PACKAGING_DIR}/copyright ${VARNEL_PACKAGING_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    set(VARNEL_PACKAGE ${package})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/lintian-overrides.in
                   ${VARNEL_PACKAGING_DIR}/${package}/lintian-overrides @ONLY)
    install(FILES ${VARNEL_PACKAGING_DIR}/${package}/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component})
    string(TOUPPER ${component} upper)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/linux/${ARGV2} description)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_DESCRIPTION "${description}" PARENT_SCOPE)
  endfunction()

  # Gzipped manual pages: copied from packaging/linux/ or written by a command.
  #   varnel_man_page(<page> <section> [COMMAND ... DEPENDS ...])
  set(VARNEL_MAN_PAGES)
  function(varnel_man_page page)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;DEPENDS")
    set(written ${VARNEL_PACKAGING_DIR}/${page})
    if(NOT arg_COMMAND)
      set(arg_COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/linux/${page}
                      ${written})
      set(arg_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/${page})
    endif()
    add_custom_command(OUTPUT ${written}.gz COMMAND ${arg_COMMAND}
                       COMMAND gzip -9nf ${written} DEPENDS ${arg_DEPENDS} VERBATIM)
    set(VARNEL_MAN_PAGES ${VARNEL_MAN_PAGES} ${written}.gz PARENT_SCOPE)
  endfunction()

  # The window: its program, desktop entry, icon, AppStream metadata and manual page.
  varnel_package_common(window ${VARNEL_WINDOW_PACKAGE} description)
  install(TARGETS varnel-setup-clock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT window)
  varnel_package_file(window varnel-setup-clock.desktop ${CMAKE_INSTALL_DATADIR}/applications)
  varnel_package_file(window varnel-setup-clock.svg
                      ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  varnel_man_page(varnel-setup-clock.1)
  install(FILES ${VARNEL_PACKAGING_DIR}/varnel-setup-clock.1.gz DESTINATION ${VARNEL_MAN1_DIR}
          COMPONENT window)
  set(VARNEL_APPSTREAM_BINARIES "    <binary>varnel-setup-clock</binary>")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/varnel-setup-clock.metainfo.xml.in
                 ${VARNEL_PACKAGING_DIR}/${VARNEL_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${VARNEL_PACKAGING_DIR}/${VARNEL_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION utils)
  set(VARNEL_DEB_COMPONENTS window)

  if(TARGET varnel-clock)
    # The command line and its sync service: the program, the unit (not enabled until displays
    # are configured), the config, an example udev rule for a stable device name, and the
    # manual pages. The command line's page is written from its own --help and --version, so
    # the two cannot disagree.
    find_program(VARNEL_HELP2MAN help2man REQUIRED)
    varnel_package_common(cli ${VARNEL_CLI_PACKAGE} description-varnel-clock)
    install(TARGETS varnel-clock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
    varnel_package_file(cli varnel-clock-sync.service /lib/systemd/system)
    varnel_package_file(cli sync.toml /etc/varnel-clock)
    varnel_package_file(cli 70-varnel-clock.rules
                        ${CMAKE_INSTALL_DATADIR}/doc/${VARNEL_CLI_PACKAGE}/examples)
    varnel_man_page(varnel-clock.1
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VARNEL_RELEASE_EPOCH}
              ${VARNEL_HELP2MAN} --no-info --section=1
              "--name=set, check and watch Varnel clock displays"
              --include=${PROJECT_SOURCE_DIR}/packaging/linux/varnel-clock.h2m
              --output=${VARNEL_PACKAGING_DIR}/varnel-clock.1 $<TARGET_FILE:varnel-clock>
      DEPENDS varnel-clock ${PROJECT_SOURCE_DIR}/packaging/linux/varnel-clock.h2m)
    install(FILES ${VARNEL_PACKAGING_DIR}/varnel-clock.1.gz DESTINATION ${VARNEL_MAN1_DIR}
            COMPONENT cli)
    # The one reference of sync's config file, sync.toml(5).
    varnel_man_page(sync.toml.5)
    install(FILES ${VARNEL_PACKAGING_DIR}/sync.toml.5.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT cli)
    # The service's maintainer scripts, as debhelper's dh_installsystemd writes them for a unit
    # installed but not enabled (--no-enable --no-start): enabled by the administrator, kept so
    # on upgrade, restarted on upgrade only if it runs, stopped on removal, forgotten on purge.
    set(maintainer_scripts)
    foreach(script IN ITEMS postinst prerm postrm)
      configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/varnel-clock.${script}
                     ${VARNEL_PACKAGING_DIR}/${VARNEL_CLI_PACKAGE}/${script} COPYONLY)
      list(APPEND maintainer_scripts ${VARNEL_PACKAGING_DIR}/${VARNEL_CLI_PACKAGE}/${script})
    endforeach()
    set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${maintainer_scripts})
    set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
    list(APPEND VARNEL_DEB_COMPONENTS cli)
  endif()
  add_custom_target(varnel-package-docs ALL DEPENDS ${VARNEL_MAN_PAGES} ${VARNEL_PACKAGE_DOCS})

  # The conffiles list of each package, from every file installed under /etc above.
  foreach(component IN LISTS VARNEL_DEB_COMPONENTS)
    get_property(conffiles GLOBAL PROPERTY VARNEL_DEB_CONFFILES_${component})
    if(conffiles)
      list(JOIN conffiles "\n" conffiles)
      string(TOUPPER ${component} upper)
      file(WRITE ${VARNEL_PACKAGING_DIR}/${component}-conffiles/conffiles "${conffiles}\n")
      list(APPEND CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA
           ${VARNEL_PACKAGING_DIR}/${component}-conffiles/conffiles)
    endif()
  endforeach()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${VARNEL_DEB_COMPONENTS})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Each package's description carries its own summary line: the common one is not put before it.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  # Maintainer scripts and conffiles go in with modes dpkg expects.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
