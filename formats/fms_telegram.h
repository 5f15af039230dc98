#pragma once

#include <array>
#include <cstdint>
#include <string>

// FMS status telegram format shared by the decoder and the FMS encoder: 1200 bit/s FSK
// (1 = 1200 Hz, 0 = 1800 Hz), 12 preamble ones, the sync word 0x1A MSB first, a 48-bit
// status block and optional 48-bit text blocks. Texts are Windows-1252.
namespace tonlark::formats {

inline constexpr int kFmsBitRate = 1200;
inline constexpr int kFmsOneFrequency = 1200;
inline constexpr int kFmsZeroFrequency = 1800;
inline constexpr int kFmsPreambleBits = 12;
inline constexpr int kFmsSyncWord = 0x1A;
inline constexpr int kFmsBlockBits = 48;
inline constexpr int kFmsDataBits = 40;
inline constexpr int kFmsMaxTextLength = 100;
inline constexpr int kFmsFillerCode = 4;

// One block's bits in the order sent, each 0 or 1.
using FmsBlockBitArray = std::array<std::uint8_t, kFmsBlockBits>;

struct FmsStatusFields {
  int Boskennung = 0;        // organisation, 0..15
  int Land = 0;              // state, 0..15
  int Ort = 0;               // place, 0x00..0xFF
  int KFZ = 0;               // vehicle, 0x0000..0xFFFF
  int Status = 0;            // 0..15
  int Baustufenkennung = 0;  // 0..1
  int Richtung = 0;          // 0 vehicle to centre, 1 centre to vehicle
  int TKI = 0;               // 0..3
};

// CRC-7 (generator 0xC5, no initial value, reflection or final inversion) over the 40
// data bits in the order sent; bit 0 is the highest coefficient.
int FmsRedundancy(const std::uint8_t* dataBits);
// The received redundancy bits 40..46 (MSB first) XOR the redundancy of the data bits:
// 0 when they agree.
int FmsRedundancyMismatch(const FmsBlockBitArray& bits);

// Repairs a block whose redundancy disagrees with its data in exactly one bit (data,
// redundancy or the closing bit) in place. Returns the number of bits flipped: 0 for a
// consistent block, 1 for a repaired one, -1 (block untouched) when no single flip makes it
// consistent. The generator's factor x + 1 makes every double error look unlike any single
// one, so two flipped bits are refused rather than miscorrected.
int FmsCorrectSingleBit(FmsBlockBitArray& bits);

// ---- Text blocks ----
// A text block's character slots: three from bit 8 in the first text block, four from bit 0
// in every further one. A slot holds the character's 7 bits LSB first and, as real equipment
// sends it, an even parity bit: the slot's eight bits hold an even number of ones. (Older
// senders leave the parity bit 0.) The first block's bits 1..6 count the text blocks, the
// first included, and the last text block repeats the status as 0xB.
inline constexpr int kFmsTextEndStatus = 0xB;
inline constexpr int kFmsMaxTextBlocks = 63;
int FmsFirstCharacterBit(bool firstTextBlock);
int FmsCharacterSlots(bool firstTextBlock);
// The number of text blocks a text of `characters` characters takes.
int FmsTextBlockCount(int characters);
// Bit k set: character slot k has odd parity.
unsigned FmsParityFaults(const FmsBlockBitArray& bits, bool firstTextBlock);
// Whether the block shows a sender that writes parity: a parity bit of 1 and every character
// even. (A bit error in a block of an older sender can set a parity bit, but then rarely
// leaves every character even.)
bool FmsParityConsistent(const FmsBlockBitArray& bits, bool firstTextBlock);
// Whether the repair of `received` into `repaired` (one flipped bit) agrees with the parity:
// the flip lies in the one character whose parity it mends, or outside the characters of a
// block whose parity is whole. A flip the parity contradicts would write a wrong text.
bool FmsRepairAgreesWithParity(const FmsBlockBitArray& received,
                               const FmsBlockBitArray& repaired, bool firstTextBlock);

// Writes the data part (bits 0..39) of the status block.
void LayOutStatusData(const FmsStatusFields& fields, std::uint8_t* bits);
// The fields of a status block's data part (bits 0..39), the inverse of LayOutStatusData.
FmsStatusFields ReadStatusFields(const std::uint8_t* bits);
// The bits first..first+count-1 as a number, least significant bit first, as the fields of a
// block are sent.
int ReadLsbFirst(const std::uint8_t* bits, int first, int count);
// `count` hexadecimal digits of four bits each from bit `first` on, as place and vehicle
// are written ("21", "1A2B").
std::string ReadFmsDigits(const std::uint8_t* bits, int first, int count);

// Writes bits 32..39 (status, Baustufenkennung, Richtung, TKI) of any block.
void LayOutStatusTail(const FmsStatusFields& fields, std::uint8_t* bits);
// Writes bits 40..47: the redundancy over bits 0..39, MSB first, and the closing bit 0.
void LayOutRedundancy(std::uint8_t* bits);

// Redundancy part as the encoder shows it: R * 2 + closing bit.
inline int RedundancyByteOf(int redundancy) { return redundancy * 2; }

// Text tables, indexed by field value.
extern const std::array<const char*, 16> kFmsOrganisations;
extern const std::array<const char*, 16> kFmsStates;
extern const std::array<const char*, 2> kFmsDirections;
extern const std::array<const char*, 4> kFmsEncoderTki;  // "I", "II", "III", "IV"
extern const std::array<const char*, 4> kFmsDecoderTki;  // " I", "II", "III", "IV"
extern const std::array<const char*, 16> kFmsDigits;     // "0".."9", "A".."F"
extern const std::array<const char*, 4> kFmsStatusTableNames;
// [table][status], spelled as stored.
extern const std::array<std::array<const char*, 16>, 4> kFmsStatusTexts;

}  // namespace tonlark::formats
