#include "formats/fms_telegram.h"

namespace tonlark::formats {
namespace {

void PutLsbFirst(std::uint8_t* bits, int at, int width, int value) {
  for (int k = 0; k < width; ++k) bits[at + k] = static_cast<std::uint8_t>((value >> k) & 1);
}

}  // namespace

int FmsRedundancy(const std::uint8_t* dataBits) {
  // Shift register form of D(x) * x^7 mod G(x), G = x^7 + x^6 + x^2 + 1.
  int r = 0;
  for (int i = 0; i < kFmsDataBits; ++i) {
    const int feedback = ((r >> 6) & 1) ^ (dataBits[i] & 1);
    r = (r << 1) & 0x7F;
    if (feedback) r ^= 0x45;
  }
  return r;
}

int FmsRedundancyMismatch(const FmsBlockBitArray& bits) {
  int received = 0;
  for (int k = 0; k < 7; ++k) received = (received << 1) | (bits[kFmsDataBits + k] & 1);
  return received ^ FmsRedundancy(bits.data());
}

int FmsCorrectSingleBit(FmsBlockBitArray& bits) {
  const int mismatch = FmsRedundancyMismatch(bits);
  const bool closingWrong = bits[kFmsBlockBits - 1] != 0;
  if (mismatch == 0) {
    if (!closingWrong) return 0;
    bits[kFmsBlockBits - 1] = 0;
    return 1;
  }
  if (closingWrong) return -1;
  for (int position = 0; position < kFmsBlockBits - 1; ++position) {
    bits[position] ^= 1;
    if (FmsRedundancyMismatch(bits) == 0) return 1;
    bits[position] ^= 1;
  }
  return -1;
}

int FmsFirstCharacterBit(bool firstTextBlock) { return firstTextBlock ? 8 : 0; }

int FmsCharacterSlots(bool firstTextBlock) { return firstTextBlock ? 3 : 4; }

int FmsTextBlockCount(int characters) {
  return characters <= 3 ? 1 : 1 + (characters - 3 + 3) / 4;
}

unsigned FmsParityFaults(const FmsBlockBitArray& bits, bool firstTextBlock) {
  unsigned faults = 0;
  for (int slot = 0; slot < FmsCharacterSlots(firstTextBlock); ++slot) {
    const int first = FmsFirstCharacterBit(firstTextBlock) + 8 * slot;
    int ones = 0;
    for (int k = 0; k < 8; ++k) ones += bits[first + k] & 1;
    if (ones % 2 != 0) faults |= 1u << slot;
  }
  return faults;
}

namespace {

// Whether any character slot carries a parity bit of 1.
bool FmsParityBitsSet(const FmsBlockBitArray& bits, bool firstTextBlock) {
  for (int slot = 0; slot < FmsCharacterSlots(firstTextBlock); ++slot) {
    if (bits[FmsFirstCharacterBit(firstTextBlock) + 8 * slot + 7] != 0) return true;
  }
  return false;
}

}  // namespace

bool FmsParityConsistent(const FmsBlockBitArray& bits, bool firstTextBlock) {
  return FmsParityBitsSet(bits, firstTextBlock) && FmsParityFaults(bits, firstTextBlock) == 0;
}

bool FmsRepairAgreesWithParity(const FmsBlockBitArray& received,
                               const FmsBlockBitArray& repaired, bool firstTextBlock) {
  const unsigned before = FmsParityFaults(received, firstTextBlock);
  if (FmsParityFaults(repaired, firstTextBlock) != 0) return false;
  int flipped = -1;
  for (int bit = 0; bit < kFmsBlockBits; ++bit) {
    if (received[bit] != repaired[bit]) flipped = bit;
  }
  const int first = FmsFirstCharacterBit(firstTextBlock);
  const int end = first + 8 * FmsCharacterSlots(firstTextBlock);
  if (flipped < first || flipped >= end) return before == 0;
  return before == 1u << ((flipped - first) / 8);
}

void LayOutStatusTail(const FmsStatusFields& f, std::uint8_t* bits) {
  PutLsbFirst(bits, 32, 4, f.Status);
  bits[36] = static_cast<std::uint8_t>(f.Baustufenkennung & 1);
  bits[37] = static_cast<std::uint8_t>(f.Richtung & 1);
  PutLsbFirst(bits, 38, 2, f.TKI);
}

void LayOutStatusData(const FmsStatusFields& f, std::uint8_t* bits) {
  PutLsbFirst(bits, 0, 4, f.Boskennung);
  PutLsbFirst(bits, 4, 4, f.Land);
  PutLsbFirst(bits, 8, 4, f.Ort >> 4);
  PutLsbFirst(bits, 12, 4, f.Ort);
  for (int nibble = 0; nibble < 4; ++nibble) {
    PutLsbFirst(bits, 16 + 4 * nibble, 4, f.KFZ >> (12 - 4 * nibble));
  }
  LayOutStatusTail(f, bits);
}

int ReadLsbFirst(const std::uint8_t* bits, int first, int count) {
  int value = 0;
  for (int k = 0; k < count; ++k) value |= (bits[first + k] & 1) << k;
  return value;
}

std::string ReadFmsDigits(const std::uint8_t* bits, int first, int count) {
  std::string text;
  for (int d = 0; d < count; ++d) text += kFmsDigits[ReadLsbFirst(bits, first + 4 * d, 4)];
  return text;
}

FmsStatusFields ReadStatusFields(const std::uint8_t* bits) {
  FmsStatusFields f;
  f.Boskennung = ReadLsbFirst(bits, 0, 4);
  f.Land = ReadLsbFirst(bits, 4, 4);
  f.Ort = ReadLsbFirst(bits, 8, 4) << 4 | ReadLsbFirst(bits, 12, 4);
  for (int nibble = 0; nibble < 4; ++nibble) f.KFZ = f.KFZ << 4 | ReadLsbFirst(bits, 16 + 4 * nibble, 4);
  f.Status = ReadLsbFirst(bits, 32, 4);
  f.Baustufenkennung = ReadLsbFirst(bits, 36, 1);
  f.Richtung = ReadLsbFirst(bits, 37, 1);
  f.TKI = ReadLsbFirst(bits, 38, 2);
  return f;
}

void LayOutRedundancy(std::uint8_t* bits) {
  const int byte = RedundancyByteOf(FmsRedundancy(bits));
  for (int k = 0; k < 8; ++k) bits[40 + k] = static_cast<std::uint8_t>((byte >> (7 - k)) & 1);
}

const std::array<const char*, 16> kFmsOrganisations = {"Fehler",
                                                       "Polizei",
                                                       "Bundesgrenzschutz",
                                                       "Bundeskriminalamt",
                                                       "Katastrophenschutz",
                                                       "Zoll",
                                                       "Feuerwehr",
                                                       "Technisches Hilfswerk",
                                                       "Arbeiter-Samariter-Bund",
                                                       "DRK",
                                                       "Johanniter",
                                                       "Malteser",
                                                       "DLRG",
                                                       "Rettungsdienst",
                                                       "Zivilschutz",
                                                       "Fernwirktel."};

const std::array<const char*, 16> kFmsStates = {
    "Sachsen",  "Bund",   "Bad-W\xFCrt", "Bay I",       "Berlin",     "Bremen",
    "Hamburg",  "Hessen", "Nieders",     "Nord-Westf",  "Rheinla-Pf", "Schlesw-Hol",
    "Saarland", "Bay II", "S/Meckl",     "Th/Brandenb."};

const std::array<const char*, 2> kFmsDirections = {"F>L", "L>F"};
const std::array<const char*, 4> kFmsEncoderTki = {"I", "II", "III", "IV"};
const std::array<const char*, 4> kFmsDecoderTki = {" I", "II", "III", "IV"};
const std::array<const char*, 16> kFmsDigits = {"0", "1", "2", "3", "4", "5", "6", "7",
                                                "8", "9", "A", "B", "C", "D", "E", "F"};

const std::array<const char*, 4> kFmsStatusTableNames = {"Tabelle 1", "Tabelle 2", "Tabelle 3",
                                                         "Tabelle 4"};

const std::array<std::array<const char*, 16>, 4> kFmsStatusTexts = {{
    {"Notruf", "frei auf Streife", "frei auf Wache",
     "Einsatzauftrag \xFC"
     "bernommen",
     "am Einsatzort eingetroffen", "Sprechwunsch", "nicht einsatzbereit", "frei", "frei",
     "Handquittung", "10", "11", "12", "13", "14", "15"},
    {"Statusabfrage", "Sammelruf", "Eigensicherung beachten", "-",
     "\xFC"
     "ber Telefon melden",
     "-", "Sprechauforderung", "-", "Fernwirken I", "Fernwirken II", "dig. Alarmierungssystem",
     "dig. Alarmierungssystem", "dig. Alarmierungssytem", "dig. Alarmierungssystem", "Reserve",
     "autom. sel. Quittung"},
    {"Notruf", "frei auf Funk", "frei auf Wache",
     "Einsatzauftrag \xFC"
     "bernommen",
     "am Einsatzort eingetroffen", "Sprechwunsch", "nicht einsatzbereit", "Patient aufgenommen",
     "im Krankenhaus eingetroffen", "Handquittung/Fremdanmeldung", "10", "11", "12", "13", "14",
     "15"},
    {"Statusabfrage", "Sammelruf", "Eigensicherung beachten", "-",
     "\xFC"
     "ber Telefon melden",
     "-", "Sprechaufforderung", "-", "Fernwirken I", "Fernwirken II", "dig. Alarmierungssystem",
     "dig. Alarmierungssystem", "dig. Alarmierungssystem", "dig. Alarmierungssytem", "Reserve",
     "autom.selektive Quittung"},
}};

}  // namespace tonlark::formats
