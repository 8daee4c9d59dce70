# Installation layout and the Debian package (cpack -G DEB in the build
# folder gives morvane_<version>_<arch>.deb). Included from the top CMakeLists.
include(GNUInstallDirs)

# The program itself is installed by app/CMakeLists.txt (bin/morvane).
# The udev rule lets the desktop user open the loggers (vendor 0x19BA) without
# root; udev reads rules from /usr/lib/udev/rules.d on a merged-/usr system.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/morvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/morvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The software-centre entry; its launchable is morvane.desktop, the name the
# window's application id (the program name) matches.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/io.github.morvane.Morvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The manual page, kept as troff source; its list of profile keys is written
# from the key table at build time (morvane-manual-keys), and the page is
# compressed (-n: no name or time stamp inside, so the package is the same
# from build to build; -k keeps the page for the test of its keys).
add_executable(morvane-manual-keys ${PROJECT_SOURCE_DIR}/packaging/manual_keys.cpp)
target_link_libraries(morvane-manual-keys PRIVATE morvane_profiles)
set(morvane_man_page ${CMAKE_BINARY_DIR}/packaging/morvane.1)
add_custom_command(OUTPUT ${morvane_man_page} ${morvane_man_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND morvane-manual-keys ${PROJECT_SOURCE_DIR}/packaging/morvane.1 ${morvane_man_page}
    COMMAND gzip -9nkf ${morvane_man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/morvane.1 morvane-manual-keys
    COMMENT "Writing the manual page's key list and compressing the page"
    VERBATIM)
add_custom_target(morvane_man_page ALL DEPENDS ${morvane_man_page}.gz)
install(FILES ${morvane_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The PAM service operators sign in through ([Station] SignIn=account): the
# system's own rules, so a station joined to a directory needs nothing more.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/morvane.pam
        DESTINATION /etc/pam.d RENAME morvane)
# Bash completion: options, profile names (from morvane --list) and file names.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/morvane.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME morvane)
# A working folder to copy and try the program in (profiles of every model,
# language packages, layouts, companion files, morvane.ini).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/morvane/examples
        PATTERN "*.trace" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "morvane")
set(CPACK_PACKAGE_VENDOR "Morvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "programs USB temperature and humidity data loggers from ready-made profiles")
set(CPACK_PACKAGE_DESCRIPTION
    "Morvane lists the profiles of config.xml, and programs every plugged-in logger\n\
of the matching model (KLV20, KLV21, KLV23) with the chosen one: measurement,\n\
alarms, channels, report texts, language package, layout, clock, time zone,\n\
password. It runs as a window or on the terminal.")
set(CPACK_PACKAGE_CONTACT "Morvane maintainers <morvane@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Library dependencies from the program's own links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Applies the udev rule to loggers already plugged in, where udev runs. The
# PAM service is a configuration file: an administrator's change to it stays
# through upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only the program and its files, not the test or benchmark tools.
set(CPACK_STRIP_FILES ON)
include(CPack)
