#include "encoders/playback/waveoutput.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/wave_output_file.h"
#include "platform/wave_output_memory.h"

namespace tonlark::encoders {
namespace {

using platform::MemoryWaveOutput;

// A generator that writes block number b as the values b * 1024 + i and ends after
// `blocks` blocks.
struct CountingGenerator {
  WaveOutput& output;
  int blocks;
  int calls = 0;

  void operator()() {
    for (int i = 0; i < WaveOutput::kStreamBlockLength; ++i) {
      output.StreamBlock[i] = calls < blocks ? ((calls * 7 + i) % 2000) : 0.0;
    }
    ++calls;
    if (calls == blocks) output.PlaybackState.store(2);
  }
};

double ExpectedSample(int block, int i) { return (block * 7 + i) % 2000; }

TEST(WaveOutputTest, ListsAtMostTwentyDevicesWithNamesCutTo32) {
  std::vector<std::string> names;
  for (int d = 0; d < 25; ++d) names.push_back("Device " + std::to_string(d));
  names[3] = std::string(40, 'x');
  MemoryWaveOutput service(names);
  WaveOutput output(service);
  output.ListOutputDevices();
  EXPECT_EQ(output.OutputDeviceCount, 20);
  EXPECT_EQ(output.OutputDeviceNames[0], "Device 0");
  EXPECT_EQ(output.OutputDeviceNames[3], std::string(32, 'x'));
  EXPECT_EQ(output.OutputDeviceNames[19], "Device 19");
}

TEST(WaveOutputTest, SingleShotPlaysOnceAndIgnoresSendsUntilStopped) {
  MemoryWaveOutput service({"A", "B"});
  WaveOutput output(service);
  output.OutputDeviceIndex = 1;
  output.SampleRate = 22050;
  output.SampleBuffer = {1, 2, 3, 4, 5};
  output.PlaySampleBuffer(3);
  EXPECT_EQ(output.PlaybackState.load(), 1);
  EXPECT_EQ(service.OpenedDevice, 1);
  EXPECT_EQ(service.OpenedRate, 22050);
  ASSERT_EQ(service.Written.size(), 1u);
  EXPECT_EQ(service.Written[0], (std::vector<std::int16_t>{1, 2, 3}));

  // Open and close notices are not acted upon; a send while playing touches nothing.
  output.OnBufferDone(WaveNotice::kOpen);
  output.OnBufferDone(WaveNotice::kClose);
  EXPECT_EQ(output.PlaybackState.load(), 1);
  output.PlaySampleBuffer(5);
  EXPECT_EQ(service.OpenCount, 1);
  EXPECT_EQ(service.WriteCount, 1);

  ASSERT_TRUE(service.FinishNext());
  EXPECT_EQ(output.PlaybackState.load(), 2);
  output.PlaySampleBuffer(5);
  EXPECT_EQ(service.WriteCount, 1);
  // A late done notice in state 2 changes nothing.
  output.OnBufferDone(WaveNotice::kDone);
  EXPECT_EQ(output.PlaybackState.load(), 2);

  output.StopPlayback();
  EXPECT_EQ(output.PlaybackState.load(), 0);
  EXPECT_FALSE(service.IsOpen());
  EXPECT_EQ(service.ResetCount, 1);

  output.PlaySampleBuffer(5);
  EXPECT_EQ(output.PlaybackState.load(), 1);
  EXPECT_EQ(service.Written.back(), (std::vector<std::int16_t>{1, 2, 3, 4, 5}));
}

TEST(WaveOutputTest, FailedOpenOrWriteLeavesIdleAndClosed) {
  MemoryWaveOutput service;
  WaveOutput output(service);
  output.SampleBuffer.assign(100, 7);

  service.FailOpen = true;
  output.PlaySampleBuffer(100);
  EXPECT_EQ(output.PlaybackState.load(), 0);

  service.FailOpen = false;
  service.FailWrite = true;
  output.PlaySampleBuffer(100);
  EXPECT_EQ(output.PlaybackState.load(), 0);
  EXPECT_FALSE(service.IsOpen());

  service.FailWrite = false;
  output.PlaySampleBuffer(100);
  EXPECT_EQ(output.PlaybackState.load(), 1);
}

TEST(WaveOutputTest, StreamThatCannotOpenStaysIdleAndCanBeStartedAgain) {
  MemoryWaveOutput service;
  WaveOutput output(service);
  CountingGenerator generator{output, 30};
  output.GenerateNextBlock = [&] { generator(); };
  service.FailOpen = true;
  output.StartStream();
  EXPECT_EQ(output.PlaybackState.load(), 0);
  EXPECT_EQ(generator.calls, 0);

  service.FailOpen = false;
  output.StartStream();
  EXPECT_EQ(output.PlaybackState.load(), 1);
  EXPECT_EQ(service.QueuedCount(), 10u);
}

TEST(WaveOutputTest, StreamOfThreeBlocksRunsThroughStatesOneToFour) {
  MemoryWaveOutput service;
  WaveOutput output(service);
  CountingGenerator generator{output, 3};
  std::vector<int> statesSeen;
  output.GenerateNextBlock = [&] {
    statesSeen.push_back(output.PlaybackState.load());
    generator();
  };
  output.StartStream();
  // The signal runs out inside the priming: three blocks queued, waiting for the last.
  EXPECT_EQ(statesSeen, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(output.PlaybackState.load(), 3);
  EXPECT_EQ(service.WriteCount, 3);
  EXPECT_EQ(output.CurrentStreamBuffer, 2);

  ASSERT_TRUE(service.FinishNext());
  ASSERT_TRUE(service.FinishNext());
  EXPECT_EQ(output.PlaybackState.load(), 3);
  ASSERT_TRUE(service.FinishNext());
  EXPECT_EQ(output.PlaybackState.load(), 4);
  EXPECT_EQ(generator.calls, 3);

  ASSERT_EQ(service.Written.size(), 3u);
  for (int b = 0; b < 3; ++b) {
    for (int i = 0; i < WaveOutput::kStreamBlockLength; ++i) {
      ASSERT_EQ(service.Written[b][i], ExpectedSample(b, i)) << "block " << b << " sample " << i;
    }
  }
  output.StopPlayback();
  EXPECT_EQ(output.PlaybackState.load(), 0);
  EXPECT_FALSE(service.IsOpen());
}

TEST(WaveOutputTest, LongStreamRefillsTheRingInOrderUntilTheEnd) {
  MemoryWaveOutput service;
  WaveOutput output(service);
  CountingGenerator generator{output, 23};
  output.GenerateNextBlock = [&] { generator(); };
  output.StartStream();
  EXPECT_EQ(service.QueuedCount(), 10u);
  EXPECT_EQ(output.PlaybackState.load(), 1);
  EXPECT_EQ(output.CurrentStreamBuffer, 0);

  // Each finished buffer is refilled and queued at once, keeping ten in flight.
  ASSERT_TRUE(service.FinishNext());
  EXPECT_EQ(service.QueuedCount(), 10u);
  EXPECT_EQ(output.CurrentStreamBuffer, 1);

  service.FinishAll();
  EXPECT_EQ(output.PlaybackState.load(), 4);
  ASSERT_EQ(service.Written.size(), 23u);
  for (int b = 0; b < 23; ++b) {
    EXPECT_EQ(service.Written[b][5], ExpectedSample(b, 5)) << "block " << b;
  }
}

TEST(WaveOutputTest, StreamAppliesPolarityBeforeClippingAndRoundsTiesToEven) {
  struct Case {
    int polarity;
    double value;
    std::int16_t expected;
  };
  const Case cases[] = {
      {-1, 32768.0, -32768}, {-1, -40000.0, 32767}, {1, 32768.0, 32767}, {1, -40000.0, -32768},
      {1, 2.5, 2},           {1, 3.5, 4},           {-1, 2.5, -2},       {1, -0.4, 0},
  };
  for (const Case& c : cases) {
    MemoryWaveOutput service;
    WaveOutput output(service);
    output.Polarity = c.polarity;
    output.GenerateNextBlock = [&] {
      output.StreamBlock.fill(c.value);
      output.PlaybackState.store(2);
    };
    output.StartStream();
    ASSERT_EQ(service.Written.size(), 1u);
    EXPECT_EQ(service.Written[0][0], c.expected) << c.polarity << " * " << c.value;
  }
}

TEST(WaveOutputTest, StopPlaybackEndsAStreamAtOnce) {
  MemoryWaveOutput service;
  WaveOutput output(service);
  CountingGenerator generator{output, 1000};
  output.GenerateNextBlock = [&] { generator(); };
  output.StartStream();
  service.FinishNext();
  output.StopPlayback();
  EXPECT_EQ(output.PlaybackState.load(), 0);
  EXPECT_EQ(service.ResetCount, 1);
  EXPECT_FALSE(service.IsOpen());
  // The reset's done notices did not refill anything.
  EXPECT_EQ(generator.calls, 11);
  EXPECT_EQ(service.QueuedCount(), 0u);
  // Idle: a second stop does nothing.
  output.StopPlayback();
  EXPECT_EQ(service.ResetCount, 1);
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

// The file service reports done notices on its own thread right after each write, while the
// priming still runs; the file shows whether refills stayed whole and in order.
TEST(WaveOutputTest, FileServiceStreamsEveryBlockInOrder) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "tonlark_waveoutput_stream.wav").string();
  {
    platform::FileWaveOutput service(path);
    WaveOutput output(service);
    output.SampleRate = 48000;
    CountingGenerator generator{output, 57};
    output.GenerateNextBlock = [&] { generator(); };
    output.StartStream();
    while (output.PlaybackState.load() != 4) std::this_thread::yield();
    output.StopPlayback();
    EXPECT_FALSE(service.Failed());
  }
  int rate = 0;
  const std::vector<std::int16_t> samples = ReadWav(path, &rate);
  std::remove(path.c_str());
  EXPECT_EQ(rate, 48000);
  ASSERT_EQ(samples.size(), 57u * WaveOutput::kStreamBlockLength);
  for (int b = 0; b < 57; ++b) {
    for (int i = 0; i < WaveOutput::kStreamBlockLength; i += 97) {
      ASSERT_EQ(samples[b * WaveOutput::kStreamBlockLength + i], ExpectedSample(b, i))
          << "block " << b;
    }
  }
}

TEST(WaveOutputTest, FileServiceSingleShotWritesTheBufferAndReportsItPlayed) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "tonlark_waveoutput_single.wav").string();
  {
    platform::FileWaveOutput service(path);
    WaveOutput output(service);
    output.SampleBuffer = {0, 100, -100, 32767, -32768, 5};
    output.PlaySampleBuffer(6);
    while (output.PlaybackState.load() != 2) std::this_thread::yield();
    output.StopPlayback();
  }
  int rate = 0;
  EXPECT_EQ(ReadWav(path, &rate), (std::vector<std::int16_t>{0, 100, -100, 32767, -32768, 5}));
  EXPECT_EQ(rate, 11025);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tonlark::encoders
