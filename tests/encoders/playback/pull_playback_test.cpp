// The player on a device that pulls its frames (as a sound card's callback does), played by a
// fake device at the pace of a real one: what the listener hears, when the sound counts as
// played, how the device is stopped, and which silences count as dropouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "encoders/playback/waveoutput.h"
#include "platform/pull_player.h"
#include "platform/wave_output_memory.h"

namespace tonlark::encoders {
namespace {

// How a fake device plays: frames per pull, and what it reports when.
struct PlayOptions {
  std::size_t period = 80;
  // Heard positions at which the device reports, with the next pull, an underflow; and at
  // which it reports being nearly empty (otherwise it reports its latency as the delay).
  std::vector<std::size_t> underflowAt = {};
  std::vector<std::size_t> emptyAt = {};
};

// A device at `deviceRate` with `latency` seconds between pull and listener. The test thread
// plays it: Play pulls one period of frames per period of real time while it runs, keeping
// everything it pulled (the first channel) as what was heard.
class FakePullDevice final : public platform::PullPlayer {
 public:
  FakePullDevice(double deviceRate, double latency, int channels = 1)
      : deviceRate_(deviceRate), latency_(latency), channels_(channels) {}
  ~FakePullDevice() override { Stop(); }

  std::vector<std::string> DeviceNames() override { return {"Fake"}; }

  // Pulls periods of frames in real time until `done` holds; false when it did not within
  // `limit` (a hang, not a speed goal).
  bool Play(const std::function<bool()>& done, PlayOptions options = {},
            std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::size_t period = options.period;
    const auto periodTime = std::chrono::duration<double>(period / deviceRate_);
    std::vector<float> buffer(period * channels_);
    auto due = [&](std::vector<std::size_t>& at) {
      if (at.empty() || Heard.size() < at.front()) return false;
      at.erase(at.begin());
      return true;
    };
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      {
        std::lock_guard lock(pullMutex_);
        if (running_) {
          const bool underflow = due(options.underflowAt);
          const double delay = due(options.emptyAt) ? 0.0 : latency_;
          Pull(buffer.data(), period, underflow, delay);
          for (std::size_t f = 0; f < period; ++f) {
            Heard.push_back(buffer[f * channels_]);
            for (int c = 1; c < channels_; ++c) {
              if (buffer[f * channels_ + c] != buffer[f * channels_]) ++ChannelMismatches;
            }
          }
        }
      }
      std::this_thread::sleep_for(periodTime);
    }
    return true;
  }

  std::vector<float> Heard;
  int ChannelMismatches = 0;
  std::atomic<int> Starts{0};
  std::atomic<int> Finishes{0};
  std::atomic<int> Aborts{0};
  std::atomic<int> Closes{0};
  std::atomic<bool> FailStart{false};
  std::atomic<bool> Ended{false};  // the device ended its stream on its own

 protected:
  bool OpenDevice(int device, int, DeviceFormat& format, std::string& error) override {
    if (device != 0) {
      error = "no such device";
      return false;
    }
    format.Rate = deviceRate_;
    format.Channels = channels_;
    format.LatencySeconds = latency_;
    return true;
  }
  bool DeviceActive() override { return !Ended; }
  // Like a sound card's stop: an ongoing pull completes first.
  bool StartDevice(std::string& error) override {
    ++Starts;
    if (FailStart) {
      error = "refused";
      return false;
    }
    std::lock_guard lock(pullMutex_);
    running_ = true;
    return true;
  }
  void FinishDevice() override {
    ++Finishes;
    std::lock_guard lock(pullMutex_);
    running_ = false;
  }
  void AbortDevice() override {
    ++Aborts;
    std::lock_guard lock(pullMutex_);
    running_ = false;
  }
  void CloseDevice() override { ++Closes; }

