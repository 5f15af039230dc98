# The five-tone encoder's window: its tests (which compare a send with tonlark-cli's file) and
# its screenshot.
tonlark_add_window_test(zvei_tx_window_tests SOURCES zvei_tx_window_test.cpp
  LIBS tonlark_zvei_tx_window tonlark_platform)
target_compile_definitions(zvei_tx_window_tests PRIVATE
  TONLARK_CLI_PATH="$<TARGET_FILE:tonlark-cli>")
add_dependencies(zvei_tx_window_tests tonlark-cli)

target_sources(tonlark-screenshots PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/zvei_tx_screenshot.cpp)
target_link_libraries(tonlark-screenshots PRIVATE tonlark_zvei_tx_window)
