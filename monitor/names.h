#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "monitor/call.h"
#include "monitor/config.h"

namespace tonlark::monitor {

// Names of addresses, vehicles and five-tone codes, read from CSV files (UTF-8; '#' starts
// a comment line; a field may be quoted with "…"):
//   POCSAG:    address,function,name   (function 0-3 or a-d; empty: any function)
//   FMS:       code,name               (eight hex digits: service, country, place, vehicle)
//              service,country,place,vehicle,name
//   five-tone: symbols,name
class NameBook {
 public:
  // Reads every file the configuration names. Returns "" or the first problem as
  // "FILE line N: reason"; the book is left as it was then.
  std::string Load(const NamesConfig& files);

  // The name of the call's code, "" when none is known (Windows-1252).
  std::string NameOf(const MonitorCall& call) const;
  std::size_t Size() const { return pocsag_.size() + fms_.size() + fiveTone_.size(); }

 private:
  std::map<std::string, std::string> pocsag_;  // "ADDRESS7" or "ADDRESS7:F"
  std::map<std::string, std::string> fms_;
  std::map<std::string, std::string> fiveTone_;
};

}  // namespace tonlark::monitor