 private:
  const double deviceRate_;
  const double latency_;
  const int channels_;
  std::mutex pullMutex_;
  bool running_ = false;
};

constexpr int kRate = 8000;
constexpr double kLatency = 0.02;
// What the feed adds around a sound at kRate: the lead-in (the latency) and the tail of
// silence after it (latency + 50 ms).
constexpr std::size_t kLeadIn = 160;
constexpr std::size_t kTail = 560;

std::size_t FirstSound(const std::vector<float>& heard) {
  const auto it = std::find_if(heard.begin(), heard.end(), [](float v) { return v != 0.0f; });
  return static_cast<std::size_t>(it - heard.begin());
}

std::size_t LastSound(const std::vector<float>& heard) {
  const auto it = std::find_if(heard.rbegin(), heard.rend(), [](float v) { return v != 0.0f; });
  return heard.size() - static_cast<std::size_t>(it - heard.rbegin()) - 1;
}

// Sample values that are never zero, so that any silence inside the sound shows.
std::int16_t SampleValue(int i) { return static_cast<std::int16_t>(100 + i % 3000); }

// A stream of `blocks` blocks whose samples run on as SampleValue(n) over the whole signal.
// `beforeBlock`, when set, runs before each block is made, with the block's number.
struct NumberedStream {
  int blocks;
  std::function<void(int)> beforeBlock = {};
  std::atomic<int> made = 0;

  BlockGenerator Generator() {
    return [this](std::span<double, kStreamBlockLength> block) {
      if (beforeBlock) beforeBlock(made);
      for (int i = 0; i < kStreamBlockLength; ++i) {
        block[i] = made < blocks ? SampleValue(made * kStreamBlockLength + i) : 0.0;
      }
      return ++made == blocks;
    };
  }
};

float Heard(std::int16_t sample) { return sample / 32768.0f; }

TEST(PullPlaybackTest, SingleShotIsHeardWholeBehindItsLeadInAndEndsWhenPlayedOut) {
  FakePullDevice device(kRate, kLatency);
  WaveOutput output(device);
  output.SampleRate = kRate;
  const int count = 2400;
  output.SampleBuffer.resize(count);
  for (int i = 0; i < count; ++i) output.SampleBuffer[i] = SampleValue(i);
  output.PlaySampleBuffer(count);
  ASSERT_EQ(output.CurrentState(), WaveOutput::State::kPlaying);

  std::size_t heardAtEnd = 0;
  ASSERT_TRUE(device.Play([&] {
    heardAtEnd = device.Heard.size();
    return output.CurrentState() == WaveOutput::State::kPlayed;
  }));
  const std::vector<float>& heard = device.Heard;
  ASSERT_EQ(FirstSound(heard), kLeadIn);
  ASSERT_GE(heard.size(), kLeadIn + count);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(heard[kLeadIn + i], Heard(SampleValue(i))) << "sample " << i;
  }
  EXPECT_EQ(LastSound(heard), kLeadIn + count - 1);
  // "Played" only once the device has played its latency's worth of silence after the end.
  EXPECT_GE(heardAtEnd, kLeadIn + count + kTail);
  EXPECT_EQ(device.Finishes.load(), 1);

  output.StopPlayback();
  EXPECT_EQ(device.Aborts.load(), 0);
  EXPECT_EQ(device.Closes.load(), 1);
  EXPECT_EQ(output.Dropouts(), 0);
}

TEST(PullPlaybackTest, StreamIsHeardWithoutAGapOnEveryChannel) {
  FakePullDevice device(kRate, kLatency, 2);
  WaveOutput output(device);
  output.SampleRate = kRate;
  const int blocks = 6;
  NumberedStream stream{blocks};
  output.StartStream(stream.Generator());
  ASSERT_TRUE(device.Play([&] { return output.CurrentState() == WaveOutput::State::kPlayed; }));

  const std::vector<float>& heard = device.Heard;
  const int total = blocks * kStreamBlockLength;
  ASSERT_EQ(FirstSound(heard), kLeadIn);
  ASSERT_EQ(LastSound(heard), kLeadIn + total - 1);
  for (int n = 0; n < total; ++n) {
    ASSERT_EQ(heard[kLeadIn + n], Heard(SampleValue(n))) << "sample " << n;
  }
  EXPECT_EQ(device.ChannelMismatches, 0);
  EXPECT_EQ(device.Finishes.load(), 1);
  output.StopPlayback();
  EXPECT_EQ(device.Aborts.load(), 0);
  EXPECT_EQ(output.Dropouts(), 0);
}

