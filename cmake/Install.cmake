# What `cmake --install` puts under the prefix: the programs made with tonlark_program, the
# window programs' desktop entries and icons, the example language table of the POCSAG
# encoder, and the manual page of tonlark-cli.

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

install(FILES ${PROJECT_SOURCE_DIR}/apps/tonlark-cli/tonlark-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The monitor's service unit and its example configuration.
install(FILES ${PROJECT_SOURCE_DIR}/monitor/service/tonlark-monitor@.service
        DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/monitor.example.toml DESTINATION ${CMAKE_INSTALL_DATADIR}/tonlark)
