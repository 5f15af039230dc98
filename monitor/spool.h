#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "monitor/sqlite_db.h"

namespace tonlark::monitor {

// Events an output has not delivered yet, on disk in arrival order, kept across restarts.
// Each output's events are its own (by output name); each thread opens its own Spool on
// the same file.
class Spool {
 public:
  struct Item {
    std::int64_t Sequence = 0;
    std::string Target;  // the MQTT topic; empty for HTTP
    std::string Payload;
  };

  std::string Open(const std::filesystem::path& path);
  // False when it could not be written (the reason in Error()).
  bool Push(const std::string& output, const std::string& target, const std::string& payload);
  std::optional<Item> Oldest(const std::string& output);
  bool Remove(std::int64_t sequence);
  std::int64_t Depth(const std::string& output);
  std::string Error() const { return db_.Error(); }

 private:
  SqliteDb db_;
};

}  // namespace tonlark::monitor