// The source stalls in the middle of the stream, long enough for the device to run dry; the
// rest still comes, after one dropout.
TEST(PullPlaybackTest, StreamThatRunsDryInTheMiddleCountsOneDropoutAndStillEnds) {
  FakePullDevice device(kRate, kLatency);
  WaveOutput output(device);
  output.SampleRate = kRate;
  // The producer waits at block 12 until the gate opens (at the latest when the test ends,
  // before the output goes).
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void Open() {
      {
        std::lock_guard lock(mutex);
        open = true;
      }
      changed.notify_all();
    }
    void Wait() {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return open; });
    }
    ~Gate() { Open(); }
  } gate;
  const int blocks = 16;
  const int stallBlock = 12;
  NumberedStream stream{blocks, [&](int block) {
                          if (block == stallBlock) gate.Wait();
                        }};
  output.StartStream(stream.Generator());

  // Plays until the device has played a while of silence after the blocks made before the
  // stall.
  const std::size_t dry = kLeadIn + stallBlock * kStreamBlockLength + 800;
  ASSERT_TRUE(device.Play([&] { return device.Heard.size() > dry; }));
  EXPECT_EQ(output.Dropouts(), 0);
  EXPECT_EQ(output.CurrentState(), WaveOutput::State::kPlaying);
  gate.Open();
  ASSERT_TRUE(device.Play([&] { return output.CurrentState() == WaveOutput::State::kPlayed; }));
  output.StopPlayback();

  EXPECT_EQ(output.Dropouts(), 1);
  EXPECT_EQ(device.Starts.load(), 1);
  // Every sample was heard in order, with silence only at the stall.
  std::vector<float> sound;
  std::size_t silentRuns = 0;
  for (std::size_t k = FirstSound(device.Heard); k <= LastSound(device.Heard); ++k) {
    if (device.Heard[k] != 0.0f) {
      sound.push_back(device.Heard[k]);
    } else if (device.Heard[k - 1] != 0.0f) {
      ++silentRuns;
    }
  }
  EXPECT_EQ(silentRuns, 1u);
  ASSERT_EQ(sound.size(), static_cast<std::size_t>(blocks * kStreamBlockLength));
  for (std::size_t n = 0; n < sound.size(); ++n) {
    ASSERT_EQ(sound[n], Heard(SampleValue(static_cast<int>(n)))) << "sample " << n;
  }
}

TEST(PullPlaybackTest, DeviceUnderflowCountsOnlyWhileTheSoundLasts) {
  FakePullDevice device(kRate, kLatency);
  WaveOutput output(device);
  output.SampleRate = kRate;
  const int count = 1600;
  output.SampleBuffer.assign(count, 1000);
  output.PlaySampleBuffer(count);
  // One report in the middle of the sound, one in the silence after it.
  ASSERT_TRUE(device.Play([&] { return output.CurrentState() == WaveOutput::State::kPlayed; },
                          {.underflowAt = {kLeadIn + count / 2, kLeadIn + count + 80}}));
  output.StopPlayback();
  EXPECT_EQ(output.Dropouts(), 1);
}

// A device that was filled to its latency and is found empty in the middle of the sound ran
// dry, also when it did not say so; while it is first being filled it is empty by nature.
TEST(PullPlaybackTest, DeviceFoundEmptyInTheMiddleCountsOneDropout) {
  FakePullDevice device(kRate, kLatency);
  WaveOutput output(device);
  output.SampleRate = kRate;
  const int count = 1600;
  output.SampleBuffer.assign(count, 1000);
  output.PlaySampleBuffer(count);
  // Empty at the first pull, then twice in a row in the middle (one dropout).
  const std::size_t middle = kLeadIn + count / 2;
  ASSERT_TRUE(device.Play([&] { return output.CurrentState() == WaveOutput::State::kPlayed; },
                          {.emptyAt = {0, middle, middle + 80}}));
  output.StopPlayback();
  EXPECT_EQ(output.Dropouts(), 1);
}

