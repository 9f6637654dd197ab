# Run by cmake --install: writes brindle-share's systemd units with the installed program's path, and
# installs the service's configuration file and system user. CMAKE_INSTALL_PREFIX is the final prefix
# here; files land under DESTDIR when it is set.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/")
  set(sysconfdir /etc)
else()
  set(sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(BINDIR "${CMAKE_INSTALL_PREFIX}/${BRINDLE_UNIT_BINDIR}")
set(SYSCONFDIR "${sysconfdir}")
set(unitdir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")

foreach(unit brindle-share@.service brindle-share-writable@.service)
  configure_file("${BRINDLE_UNIT_SOURCES}/${unit}.in" "${BRINDLE_UNIT_STAGING}/${unit}" @ONLY)
  file(INSTALL "${BRINDLE_UNIT_STAGING}/${unit}" DESTINATION "${unitdir}")
endforeach()
file(INSTALL "${BRINDLE_UNIT_SOURCES}/brindle.sysusers" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d"
  RENAME brindle.conf)
file(INSTALL "${BRINDLE_UNIT_SOURCES}/share.conf" DESTINATION "${sysconfdir}/brindle")
