# The FMS encoder's window: its tests and its screenshot.
tonlark_add_window_test(fms_tx_window_tests SOURCES fms_tx_window_test.cpp
  LIBS tonlark_fms_tx_window tonlark_platform)
target_compile_definitions(fms_tx_window_tests PRIVATE
  TONLARK_CLI_PATH="$<TARGET_FILE:tonlark-cli>")
add_dependencies(fms_tx_window_tests tonlark-cli)

target_sources(tonlark-screenshots PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fms_tx_screenshot.cpp)
target_link_libraries(tonlark-screenshots PRIVATE tonlark_fms_tx_window)