TEST(PullPlaybackTest, StopInTheMiddleAbortsAtOnceAndSilencesTheDevice) {
  FakePullDevice device(kRate, kLatency);
  WaveOutput output(device);
  output.SampleRate = kRate;
  NumberedStream stream{1000};
  output.StartStream(stream.Generator());
  ASSERT_TRUE(device.Play([&] { return device.Heard.size() > kLeadIn + 2000; }));
  output.StopPlayback();
  EXPECT_EQ(output.CurrentState(), WaveOutput::State::kIdle);
  EXPECT_EQ(device.Aborts.load(), 1);
  EXPECT_EQ(device.Finishes.load(), 0);
  EXPECT_EQ(device.Closes.load(), 1);
  EXPECT_LT(stream.made, 1000);
  // The device pulls nothing more.
  const std::size_t heard = device.Heard.size();
  ASSERT_TRUE(device.Play([&] { return true; }));
  EXPECT_EQ(device.Heard.size(), heard);
  EXPECT_EQ(output.Dropouts(), 0);
}

// A device that plays another rate gets the sound resampled, up to its very last samples.
TEST(PullPlaybackTest, ResampledSoundIsHeardToItsEnd) {
  FakePullDevice device(2 * kRate, kLatency);
  WaveOutput output(device);
  output.SampleRate = kRate;
  const int count = 1600;
  output.SampleBuffer.assign(count, 16384);
  output.PlaySampleBuffer(count);
  ASSERT_TRUE(device.Play([&] { return output.CurrentState() == WaveOutput::State::kPlayed; },
                          {.period = 160}));
  output.StopPlayback();

  // The level is 0.5 from a few samples after the start to a few before the end; the edges
  // ring a little, as a band-limited step does.
  const std::vector<float>& heard = device.Heard;
  std::size_t first = heard.size();
  std::size_t last = 0;
  for (std::size_t k = 0; k < heard.size(); ++k) {
    if (heard[k] > 0.25f) {
      first = std::min(first, k);
      last = k;
    }
  }
  ASSERT_LT(first, heard.size());
  EXPECT_NEAR(static_cast<double>(first), 2.0 * kLeadIn, 4.0);
  EXPECT_NEAR(static_cast<double>(last - first + 1), 2.0 * count, 4.0);
  for (std::size_t k = first + 16; k + 16 <= last; ++k) {
    ASSERT_NEAR(heard[k], 0.5f, 0.01f) << "frame " << k;
  }
  EXPECT_EQ(output.Dropouts(), 0);
}

TEST(PullPlaybackTest, DeviceThatDoesNotStartDropsTheSoundInsteadOfHanging) {
  FakePullDevice device(kRate, kLatency);
  device.FailStart = true;
  WaveOutput output(device);
  output.SampleRate = kRate;
  output.SampleBuffer.assign(800, 1000);
  output.PlaySampleBuffer(800);
  ASSERT_TRUE(device.Play([&] { return output.CurrentState() == WaveOutput::State::kPlayed; }));
  EXPECT_TRUE(device.Heard.empty());
  EXPECT_EQ(output.Error(), "refused");
  output.StopPlayback();
  EXPECT_EQ(device.Closes.load(), 1);
}

// A sound server that dies ends the device's stream: the playback ends at once and says so.
TEST(PullPlaybackTest, DeviceThatEndsItsStreamEndsThePlaybackWithAReason) {
  FakePullDevice device(kRate, kLatency);
  WaveOutput output(device);
  output.SampleRate = kRate;
  NumberedStream stream{1000};
  output.StartStream(stream.Generator());
  ASSERT_TRUE(device.Play([&] { return device.Heard.size() > kLeadIn + 2000; }));
  device.Ended = true;
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(device.Play([&] { return output.CurrentState() == WaveOutput::State::kPlayed; }));
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(500));
  EXPECT_NE(output.Error().find("stopped playing"), std::string::npos) << output.Error();
  output.StopPlayback();
  EXPECT_EQ(device.Aborts.load(), 1);
  EXPECT_EQ(device.Closes.load(), 1);
}

TEST(PullPlaybackTest, WaveOutputReportsTheDevicesDropouts) {
  platform::MemoryWaveOutput service;
  WaveOutput output(service);
  EXPECT_EQ(output.Dropouts(), 0);
  service.InjectedDropouts = 3;
  EXPECT_EQ(output.Dropouts(), 3);
}

}  // namespace
}  // namespace tonlark::encoders
