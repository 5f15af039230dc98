#include "base/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <mutex>
#include <optional>

namespace tonlark {
namespace {

std::string InfoOf(locale_t loc, nl_item item) {
  const char* text = nl_langinfo_l(item, loc);
  return text ? std::string(text) : std::string();
}

std::optional<LocaleFacts>& Injected() {
  static std::optional<LocaleFacts> facts;
  return facts;
}

}  // namespace

LocaleFacts LocaleFacts::FromEnvironment() {
  LocaleFacts facts;
  if (locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
    const std::string radix = InfoOf(numeric, RADIXCHAR);
    if (radix.size() == 1) facts.DecimalSeparator = radix[0];
    freelocale(numeric);
  }
  if (locale_t time = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
    const std::string format = InfoOf(time, T_FMT);
    if (!format.empty()) facts.LongTimeFormat = format;
    facts.AmText = InfoOf(time, AM_STR);
    facts.PmText = InfoOf(time, PM_STR);
    freelocale(time);
  }
  return facts;
}

const LocaleFacts& UserLocale() {
  static const LocaleFacts environment = LocaleFacts::FromEnvironment();
  const auto& injected = Injected();
  return injected ? *injected : environment;
}

void SetUserLocale(const LocaleFacts& facts) { Injected() = facts; }

}  // namespace tonlark
