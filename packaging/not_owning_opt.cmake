# Runs after CPack has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# takes the directory /opt itself out of the package's data, keeping
# /opt/varizevazave and everything below it. dpkg would otherwise count /opt
# as the package's own, warn on every purge that it is not empty, and remove
# it with the package when nothing else is in it. /opt is part of every
# Debian system (base-files makes it).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(work ${package}.parts)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  execute_process(COMMAND ar x ${package} WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB control RELATIVE ${work} ${work}/control.tar.*)
  file(GLOB data RELATIVE ${work} ${work}/data.tar.gz)
  if(NOT data)
    message(FATAL_ERROR "${package}: no data.tar.gz (CPACK_DEBIAN_COMPRESSION_TYPE must stay gzip)")
  endif()
  # The data again, member by member in the same order, without "./opt/"
  # (tar --delete would be shorter, but breaks members of this archive).
  file(MAKE_DIRECTORY ${work}/tree)
  execute_process(COMMAND tar -xpzf data.tar.gz -C tree WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND tar -tzf data.tar.gz WORKING_DIRECTORY ${work} OUTPUT_VARIABLE members
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "(^|\n)\\./opt/\n" "\\1" members "${members}")
  file(WRITE ${work}/members "${members}")
  file(REMOVE ${work}/data.tar.gz)
  execute_process(COMMAND tar -czf data.tar.gz --format=gnu --owner=root:0 --group=root:0 --no-recursion
                          -C tree -T ${work}/members
                  WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  # dpkg wants the members in this order.
  file(REMOVE ${package})
  execute_process(COMMAND ar rcD ${package} debian-binary ${control} data.tar.gz WORKING_DIRECTORY ${work}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${work})
endforeach()
