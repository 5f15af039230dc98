#include "monitor/spool.h"

namespace tonlark::monitor {

std::string Spool::Open(const std::filesystem::path& path) {
  if (std::string error = db_.Open(path, true); !error.empty()) return error;
  return db_.Execute(
      "CREATE TABLE IF NOT EXISTS spool ("
      " sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
      " output TEXT NOT NULL, target TEXT NOT NULL, payload TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS spool_by_output ON spool(output, sequence);");
}

bool Spool::Push(const std::string& output, const std::string& target, const std::string& payload) {
  Statement insert(db_, "INSERT INTO spool(output, target, payload) VALUES (?, ?, ?)");
  insert.Bind(1, output).Bind(2, target).Bind(3, payload);
  return insert.Step() == SQLITE_DONE;
}

std::optional<Spool::Item> Spool::Oldest(const std::string& output) {
  Statement select(db_,
                   "SELECT sequence, target, payload FROM spool WHERE output = ? "
                   "ORDER BY sequence LIMIT 1");
  select.Bind(1, output);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  return Item{select.Integer(0), select.Text(1), select.Text(2)};
}

bool Spool::Remove(std::int64_t sequence) {
  Statement remove(db_, "DELETE FROM spool WHERE sequence = ?");
  remove.Bind(1, sequence);
  return remove.Step() == SQLITE_DONE;
}

std::int64_t Spool::Depth(const std::string& output) {
  Statement count(db_, "SELECT count(*) FROM spool WHERE output = ?");
  count.Bind(1, output);
  return count.Step() == SQLITE_ROW ? count.Integer(0) : -1;
}

}  // namespace tonlark::monitor
