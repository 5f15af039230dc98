#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/block/signal_block.h"
#include "decoder/block/handoff.h"
#include "decoder/capture/capture_unit.h"
#include "platform/memory_wave_input.h"

namespace tonlark::decoder {
namespace {

using platform::MemoryWaveInput;

// Each test block carries its number in the right channel (scaled, so the trackers have
// something to follow) and a different value in the left channel.
constexpr double kIdScale = 100.0;
constexpr int kNoHold = -1000000;
std::int16_t RightOf(int id) { return static_cast<std::int16_t>(kIdScale * (id + 1)); }
std::int16_t LeftOf(int id) { return static_cast<std::int16_t>(-7 - id); }

// A decoder stand-in that records which blocks it saw and can hold the capture thread
// inside a chosen block until the test lets it go.
class RecordingDecoder : public BlockDecoder {
 public:
  RecordingDecoder(SignalBlock& block, const CaptureUnit*& capture, std::string& text)
      : block_(block), text_(text), capture_(capture) {}

  void ProcessBlock() override {
    const int id = static_cast<int>(block_.BlockSamples[0] / kIdScale) - 1;
    std::unique_lock lock(mutex_);
    seen_.push_back(id);
    uniform_.push_back(block_.BlockSamples[kBlockLength - 1] == block_.BlockSamples[0]);
    pendingAfterTake_.push_back(capture_->Settings.PendingBlocks.load());
    text_ += "block " + std::to_string(id) + "\r\n";
    if (id == holdAt_) {
      inside_ = id;
      cv_.notify_all();
      cv_.wait(lock, [&] { return holdAt_ != id; });
      inside_ = kNoHold;
    }
  }

  void HoldAt(int id) {
    std::lock_guard lock(mutex_);
    holdAt_ = id;
    cv_.notify_all();
  }
  // Waits until the capture thread is held inside block `id`.
  bool WaitInside(int id) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return inside_ == id; });
  }
  std::vector<int> Seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<int> PendingAfterTake() const {
    std::lock_guard lock(mutex_);
    return pendingAfterTake_;
  }
  bool AllUniform() const {
    std::lock_guard lock(mutex_);
    for (bool u : uniform_) {
      if (!u) return false;
    }
    return true;
  }

 private:
  SignalBlock& block_;
  std::string& text_;
  const CaptureUnit*& capture_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> seen_;
  std::vector<bool> uniform_;
  std::vector<int> pendingAfterTake_;
  int holdAt_ = kNoHold;
  int inside_ = kNoHold;
};

class CaptureRing : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_.Attach(&decoder_, nullptr, nullptr);
    block_.PocsagEnabled = true;
    captureView_ = &capture_;
    capture_.ListInputDevices();
    capture_.OpenCapture();
    ASSERT_TRUE(capture_.CaptureStarted);
  }
  void TearDown() override {
    decoder_.HoldAt(kNoHold);
    capture_.CloseCapture();
  }

  void Push(int id) {
    ASSERT_EQ(device_.PushConstant(kBlockLength, LeftOf(id), RightOf(id)),
              static_cast<std::size_t>(kBlockLength));
  }
  void PushAndSettle(int id) {
    Push(id);
    ASSERT_TRUE(device_.WaitForIdleConsumer());
  }
  // Holds the capture thread in block 0 while `backlog` more buffers finish behind it, then
  // lets it go and waits until it has nothing left to do.
  void BuildBacklog(int backlog) {
    decoder_.HoldAt(0);
    Push(0);
    ASSERT_TRUE(decoder_.WaitInside(0));
    for (int id = 1; id <= backlog; ++id) Push(id);
    decoder_.HoldAt(kNoHold);
    ASSERT_TRUE(device_.WaitForIdleConsumer());
  }

  static std::vector<int> Range(int from, int to) {
    std::vector<int> ids;
    for (int id = from; id <= to; ++id) ids.push_back(id);
    return ids;
  }

  // Everything the reader side can take from the hand-off, after capture has stopped.
  std::string AllText() {
    std::string text = handoff_.Take();
    text += handoff_.TakeRemainder(decodedText_);
    return text;
  }

  MemoryWaveInput device_{{"First input", "Second input"}};
  SignalBlock block_;
  Dispatcher dispatcher_{block_, 11};
  const CaptureUnit* captureView_ = nullptr;
  // What the decoder writes, handed over per block as the engine hands over its text.
  std::string decodedText_;
  OutputHandoff handoff_;
  RecordingDecoder decoder_{block_, captureView_, decodedText_};
  CaptureUnit capture_{device_, block_, [this] {
    dispatcher_.ProcessBlock();
    handoff_.Publish(decodedText_);
  }};
};

