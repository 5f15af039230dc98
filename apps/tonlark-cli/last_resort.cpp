#include "apps/tonlark-cli/last_resort.h"

#include <exception>
#include <string>

#include "apps/tonlark-cli/terminal_text.h"

namespace tonlark::cli {

int ExitStatusOf(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    ReportLine(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    ReportLine("unexpected failure");
  }
  return 2;
}

}  // namespace tonlark::cli
