#include "platform/audio_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>

#include "tests/support/audio_test_files.h"
#include "tests/support/cli_runner.h"

namespace tonlark::platform {
namespace {

using testing::Sine;
using testing::TempDir;
using testing::ToneAmplitude;
using testing::WriteAudioFile;

struct Decoded {
  std::vector<double> samples;
  std::size_t blocks = 0;
  std::int64_t read = 0;
  std::string error;
};

Decoded DecodeWith(MonoSource& source) {
  Decoded out;
  out.read = StreamBlocks(
      source,
      [&](const DecoderBlock& block) {
        out.samples.insert(out.samples.end(), block.begin(), block.end());
        ++out.blocks;
      },
      out.error);
  return out;
}

Decoded DecodeFile(const std::string& path, ChannelChoice channel) {
  std::string error;
  auto source = AudioFileSource::Open(path, channel, error);
  if (!source) return Decoded{{}, 0, -1, error};
  return DecodeWith(*source);
}

TEST(AudioFile, AnyRateAndLayoutArrivesAtTheDecoderRateWithTheChosenChannel) {
  // Right (or only) channel: 1000 Hz at 10000; left: 300 Hz at 25000. One second each.
  struct Case {
    int rate;
    int channels;
    ChannelChoice choice;
    double expectFrequency;
    double expectAmplitude;
  };
  const Case cases[] = {
      {48000, 2, ChannelChoice::kRight, 1000, 10000}, {48000, 2, ChannelChoice::kLeft, 300, 25000},
      {8000, 1, ChannelChoice::kRight, 1000, 10000},  {8000, 1, ChannelChoice::kLeft, 1000, 10000},
      {22050, 2, ChannelChoice::kRight, 1000, 10000},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(WriteAudioFile(path, c.rate, c.channels, c.rate, [&](int channel, long n) {
      const bool right = c.channels == 1 || channel == 1;
      return right ? Sine(10000, 1000, c.rate, n) : Sine(25000, 300, c.rate, n);
    }));
    const Decoded d = DecodeFile(path, c.choice);
    ASSERT_EQ(d.read, c.rate) << d.error;
    // One second at 11025 Hz: ten full blocks and a zero-padded eleventh.
    ASSERT_EQ(d.blocks, 11u);
    for (double s : d.samples) ASSERT_EQ(s, std::round(s));
    const double other = c.expectFrequency == 1000 ? 300 : 1000;
    const double wanted = ToneAmplitude(d.samples, 1024, 9216, c.expectFrequency, kDecoderRate);
    EXPECT_NEAR(wanted, c.expectAmplitude, 0.01 * c.expectAmplitude);
    EXPECT_LT(ToneAmplitude(d.samples, 1024, 9216, other, kDecoderRate), 20.0);
  }
}

TEST(AudioFile, SixteenBitAtTheDecoderRatePassesUnchanged) {
  TempDir dir;
  const std::string path = dir.File("exact.wav");
  const long frames = 3000;
  auto value = [](long n) { return static_cast<double>((n * 7919) % 65536 - 32768); };
  ASSERT_TRUE(WriteAudioFile(path, kDecoderRate, 2, frames,
                             [&](int channel, long n) { return channel == 1 ? value(n) : 123.0; }));
  const Decoded d = DecodeFile(path, ChannelChoice::kRight);
  ASSERT_EQ(d.blocks, 3u);
  for (long n = 0; n < frames; ++n) ASSERT_EQ(d.samples[n], value(n)) << n;
  for (std::size_t n = frames; n < d.samples.size(); ++n) ASSERT_EQ(d.samples[n], 0.0) << n;
}

TEST(AudioFile, FloatSamplesAreScaledRoundedAndClampedLikeASoundCard) {
  TempDir dir;
  const std::string path = dir.File("float.wav");
  const std::vector<double> in = {0.25,          -0.5,          1.5,          -1.5,
                                  100.4 / 32768, 100.5 / 32768, 101.5 / 32768};
  const std::vector<double> want = {8192, -16384, 32767, -32768, 100, 100, 102};
  ASSERT_TRUE(WriteAudioFile(
      path, kDecoderRate, 1, static_cast<long>(in.size()), [&](int, long n) { return in[n]; },
      SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const Decoded d = DecodeFile(path, ChannelChoice::kRight);
  ASSERT_EQ(d.blocks, 1u);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(d.samples[i], want[i]) << i;
}

TEST(AudioFile, NonFiniteSamplesArriveAsSilenceOrClippedAtAnyRate) {
  // A tone with a NaN, both infinities and an absurd value in it: at the decoder's rate each
  // is one sample of silence or full scale; through the resampler the tone around them
  // survives and nothing non-finite comes out.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<long, double>> oddities = {
      {3000, nan}, {3001, inf}, {3002, -inf}, {3003, 1e30}};
  TempDir dir;
  for (const int rate : {kDecoderRate, 48000}) {
    SCOPED_TRACE(rate);
    const std::string path = dir.File("odd.wav");
    ASSERT_TRUE(WriteAudioFile(
        path, rate, 1, rate,
        [&](int, long n) {
          for (const auto& [at, value] : oddities) {
            if (n == at * rate / kDecoderRate) return value;
          }
          return Sine(8000, 1000, rate, n) / 32768.0;
        },
        SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const Decoded d = DecodeFile(path, ChannelChoice::kRight);
    ASSERT_EQ(d.read, rate) << d.error;
    for (const double s : d.samples) ASSERT_TRUE(std::isfinite(s));
    if (rate == kDecoderRate) {
      EXPECT_EQ(d.samples[3000], 0.0);
      EXPECT_EQ(d.samples[3001], 32767.0);
      EXPECT_EQ(d.samples[3002], -32768.0);
      EXPECT_EQ(d.samples[3003], 32767.0);
    }
    // The tone after the damage is whole.
    EXPECT_NEAR(ToneAmplitude(d.samples, 4096, 9216, 1000, kDecoderRate), 8000, 80);
  }
}

TEST(AudioFile, TruncatedFileDecodesWhatItHolds) {
  TempDir dir;
  const std::string path = dir.File("cut.wav");
  ASSERT_TRUE(WriteAudioFile(path, kDecoderRate, 1, 2 * kDecoderRate,
                             [](int, long n) { return Sine(8000, 500, kDecoderRate, n); }));
  // Keep the header (which still announces two seconds) and about one second of samples.
  std::filesystem::resize_file(path, 44 + 2 * kDecoderRate);
  const Decoded d = DecodeFile(path, ChannelChoice::kRight);
  EXPECT_TRUE(d.error.empty()) << d.error;
  EXPECT_NEAR(static_cast<double>(d.read), kDecoderRate, 10);
  EXPECT_EQ(d.blocks, 11u);
}

TEST(AudioFile, UnreadableInputsSayWhy) {
  TempDir dir;
  const std::string text = dir.File("notes.wav");
  std::FILE* f = std::fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("this is not audio\n", f);
  std::fclose(f);

  struct Case {
    std::string path;
    std::string reasonPart;
  };
  for (const Case& c : {Case{dir.File("missing.wav"), "No such file"},
                        Case{text, "not a readable audio file"}, Case{dir.File(""), "directory"}}) {
    std::string error;
    EXPECT_EQ(AudioFileSource::Open(c.path, ChannelChoice::kRight, error), nullptr) << c.path;
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
  }
}

TEST(RawPcm, LittleEndianSixteenBitMonoAtAnyRate) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  const std::vector<std::int16_t> values = {0, 1, -1, 32767, -32768, 258, -2};
  for (std::int16_t v : values) {
    const auto u = static_cast<std::uint16_t>(v);
    std::fputc(u & 0xFF, stream);
    std::fputc(u >> 8, stream);
  }
  std::fputc(0x55, stream);  // an odd trailing byte is no sample
  std::rewind(stream);
  RawPcmSource source(stream, kDecoderRate);
  const Decoded d = DecodeWith(source);
  std::fclose(stream);
  ASSERT_EQ(d.read, static_cast<std::int64_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(d.samples[i], values[i]) << i;

  // At 22050 Hz the same pipe carries twice the samples per second of audio.
  std::FILE* tone = std::tmpfile();
  for (long n = 0; n < 22050; ++n) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(Sine(9000, 800, 22050, n)));
    std::fputc(u & 0xFF, tone);
    std::fputc(u >> 8, tone);
  }
  std::rewind(tone);
  RawPcmSource toneSource(tone, 22050);
  const Decoded t = DecodeWith(toneSource);
  std::fclose(tone);
  EXPECT_EQ(t.blocks, 11u);
  EXPECT_NEAR(ToneAmplitude(t.samples, 1024, 9216, 800, kDecoderRate), 9000, 90);
}

}  // namespace
}  // namespace tonlark::platform
