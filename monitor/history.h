#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "monitor/call.h"
#include "monitor/sqlite_db.h"

namespace tonlark::monitor {

struct HistoryQuery {
  std::optional<double> Since;  // seconds since the epoch
  std::optional<double> Until;
  std::string Code;   // exact code, empty for all
  std::string Label;  // receiver that heard it first, or any in heard_by; empty for all
  std::string Format;
  int Limit = 1000;
};

struct HistoryRow {
  std::string Id;
  double At = 0.0;
  std::string Label;
  std::string HeardBy;  // labels, comma-separated
  std::string Format;
  std::string Kind;
  std::string Code;
  std::optional<int> Function;
  std::string Name;  // UTF-8
  std::string Text;  // UTF-8
  std::string Json;
};

// The database of delivered calls: one table with every field, indexed by time, label and
// code. A call is kept once even when it is delivered again.
class HistoryStore {
 public:
  // "" or why it cannot be used; `create` makes the file and its table when missing.
  std::string Open(const std::filesystem::path& path, bool create);
  // "" or the reason the call was not stored.
  std::string Insert(const MonitorCall& call, const std::string& json);
  // Oldest first; "" or the error in `error`.
  std::vector<HistoryRow> Query(const HistoryQuery& query, std::string& error);

 private:
  SqliteDb db_;
};

}  // namespace tonlark::monitor
