# Precompiled headers. Most of a build's time goes into parsing the same large headers in
# every unit: Qt's widgets, GoogleTest and the standard library. Each group of targets that
# compiles with the same flags parses them once, in the precompiled header of a small carrier
# library, and its targets reuse that header (tonlark_share_pch).
#
# g++ only: clang rejects a header made with other macro definitions than the unit's own
# (the test executables define their own paths).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  option(TONLARK_PCH "Precompile the large headers that many units include" ON)
else()
  set(TONLARK_PCH OFF)
endif()

# How the test executables' own units compile: position-independent, as Qt makes those that
# link it, so that one header serves those with Qt and those without; under the sanitizers
# without optimisation, which halves their compile time (the instrumentation checks at any
# level; the code under test keeps the build's own).
set(TONLARK_TEST_OPTIONS -fPIC)
if(TONLARK_SANITIZE)
  list(APPEND TONLARK_TEST_OPTIONS -O0)
endif()

# g++ uses a precompiled header only where the unit defines _REENTRANT alike; every unit
# compiles as threaded, so that units with and without a thread library share one header.
add_compile_options(-pthread)

# tonlark_share_pch(<target> <carrier>): <target> compiles with the precompiled header of
# <carrier>. A header that does not fit a unit (one of its flags differs) is only parsed
# anew, with a warning: slower, never wrong, and never what breaks a build.
#
# With the standard library's headers taken from a precompiled header, g++ 12 at -O2 reports
# out-of-bounds copies and reads inside std::string's own code (plain `std::string("'") +
# path + "'"`) that it does not report when the same unit parses the headers itself. The
# same units compiled without one (-DTONLARK_PCH=OFF) keep these checks.
function(tonlark_share_pch target carrier)
  if(TONLARK_PCH)
    target_precompile_headers(${target} REUSE_FROM ${carrier})
    target_compile_options(${target} PRIVATE -Wno-error=invalid-pch -Wno-array-bounds
                                             -Wno-stringop-overflow -Wno-stringop-overread
                                             -Wno-restrict)
  endif()
endfunction()

if(NOT TONLARK_PCH)
  return()
endif()

set(tonlark_standard_headers
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <regex> <set>
  <sstream> <string> <string_view> <thread> <utility> <vector>)
set(tonlark_widget_headers
  <QApplication> <QCheckBox> <QComboBox> <QFrame> <QGroupBox> <QLabel> <QLineEdit>
  <QPlainTextEdit> <QProgressBar> <QPushButton> <QSlider> <QString> <QTextEdit> <QTimer>
  <QWidget>)

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch/carrier.cpp
     CONTENT "// The unit that carries a precompiled header.\n")

# tonlark_pch_carrier(<name> LIBS <targets...> HEADERS <headers...>)
function(tonlark_pch_carrier name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_BINARY_DIR}/pch/carrier.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# The window programs and everything else built on Qt's widgets.
tonlark_pch_carrier(tonlark_widgets_pch LIBS Qt6::Widgets
  HEADERS ${tonlark_standard_headers} ${tonlark_widget_headers})
target_compile_options(tonlark_widgets_pch PRIVATE ${TONLARK_HARDENING})
# Test executables (tests/CMakeLists.txt), compiled with TONLARK_TEST_OPTIONS.
tonlark_pch_carrier(tonlark_test_pch LIBS GTest::gtest
  HEADERS ${tonlark_standard_headers} <gtest/gtest.h>)
tonlark_pch_carrier(tonlark_window_test_pch LIBS GTest::gtest Qt6::Widgets
  HEADERS ${tonlark_standard_headers} <gtest/gtest.h> ${tonlark_widget_headers})
target_compile_options(tonlark_test_pch PRIVATE ${TONLARK_TEST_OPTIONS})
target_compile_options(tonlark_window_test_pch PRIVATE ${TONLARK_TEST_OPTIONS})
