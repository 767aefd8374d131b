# The Debian package: `scripts/package` (or `cpack --config build/CPackConfig.cmake`
# after a build) makes build/varizevazave_<version>_<arch>.deb.
#
# Layout: the program directory /opt/varizevazave (the programs find their
# language files, settings file, port-flow template and logo beside
# themselves, and the configuration tool keeps the client list there), the
# units in /lib/systemd/system, the services' environment file
# /etc/default/varizevazave, and the state directories made by
# systemd-tmpfiles: /var/lib/varizevazave/registry (settings) and
# /var/lib/varizevazave/log (the default log root).
#
# Files outside the program directory belong to the component `debian`, which
# a plain `cmake --install` leaves out.
set(QV_PACKAGE_PROGRAM_DIRECTORY /opt/varizevazave)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/default DESTINATION /etc/default RENAME varizevazave
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tmpfiles.conf DESTINATION /usr/lib/tmpfiles.d RENAME varizevazave.conf
        COMPONENT debian EXCLUDE_FROM_ALL)
# The units are the ones each program's INSTALL writes, for the programs at
# their place in the package.
install(CODE "
  execute_process(
    COMMAND \${CMAKE_COMMAND} -DSTAGING=\$ENV{DESTDIR} -DPROGRAM_DIRECTORY=${QV_PACKAGE_PROGRAM_DIRECTORY}
            -DCOLLECTOR=$<TARGET_FILE:logcollector> -DMERGER=$<TARGET_FILE:logmerger> -DREPORTWEB=$<TARGET_FILE:reportweb>
            -DMAILER=$<TARGET_FILE:logmailer>
            -P ${CMAKE_CURRENT_LIST_DIR}/write_units.cmake
    COMMAND_ERROR_IS_FATAL ANY)"
  COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varizevazave)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QuorvelNet varizevazave maintainers <varizevazave@quorvelnet.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firewall traffic log collector and daily traffic reports")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Receives the packet log of firewalls as syslog over UDP, keeps it in SQLite files per firewall and minute,\n"
    "sums them per day and shows daily traffic reports as web pages (TCP 159); mails a daily report and alerts.\n"
    "Services: qvsyslogService, qvlogdbService, quorvellogweb, qvmailService, run as the system user\n"
    "varizevazave; settings tool: logconfig.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QV_PACKAGE_PROGRAM_DIRECTORY})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the programs (dpkg-shlibdeps); these are the
# tools the maintainer scripts call.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm
    ${CMAKE_CURRENT_LIST_DIR}/conffiles)
# One package from the program directory and the component `debian`.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# The package owns /opt/varizevazave, never /opt.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/not_owning_opt.cmake)
include(CPack)
