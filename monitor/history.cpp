/*
 * Keeps calls in one SQLite table and reads them back by time, code, label and format. Open has to
 * succeed first, as Insert and Query prepare their statements on the connection it opens. Failures
 * come back as text, with an empty string for success.
 */
#include "monitor/history.h"

#include "base/cp1252.h"
#include "monitor/time_source.h"

namespace tonlark::monitor {

std::string HistoryStore::Open(const std::filesystem::path& path, bool create) {
  if (std::string error = db_.Open(path, create); !error.empty()) return error;
  // The probe is prepared but never stepped, so a table without rows is accepted too.
  if (!create) {
    Statement probe(db_, "SELECT 1 FROM events LIMIT 1");
    return probe.Ok() ? "" : "holds no call history";
  }
  return db_.Execute(
      "CREATE TABLE IF NOT EXISTS events ("
      " id TEXT PRIMARY KEY, utc TEXT NOT NULL, at REAL NOT NULL, label TEXT NOT NULL,"
      " heard_by TEXT NOT NULL, format TEXT NOT NULL, kind TEXT NOT NULL, code TEXT NOT NULL,"
      " function INTEGER, name TEXT NOT NULL, text TEXT NOT NULL, addresses TEXT NOT NULL,"
      " recording TEXT NOT NULL, json TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS events_by_time ON events(at);"
      "CREATE INDEX IF NOT EXISTS events_by_label ON events(label, at);"
      "CREATE INDEX IF NOT EXISTS events_by_code ON events(code, at);");
}

std::string HistoryStore::Insert(const MonitorCall& call, const std::string& json) {
  // The id is the primary key, so a repeated call is skipped, the first row stays and the step
  // still ends as done, which counts as success.
  Statement insert(db_,
                   "INSERT OR IGNORE INTO events (id, utc, at, label, heard_by, format, kind,"
                   " code, function, name, text, addresses, recording, json)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The list starts with the call's own code: code 12 with grouped codes 34 and 56 is stored as
  // "12,34,56".
  std::string heardBy, addresses = call.Code;
  for (const std::string& label : call.HeardBy) heardBy += (heardBy.empty() ? "" : ",") + label;
  for (const std::string& code : call.GroupedCodes) addresses += "," + code;
  insert.Bind(1, call.Id).Bind(2, IsoUtc(call.At)).Bind(3, call.At).Bind(4, call.Label);
  insert.Bind(5, heardBy).Bind(6, call.Format).Bind(7, call.Kind).Bind(8, call.Code);
  // NULL keeps a call without a function apart from one with function 0.
  if (call.Function) {
    insert.Bind(9, static_cast<std::int64_t>(*call.Function));
  } else {
    insert.BindNull(9);
  }
  insert.Bind(10, Cp1252ToUtf8(call.Name)).Bind(11, Cp1252ToUtf8(call.Text));
  insert.Bind(12, addresses).Bind(13, call.Recording).Bind(14, json);
  return insert.Step() == SQLITE_DONE ? "" : db_.Error();
}

// The inner select picks the newest rows up to the limit and the outer one turns them round: of
// five matches with a limit of 2, the fourth and fifth come back, in that order. The commas put
// around heard_by make a label match as a whole entry, so "a" is found in "b,a" but not in "b,ab".
std::vector<HistoryRow> HistoryStore::Query(const HistoryQuery& query, std::string& error) {
  // Every condition is always present; an absent one is bound so that it holds for all.
  Statement select(db_,
                   "SELECT id, at, label, heard_by, format, kind, code, function, name, text, json"
                   " FROM (SELECT * FROM events"
                   "  WHERE at >= ?1 AND at <= ?2 AND (?3 = '' OR code = ?3)"
                   "  AND (?4 = '' OR label = ?4 OR (',' || heard_by || ',') LIKE"
                   "       ('%,' || replace(replace(?4, '%', ''), '_', '') || ',%'))"
                   "  AND (?5 = '' OR format = ?5)"
                   "  ORDER BY at DESC LIMIT ?6)"
                   " ORDER BY at ASC");
  if (!select.Ok()) {
    error = db_.Error();
    return {};
  }
  // An absent bound becomes a number far outside real times, so the comparison holds for each row.
  select.Bind(1, query.Since.value_or(-1e18)).Bind(2, query.Until.value_or(1e18));
  select.Bind(3, query.Code).Bind(4, query.Label).Bind(5, query.Format);
  select.Bind(6, static_cast<std::int64_t>(query.Limit));
  std::vector<HistoryRow> rows;
  int step = SQLITE_ROW;
  while ((step = select.Step()) == SQLITE_ROW) {
    HistoryRow row;
    row.Id = select.Text(0);
    row.At = select.Real(1);
    row.Label = select.Text(2);
    row.HeardBy = select.Text(3);
    row.Format = select.Text(4);
    row.Kind = select.Text(5);
    row.Code = select.Text(6);
    if (!select.IsNull(7)) row.Function = static_cast<int>(select.Integer(7));
    row.Name = select.Text(8);
    row.Text = select.Text(9);
    row.Json = select.Text(10);
    rows.push_back(std::move(row));
  }
  // When a step fails midway, the rows read so far are still returned, so the caller has to look
  // at the error as well.
  if (step != SQLITE_DONE) error = db_.Error();
  return rows;
}

}  // namespace tonlark::monitor
