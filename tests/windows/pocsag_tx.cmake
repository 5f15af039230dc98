# The POCSAG encoder's window: its tests (one compares with tonlark-cli) and its screenshot.
tonlark_add_window_test(pocsag_tx_window_tests SOURCES pocsag_tx_window_test.cpp
  LIBS tonlark_pocsag_tx_window tonlark_platform)
target_compile_definitions(pocsag_tx_window_tests PRIVATE
  TONLARK_CLI_PATH="$<TARGET_FILE:tonlark-cli>")
add_dependencies(pocsag_tx_window_tests tonlark-cli)

target_sources(tonlark-screenshots PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/pocsag_tx_screenshot.cpp)
target_link_libraries(tonlark-screenshots PRIVATE tonlark_pocsag_tx_window)
