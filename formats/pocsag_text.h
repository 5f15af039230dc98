#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "formats/pocsag_codeword.h"

// How the message codewords of a POCSAG call read as text: five 4-bit digits per codeword
// for a numeric message (kPocsagDigits), 7-bit characters sent least significant bit first for an
// alphanumeric one. The readings are Windows-1252, with control codes by name.
namespace tonlark::formats {

// Display text of each 7-bit character value: control characters by name, the German
// letters in the places of [ \ ] { | } ~.
extern const std::array<const char*, 128> kPocsagCharNames;

enum class AlphaReading { kPlain, kSkyper };

// How the 7-bit codes of [ \ ] { | } ~ read: as the German letters ÄÖÜäöüß pagers in this
// field show, or as the characters themselves.
enum class PocsagCharset { kGerman, kAscii };

// What a call's message looks like: no message (a tone-only call), digits or text. Pagers
// are told by their programming, not by the call; this is the reading a receiver takes.
enum class PocsagMessageKind { kTone, kNumeric, kAlpha };
PocsagMessageKind ClassifyPocsagMessage(std::span<const std::uint32_t> words, int function);

// The numeric reading of message codewords: five digits per codeword.
std::string PocsagNumericDigits(std::span<const std::uint32_t> words);
// The alphanumeric reading; the bits of an unfinished last character are dropped. The
// Skyper reading lowers every character by one and shows those of the first codeword in hex.
std::string PocsagAlphaText(std::span<const std::uint32_t> words, AlphaReading reading,
                            PocsagCharset charset = PocsagCharset::kGerman);

// Addresses whose texts are read the Skyper way.
inline constexpr bool IsSkyperAddress(int address) { return address >= 4000 && address <= 4999; }
// The alphanumeric reading for an address.
inline constexpr AlphaReading AlphaReadingFor(int address) {
  return IsSkyperAddress(address) ? AlphaReading::kSkyper : AlphaReading::kPlain;
}

}  // namespace tonlark::formats
