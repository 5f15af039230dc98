#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tonlark::cli {

// Writes `text` to `stream` and flushes it at once, for a reader behind a pipe. Returns 0, or
// the errno of the failure (a full disk, a reader that has gone, /dev/full): output that did
// not go out must never pass for success.
int WriteFlushed(std::FILE* stream, std::string_view text);

// Flushes stdout and tells whether anything written to it during the run was lost: 0 when
// all went out, else the errno of the failure, or kReasonUnknown when only the stream's
// error mark tells (a write that failed earlier, its errno long gone).
inline constexpr int kReasonUnknown = -1;
int StandardOutputError();

// "cannot write standard output: <reason>" as one line on stderr; returns exit status 2.
int ReportStandardOutputError(int error);

}  // namespace tonlark::cli
