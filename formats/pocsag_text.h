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

// The numeric reading of message codewords: five digits per codeword.
std::string PocsagNumericDigits(std::span<const std::uint32_t> words);
// The alphanumeric reading; the bits of an unfinished last character are dropped. The
// Skyper reading lowers every character by one and shows those of the first codeword in hex.
std::string PocsagAlphaText(std::span<const std::uint32_t> words, AlphaReading reading);

// Addresses whose texts are read the Skyper way.
inline constexpr bool IsSkyperAddress(int address) { return address >= 4000 && address <= 4999; }

}  // namespace tonlark::formats
