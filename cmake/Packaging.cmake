# The Debian package, made by scripts/package through CPack's DEB generator from what
# `cmake --install` puts under /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonlark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TONLARK_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "POCSAG, FMS and ZVEI/CCIR five-tone decoder and encoders for the sound card")
set(CPACK_PACKAGE_DESCRIPTION
    "Tonlark decodes and synthesises the signalling of analogue professional
radio through a sound card: POCSAG pager calls, FMS status telegrams and
ZVEI/CCIR five-tone calls. It contains the decoder window tonlark, the
encoder windows zvei_tx, fms_tx and pocsag_tx (all with a German user
interface) and the command-line tool tonlark-cli, which decodes files,
pipes and sound devices and writes encoder output to WAV files or plays it.")
# Debug information stays in the build tree; the package carries programs stripped as
# Debian's own tools strip them, which also drops the compiler's version notes.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StripPrograms.cmake)
set(CPACK_TONLARK_STRIP ${CMAKE_STRIP})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TONLARK_PACKAGE_CONTACT})
# The libraries the programs link are found by dpkg-shlibdeps; what Qt and PortAudio load at
# run time (the display plugins, the face the windows are laid out for) cannot be seen there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, fonts-liberation2")

find_program(TONLARK_DPKG dpkg)
if(TONLARK_DPKG)
  execute_process(COMMAND ${TONLARK_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

include(CPack)
