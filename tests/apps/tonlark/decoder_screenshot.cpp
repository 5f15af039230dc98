#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "apps/tonlark/decoder_window.h"
#include "base/clock.h"
#include "platform/audio_file.h"
#include "platform/memory_wave_input.h"
#include "tests/support/screenshots.h"
#include "tests/support/window_support.h"

namespace tonlark::screenshots {
namespace {

using Block = std::array<double, decoder::kBlockLength>;

void Push(platform::MemoryWaveInput& input, const Block& block) {
  std::vector<std::int16_t> frames(2 * decoder::kBlockLength, 0);
  for (int i = 0; i < decoder::kBlockLength; ++i) {
    frames[2 * i + 1] = static_cast<std::int16_t>(std::clamp(block[i], -32768.0, 32767.0));
  }
  input.PushFrames(frames);
  input.WaitForIdleConsumer();
}

}  // namespace

// The decoder window decoding the demo recording with the receiver given; the sensitive one
// listens for ZVEI and CCIR at once and tells the characteristic from the preamble.
bool RenderDecoder(const std::filesystem::path& sourceDir, const std::filesystem::path& outDir,
                   decoder::Receiver receiver, const char* fileName) {
  QApplication::setApplicationName(QStringLiteral("Tonlark"));
  std::string error;
  auto source = platform::AudioFileSource::Open((sourceDir / "samples/demo.wav").string(),
                                                platform::ChannelChoice::kRight, error);
  if (!source) {
    std::fprintf(stderr, "demo recording: %s\n", error.c_str());
    return false;
  }
  std::vector<Block> blocks;
  platform::StreamBlocks(
      *source, [&](const Block& block) { blocks.push_back(block); }, error);

  platform::MemoryWaveInput input({"Standard-Eingabe", "USB Audio Line In"});
  FixedClock clock(CivilTime{2026, 12, 15, 14, 30, 5});
  decoder::DecoderWindow form(input, clock, outDir / "log-unused", 1, {}, receiver);
  form.show();
  if (receiver == decoder::Receiver::kSensitive) {
    form.tableCombo->SetItemIndex(form.tableCombo->findText(QStringLiteral("ZVEI + CCIR")));
    form.SelectToneTable();
    form.characteristicCombo->SetItemIndex(
        form.characteristicCombo->findText(QStringLiteral("Automatic")));
    form.SelectCharacteristic();
  }
  // The ticks a render before this one left in the settings stay ticked.
  for (ui::CheckBox* box : {form.pocsagBox, form.fmsBox, form.zveiBox}) {
    if (!box->isChecked()) box->click();
  }
  for (const Block& block : blocks) {
    Push(input, block);
    testing::RunEvents(1);
  }
  for (int k = 0; k < 33; ++k) Push(input, Block{});
  // End on a stretch of the 1200 bit/s call, so meters and scope show signal.
  for (std::size_t k = 25; k < 29 && k < blocks.size(); ++k) Push(input, blocks[k]);
  testing::RunEvents(400);

  std::filesystem::create_directories(outDir);
  const std::filesystem::path file = outDir / fileName;
  return form.grab().save(QString::fromStdString(file.string()));
}

bool RenderDecoderWindow(const std::filesystem::path& sourceDir,
                         const std::filesystem::path& outDir) {
  return RenderDecoder(sourceDir, outDir, decoder::Receiver::kExact, "tonlark.png") &&
         RenderDecoder(sourceDir, outDir, decoder::Receiver::kSensitive, "tonlark-sensitive.png");
}

namespace {
const Registration registration("tonlark", RenderDecoderWindow);
}  // namespace

}  // namespace tonlark::screenshots