TEST_F(CaptureRing, EachWakeUpHandsBackOneBufferAndProcessesItsBlock) {
  for (int id = 0; id < 3; ++id) {
    PushAndSettle(id);
    EXPECT_EQ(capture_.RequeueIndex.load(), id + 1);
    EXPECT_EQ(capture_.WriteIndex.load(), id + 1);
    EXPECT_EQ(capture_.ReadIndex.load(), id + 1);
  }
  EXPECT_EQ(decoder_.Seen(), Range(0, 2));
  EXPECT_EQ(decoder_.PendingAfterTake(), (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(decoder_.AllUniform());
  // All 100 buffers are back in the device's queue.
  EXPECT_EQ(device_.QueuedBuffers(), static_cast<std::size_t>(kRingCount));
  EXPECT_EQ(device_.LostFrames(), 0u);
}

TEST_F(CaptureRing, RingPositionsWrapAfterOneHundredBuffers) {
  for (int id = 0; id < kRingCount + 3; ++id) PushAndSettle(id);
  EXPECT_EQ(decoder_.Seen(), Range(0, kRingCount + 2));
  EXPECT_EQ(capture_.ReadIndex.load(), 3);
  EXPECT_EQ(capture_.WriteIndex.load(), 3);
}

struct BacklogCase {
  int backlog;           // buffers finished while block 0 was being decoded
  int decodedAtWake;     // blocks decoded at the wake-up that finds the backlog
  int firstAfterTheGap;  // first block decoded after block 0
};

class CaptureBacklog : public CaptureRing, public ::testing::WithParamInterface<BacklogCase> {};

TEST_P(CaptureBacklog, SlowConsumerProcessesInOrderOrDropsWhenHalfTheRingPiledUp) {
  const BacklogCase c = GetParam();
  BuildBacklog(c.backlog);
  // Five buffers come back per wake-up, whatever the backlog.
  EXPECT_EQ(capture_.WriteIndex.load(), 1 + kMaxRequeuePerWake);
  EXPECT_EQ(capture_.ReadIndex.load(), 1 + kMaxRequeuePerWake);
  EXPECT_EQ(capture_.Settings.PendingBlocks.load(), 0);
  EXPECT_EQ(decoder_.Seen().size(), static_cast<std::size_t>(1 + c.decodedAtWake));

  // The device keeps delivering; every further wake-up hands back five more.
  const int last = c.backlog + 20;
  for (int id = c.backlog + 1; id <= last; ++id) PushAndSettle(id);

  std::vector<int> expected = {0};
  const std::vector<int> rest = Range(c.firstAfterTheGap, last);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(decoder_.Seen(), expected);
  EXPECT_TRUE(decoder_.AllUniform());
  EXPECT_EQ(device_.LostFrames(), 0u);
}

// Below 50 found buffers nothing is dropped. At 50 or more the five handed back in that
// pass are skipped, and the next passes keep skipping until fewer than 50 are found:
// 60 found -> 55 left (+1 new = 56, skip) -> 51 (+1 = 52, skip) -> 47 (+1 = 48, decode 16..).
INSTANTIATE_TEST_SUITE_P(Backlogs, CaptureBacklog,
                         ::testing::Values(BacklogCase{10, 5, 1}, BacklogCase{49, 5, 1},
                                           BacklogCase{50, 0, 6}, BacklogCase{60, 0, 16}),
                         [](const ::testing::TestParamInfo<BacklogCase>& info) {
                           return "Backlog" + std::to_string(info.param.backlog);
                         });

TEST_F(CaptureRing, OnlyTheRightChannelIsDecoded) {
  struct Case {
    std::int16_t left;
    std::int16_t right;
  };
  for (const Case c : {Case{12000, 0}, Case{0, -3000}, Case{-500, 700}}) {
    std::vector<std::int16_t> frames;
    for (int i = 0; i < kBlockLength; ++i) {
      frames.push_back(c.left);
      frames.push_back(static_cast<std::int16_t>(c.right + (i % 2)));
    }
    ASSERT_EQ(device_.PushFrames(frames), static_cast<std::size_t>(kBlockLength));
    ASSERT_TRUE(device_.WaitForIdleConsumer());
    for (int i = 0; i < kBlockLength; ++i) {
      ASSERT_EQ(block_.BlockSamples[i], c.right + (i % 2)) << "left " << c.left << " at " << i;
    }
  }
}

TEST_F(CaptureRing, DeviceChangeFinishesPendingBlocksAndCarriesStateOver) {
  // Block 1 is being decoded with blocks 2 and 3 pending when the user picks device 1.
  decoder_.HoldAt(0);
  Push(0);
  ASSERT_TRUE(decoder_.WaitInside(0));
  for (int id = 1; id <= 3; ++id) Push(id);
  decoder_.HoldAt(1);
  ASSERT_TRUE(decoder_.WaitInside(1));
  EXPECT_EQ(capture_.Settings.PendingBlocks.load(), 2);

  std::thread change([&] { capture_.ChangeInputDevice(1); });
  while (capture_.CaptureThreadRunning.load()) std::this_thread::yield();
  decoder_.HoldAt(kNoHold);
  change.join();

  EXPECT_EQ(decoder_.Seen(), Range(0, 3));
  EXPECT_EQ(device_.OpenDevice(), 1);
  EXPECT_TRUE(capture_.CaptureStarted);
  EXPECT_EQ(capture_.RequeueIndex.load(), 0);
  EXPECT_EQ(capture_.WriteIndex.load(), 0);
  EXPECT_EQ(capture_.ReadIndex.load(), 0);
  EXPECT_EQ(capture_.Settings.PendingBlocks.load(), 0);

  PushAndSettle(4);
  EXPECT_EQ(decoder_.Seen(), Range(0, 4));

  // The trackers went on from where they were: a fresh path fed the same five blocks
  // reaches the same DC level.
  SignalBlock reference;
  Dispatcher referenceDispatcher(reference, 99);
  for (int id = 0; id <= 4; ++id) {
    reference.BlockSamples.fill(RightOf(id));
    referenceDispatcher.ProcessBlock();
  }
  EXPECT_DOUBLE_EQ(block_.InputDcLevel.load(), reference.InputDcLevel.load());

  capture_.CloseCapture();
  EXPECT_EQ(AllText(), "block 0\r\nblock 1\r\nblock 2\r\nblock 3\r\nblock 4\r\n");
}

TEST_F(CaptureRing, FailedOpenProcessesNothingUntilAnotherDeviceIsPicked) {
  capture_.CloseCapture();
  device_.FailNextOpen("device busy");
  capture_.OpenCapture();
  EXPECT_FALSE(capture_.CaptureStarted);
  EXPECT_EQ(capture_.OpenError, "device busy");
  EXPECT_EQ(device_.PushConstant(kBlockLength, 0, RightOf(0)), 0u);

  capture_.ChangeInputDevice(0);
  ASSERT_TRUE(capture_.CaptureStarted);
  PushAndSettle(5);
  EXPECT_EQ(decoder_.Seen(), std::vector<int>{5});
}

TEST(CaptureDevices, ListKeepsTwentyNamesOfAtMostThirtyTwoCharacters) {
  std::vector<std::string> names;
  for (int i = 0; i < 25; ++i) names.push_back("Input " + std::to_string(i));
  names[0] = std::string(40, 'x');
  names[1] = std::string("Line in\0garbage", 15);
  MemoryWaveInput device(names);
  SignalBlock block;
  CaptureUnit capture(device, block, [] {});
  capture.ListInputDevices();
  EXPECT_EQ(capture.Settings.InputDeviceCount, kMaxInputDevices);
  EXPECT_EQ(capture.InputDeviceNames[0], std::string(32, 'x'));
  EXPECT_EQ(capture.InputDeviceNames[1], "Line in");
  EXPECT_EQ(capture.InputDeviceNames[19], "Input 19");
}

TEST(CaptureDevices, NoInputDeviceMeansCaptureNeverStarts) {
  MemoryWaveInput device(std::vector<std::string>{});
  SignalBlock block;
  int processed = 0;
  CaptureUnit capture(device, block, [&] { ++processed; });
  capture.ListInputDevices();
  EXPECT_EQ(capture.Settings.InputDeviceCount, 0);
  capture.OpenCapture();
  EXPECT_FALSE(capture.CaptureStarted);
  EXPECT_FALSE(capture.OpenError.empty());
  capture.CloseCapture();
  EXPECT_EQ(processed, 0);
}

}  // namespace
}  // namespace tonlark::decoder
