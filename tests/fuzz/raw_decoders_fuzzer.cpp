// Raw samples on stdin (`tonlark-cli decode -`) through all three decoders at once, and the
// decoded text as the terminal gets it. The first byte chooses the input rate, the receiver
// characteristic and the five-tone table; the rest is 16-bit little-endian audio.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/clock.h"
#include "apps/tonlark-cli/text_sink.h"
#include "decoder/session/session.h"
#include "platform/audio_file.h"

namespace {
// What was rendered is kept here, so that the rendering is not optimised away.
volatile std::size_t sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonlark;
  if (size < 1) return 0;
  static constexpr std::array<int, 4> kRates = {11025, 8000, 22050, 48000};
  const std::uint8_t choice = data[0];
  std::FILE* stream = ::fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "rb");
  if (stream == nullptr) return 0;
  platform::RawPcmSource source(stream, kRates[choice & 3]);

  FixedClock clock(CivilTime{2026, 1, 2, 3, 4, 5});
  decoder::DecoderSession session(nullptr, clock, std::uint64_t{1});
  session.SetDecoders(true, true, true);
  session.SelectToneTable((choice >> 2) & 3);
  session.SetCharacteristic((choice & 16) != 0 ? decoder::InputCharacteristic::kLine
                                               : decoder::InputCharacteristic::kDiscriminator);
  std::size_t shown = 0;
  auto decode = [&](const platform::DecoderBlock& block) {
    session.FeedBlock(block);
    shown += cli::RenderLine(session.TakeText()).size();
  };
  std::string error;
  platform::StreamBlocks(source, decode, error);
  // A little silence, as the command line adds, lets calls that end with the input finish.
  const platform::DecoderBlock silence{};
  for (int k = 0; k < 3; ++k) decode(silence);
  shown += cli::RenderLine(session.TakeRemainder()).size();
  std::fclose(stream);
  sink = shown;
  return 0;
}
