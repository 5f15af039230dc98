#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace tonlark::monitor {

// One SQLite connection, used by one thread. Values go in only through bound parameters.
class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Opens (creating when `create`) the database; "" or why not. Write-ahead logging lets a
  // writer and a reader on other connections go on at once.
  std::string Open(const std::filesystem::path& path, bool create);
  // Runs statements without parameters (the schema); "" or the error.
  std::string Execute(const char* sql);
  sqlite3* Handle() const { return db_; }
  std::string Error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "not open"; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(const SqliteDb& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return statement_ != nullptr; }
  Statement& Bind(int index, const std::string& text);
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, double value);
  Statement& BindNull(int index);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  void Reset();
  std::string Text(int column) const;
  std::int64_t Integer(int column) const;
  double Real(int column) const;
  bool IsNull(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace tonlark::monitor
