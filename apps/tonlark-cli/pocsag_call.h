#pragma once

#include <optional>
#include <string>

#include "encoders/pocsag/pocsag_sender.h"

namespace tonlark::cli {

// One --call of `encode pocsag`: ADDRESS:MODE:FUNCTION[:TEXT], MODE alpha, numeric or tone.
// The text is everything after the third colon, colons included, and arrives as UTF-8; it
// becomes Windows-1252. A tone call has no text, though an empty TEXT field is allowed.
// Only the syntax is checked; the ranges are the send's to refuse. On a refusal `error`
// says why, quoting the offending field.
std::optional<encoders::PocsagCall> ParseCall(const std::string& callText, std::string& error);

}  // namespace tonlark::cli
