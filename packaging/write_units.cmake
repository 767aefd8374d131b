# Writes the package's units with each service program's own INSTALL, then
# names the program where the package puts it (the staging directory is cut
# from the path). Run by the package's install step:
#   cmake -DSTAGING=<dir> -DPROGRAM_DIRECTORY=<dir> -DCOLLECTOR=<file> -DMERGER=<file> -DREPORTWEB=<file>
#         -DMAILER=<file> -P write_units.cmake
set(units ${STAGING}/lib/systemd/system)
file(MAKE_DIRECTORY ${units})
foreach(program ${COLLECTOR} ${MERGER} ${REPORTWEB} ${MAILER})
  # The package's units carry no development settings of the packaging shell.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=QV_REGISTRY_ROOT --unset=QV_HTTP_PORT --unset=QV_HTTP_ADDRESS
            QV_SYSTEMD_UNIT_DIR=${units} ${program} INSTALL SILENT
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB written ${units}/*.service)
foreach(unit ${written})
  file(READ ${unit} text)
  string(REGEX REPLACE "ExecStart=\"[^\n]*/([a-z]+)\"" "ExecStart=\"${PROGRAM_DIRECTORY}/\\1\"" text "${text}")
  file(WRITE ${unit} "${text}")
endforeach()
