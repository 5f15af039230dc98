#include "encoders/playback/waveoutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/wave_output_file.h"
#include "platform/wave_output_memory.h"

namespace tonlark::encoders {
namespace {

using platform::MemoryWaveOutput;
using State = WaveOutput::State;

double ExpectedSample(int block, int i) { return (block * 7 + i) % 2000; }

// Block b holds ExpectedSample(b, i); the signal runs out in block `blocks` - 1.
BlockGenerator Counting(int blocks, int& calls) {
  return [blocks, &calls](std::span<double, kStreamBlockLength> block) {
    for (int i = 0; i < kStreamBlockLength; ++i) {
      block[i] = calls < blocks ? ExpectedSample(calls, i) : 0.0;
    }
    return ++calls == blocks;
  };
}

TEST(WaveOutputTest, ListsAtMostTwentyDevicesWithNamesCutTo32Characters) {
  std::vector<std::string> names;
  for (int d = 0; d < 25; ++d) names.push_back("Device " + std::to_string(d));
  names[3] = std::string(40, 'x');
  // 30 ASCII characters and three of two bytes: the cut falls after the second "ä".
  names[4] = std::string(30, 'a') + "\xC3\xA4\xC3\xA4\xC3\xA4";
  MemoryWaveOutput service(names);
  WaveOutput output(service);
  output.ListOutputDevices();
  EXPECT_EQ(output.OutputDeviceCount, 20);
  EXPECT_EQ(output.OutputDeviceNames[0], "Device 0");
  EXPECT_EQ(output.OutputDeviceNames[3], std::string(32, 'x'));
  EXPECT_EQ(output.OutputDeviceNames[4], std::string(30, 'a') + "\xC3\xA4\xC3\xA4");
  EXPECT_EQ(output.OutputDeviceNames[19], "Device 19");
}

TEST(WaveOutputTest, SingleShotPlaysOnceAndIgnoresSendsUntilStopped) {
  MemoryWaveOutput service({"A", "B"});
  WaveOutput output(service);
  int played = 0;
  output.OnPlayed = [&] { ++played; };
  output.OutputDeviceIndex = 1;
  output.SampleRate = 22050;
  output.SampleBuffer = {1, 2, 3, 4, 5};
  output.PlaySampleBuffer(3);
  EXPECT_EQ(output.CurrentState(), State::kPlaying);
  EXPECT_EQ(service.OpenedDevice, 1);
  EXPECT_EQ(service.OpenedRate, 22050);
  EXPECT_EQ(service.Samples, (std::vector<std::int16_t>{1, 2, 3}));

  output.PlaySampleBuffer(5);  // still playing: nothing
  EXPECT_EQ(service.OpenCount, 1);
  service.FinishAll();
  EXPECT_EQ(output.CurrentState(), State::kPlayed);
  EXPECT_EQ(played, 1);
  output.PlaySampleBuffer(5);  // played but not closed: nothing either
  EXPECT_EQ(service.OpenCount, 1);

  output.StopPlayback();
  EXPECT_EQ(output.CurrentState(), State::kIdle);
  EXPECT_EQ(service.CloseCount, 1);
  output.PlaySampleBuffer(99);  // cut to the buffer
  EXPECT_EQ(service.Written.back(), (std::vector<std::int16_t>{1, 2, 3, 4, 5}));
}

TEST(WaveOutputTest, DeviceThatDoesNotOpenLeavesTheOutputIdle) {
  MemoryWaveOutput service;
  service.FailOpen = true;
  WaveOutput output(service);
  output.SampleBuffer = {1, 2};
  output.PlaySampleBuffer(2);
  EXPECT_EQ(output.CurrentState(), State::kIdle);
  int calls = 0;
  output.StartStream(Counting(3, calls));
  EXPECT_EQ(output.CurrentState(), State::kIdle);
  EXPECT_FALSE(output.Error().empty());
  service.FailOpen = false;
  output.StartStream(Counting(3, calls));
  EXPECT_EQ(output.CurrentState(), State::kPlaying);
}

// The block in which the signal runs out is still played whole, padded with zeros.
TEST(WaveOutputTest, StreamPlaysEveryBlockInOrderUpToTheLastOne) {
  MemoryWaveOutput service;
  WaveOutput output(service);
  int calls = 0;
  output.StartStream(Counting(3, calls));
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(service.Samples.size(), 3u * kStreamBlockLength);
  for (int b = 0; b < 3; ++b) {
    for (int i = 0; i < kStreamBlockLength; ++i) {
      ASSERT_EQ(service.Samples[b * kStreamBlockLength + i], ExpectedSample(b, i));
    }
  }
  service.FinishAll();
  EXPECT_EQ(output.CurrentState(), State::kPlayed);
}

TEST(WaveOutputTest, StreamAppliesPolarityBeforeClippingAndRoundsTiesToEven) {
  MemoryWaveOutput service;
  WaveOutput output(service);
  output.Polarity = -1;
  output.StartStream([](std::span<double, kStreamBlockLength> block) {
    std::fill(block.begin(), block.end(), 0.0);
    block[0] = 32768.0;
    block[1] = -40000.0;
    block[2] = 2.5;
    block[3] = -3.5;
    block[4] = 1.4;
    return true;
  });
  ASSERT_EQ(service.Samples.size(), static_cast<std::size_t>(kStreamBlockLength));
  EXPECT_EQ(service.Samples[0], -32768);
  EXPECT_EQ(service.Samples[1], 32767);
  EXPECT_EQ(service.Samples[2], -2);
  EXPECT_EQ(service.Samples[3], 4);
  EXPECT_EQ(service.Samples[4], -1);
}

TEST(WaveOutputTest, StopPlaybackEndsAPlaybackAtOnceAndDropsALatePlayedNotice) {
  MemoryWaveOutput service;
  WaveOutput output(service);
  int played = 0;
  output.OnPlayed = [&] { ++played; };
  int calls = 0;
  output.StartStream(Counting(5, calls));
  output.StopPlayback();
  EXPECT_EQ(output.CurrentState(), State::kIdle);
  EXPECT_FALSE(service.FinishAll());
  EXPECT_EQ(played, 0);
  EXPECT_EQ(service.CloseCount, 1);
}

std::vector<std::int16_t> ReadWav(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
  sf_read_short(file, samples.data(), info.frames);
  sf_close(file);
  *rate = info.samplerate;
  return samples;
}

// Writes what `play` sends into a fresh file and reads it back.
template <typename Play>
std::vector<std::int16_t> ThroughFile(const std::string& name, int& rate, Play play,
                                      std::function<bool()> interrupted = {}) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  {
    platform::FileWaveOutput service(fd, path, std::move(interrupted));
    WaveOutput output(service);
    play(output);
    EXPECT_EQ(service.Error(), "");
  }
  ::close(fd);
  const std::vector<std::int16_t> samples = ReadWav(path, &rate);
  std::remove(path.c_str());
  return samples;
}

TEST(WaveOutputTest, FileServiceWritesEveryStreamedBlockInOrderAndReportsItPlayed) {
  int rate = 0;
  int calls = 0;
  const std::vector<std::int16_t> samples =
      ThroughFile("tonlark_waveoutput_stream.wav", rate, [&](WaveOutput& output) {
        output.SampleRate = 48000;
        output.StartStream(Counting(57, calls));
        EXPECT_EQ(output.CurrentState(), State::kPlayed);
        output.StopPlayback();
      });
  EXPECT_EQ(rate, 48000);
  ASSERT_EQ(samples.size(), 57u * kStreamBlockLength);
  for (int b = 0; b < 57; ++b) {
    for (int i = 0; i < kStreamBlockLength; i += 97) {
      ASSERT_EQ(samples[b * kStreamBlockLength + i], ExpectedSample(b, i)) << "block " << b;
    }
  }
}

TEST(WaveOutputTest, FileServiceSingleShotWritesTheBuffer) {
  int rate = 0;
  const std::vector<std::int16_t> samples =
      ThroughFile("tonlark_waveoutput_single.wav", rate, [](WaveOutput& output) {
        output.SampleBuffer = {0, 100, -100, 32767, -32768, 5};
        output.PlaySampleBuffer(6);
        EXPECT_EQ(output.CurrentState(), State::kPlayed);
      });
  EXPECT_EQ(samples, (std::vector<std::int16_t>{0, 100, -100, 32767, -32768, 5}));
  EXPECT_EQ(rate, 11025);
}

TEST(WaveOutputTest, InterruptedFileStopsWritingAndIsNotReportedPlayed) {
  int rate = 0;
  int calls = 0;
  const std::vector<std::int16_t> samples = ThroughFile(
      "tonlark_waveoutput_interrupted.wav", rate,
      [&](WaveOutput& output) {
        output.StartStream(Counting(1000, calls));
        EXPECT_EQ(output.CurrentState(), State::kPlaying);
      },
      [&] { return calls >= 10; });
  EXPECT_LT(calls, 20);
  EXPECT_LT(samples.size(), 20u * kStreamBlockLength);
}

}  // namespace
}  // namespace tonlark::encoders
