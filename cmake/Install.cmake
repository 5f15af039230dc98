# What `cmake --install` puts under the prefix: the programs made with tonlark_program, the
# window programs' desktop entries and icons, the example language table of the POCSAG
# encoder, the programs' manual pages, the copyright notice and the change log.

get_property(TONLARK_PROGRAMS GLOBAL PROPERTY TONLARK_PROGRAMS)
install(TARGETS ${TONLARK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Everything an installation needs built, and nothing else (scripts/package builds this).
add_custom_target(tonlark_programs)
add_dependencies(tonlark_programs ${TONLARK_PROGRAMS})

set(TONLARK_WINDOW_PROGRAMS tonlark zvei_tx fms_tx pocsag_tx)
foreach(program ${TONLARK_WINDOW_PROGRAMS})
  install(FILES ${PROJECT_SOURCE_DIR}/ui/desktop/${program}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/desktop/${program}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()

# FindLanguageFile() looks for it at <program folder>/../share/tonlark/language.df.
install(FILES ${PROJECT_SOURCE_DIR}/encoders/pocsag/language.df
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tonlark)

# A manual page for each program, beside its sources, installed compressed as Debian's policy
# asks (gzip -9n: best compression, no name or time in the header, so the same page always
# gives the same bytes).
foreach(program ${TONLARK_WINDOW_PROGRAMS} tonlark-cli)
  set(page ${PROJECT_SOURCE_DIR}/apps/${program}/${program}.1)
  set(copy ${PROJECT_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${program}.1"
    VERBATIM)
  list(APPEND manual_pages ${copy}.gz)
endforeach()
add_custom_target(tonlark_manual_pages ALL DEPENDS ${manual_pages})
add_dependencies(tonlark_programs tonlark_manual_pages)
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright notice and the change log, where Debian's policy wants them for any package.
# The maintainer signs the change log's entries as well.
set(TONLARK_PACKAGE_CONTACT "Tonlark developers <tonlark@localhost>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")
set(TONLARK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tonlark)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${PROJECT_BINARY_DIR}/doc/changelog.in @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/doc/changelog.in
          ${PROJECT_BINARY_DIR}/doc/changelog
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/doc/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.in
  COMMENT "Compressing the change log"
  VERBATIM)
add_custom_target(tonlark_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_dependencies(tonlark_programs tonlark_changelog)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${TONLARK_DOC_DIR})

# The monitor's service unit and its example configuration.
install(FILES ${PROJECT_SOURCE_DIR}/monitor/service/tonlark-monitor@.service
        DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/monitor.example.toml DESTINATION ${CMAKE_INSTALL_DATADIR}/tonlark)
