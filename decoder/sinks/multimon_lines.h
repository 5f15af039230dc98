#pragma once

#include <string>

#include "decoder/protocol/events.h"
#include "formats/pocsag_text.h"

namespace tonlark::decoder {

// The lines alerting tools parse at fixed character positions, one per decoded call, in the
// layout of the field's established command-line decoder (Windows-1252, without line end):
//
//   POCSAG1200: Address: 1234567  Function: 3  Alpha:   text
//   POCSAG512: Address:  123456  Function: 0  Numeric: 0171-23
//   POCSAG2400: Address:    8000  Function: 1 
//   FMS: 6921 1a2b 5 2 cc (6=Feuerwehr ...) CRC correct          (hex without blanks)
//   FMSTXT: text of the telegram                                 (our addition)
//   ZVEI1: 12E45      ZVEI2: / ZVEI3: for the wide and narrow sets, CCIR: 12345
//
// The FMS code is the 48 bits of the status block as 12 hex digits, each a nibble of four
// bits in the order sent with its first bit the least significant: so it starts with the
// organisation, state, place, vehicle and status digits and ends with the redundancy byte.
// Its fields follow at the columns readers take them from: organisation 19, state 36,
// place 61-62, vehicle 72-75, status 84, direction 101 (its text 103-109), tactical
// information 114-116.
//
// A repeated five-tone symbol shows as E, which readers replace by the symbol before it; a
// sequence with a tone that matches no symbol is not shown. Events without such a line
// (summaries, progress) give "".
std::string MultimonLine(const StampedEvent& event,
                         formats::PocsagCharset charset = formats::PocsagCharset::kGerman);

}  // namespace tonlark::decoder
