#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/block/handoff.h"
#include "decoder/block/signal_block.h"
#include "decoder/capture/capture_unit.h"
#include "platform/memory_wave_input.h"

namespace tonlark::decoder {
namespace {

template <typename Predicate>
bool WaitUntil(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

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
  // Holds the capture thread in block `first` while `backlog` more blocks arrive behind it,
  // then lets it go and waits until it has nothing left to do.
  void BuildBacklogFrom(int first, int backlog) {
    decoder_.HoldAt(first);
    Push(first);
    ASSERT_TRUE(decoder_.WaitInside(first));
    for (int id = first + 1; id <= first + backlog; ++id) Push(id);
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

TEST_F(CaptureRing, EveryBlockIsDecodedOnceInOrder) {
  for (int id = 0; id < 103; ++id) PushAndSettle(id);
  EXPECT_EQ(decoder_.Seen(), Range(0, 102));
  EXPECT_TRUE(decoder_.AllUniform());
  EXPECT_EQ(device_.LostFrames(), 0u);
}

// Blocks that pile up while one is decoded are decoded in order after it, as long as fewer
// than 50 are waiting; at 50 they all go, and decoding goes on with the next new block.
TEST_F(CaptureRing, SlowConsumerCatchesUpOrDropsTheBacklogAtFiftyBlocks) {
  for (const int backlog : {10, 49, 50, 60}) {
    SCOPED_TRACE(backlog);
    const int start = static_cast<int>(decoder_.Seen().size());
    BuildBacklogFrom(start, backlog);
    PushAndSettle(start + backlog + 1);
    std::vector<int> expected = {start};
    if (backlog < 50) {
      const std::vector<int> rest = Range(start + 1, start + backlog);
      expected.insert(expected.end(), rest.begin(), rest.end());
    }
    expected.push_back(start + backlog + 1);
    const std::vector<int> seen = decoder_.Seen();
    EXPECT_EQ(std::vector<int>(seen.begin() + start, seen.end()), expected);
  }
}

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

  std::thread change([&] { capture_.ChangeInputDevice(1); });
  decoder_.HoldAt(kNoHold);
  change.join();

  // The block being decoded was finished; what had not been taken from the old device went
  // with it.
  const std::vector<int> seen = decoder_.Seen();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 2), Range(0, 1));
  EXPECT_EQ(device_.OpenDevice(), 1);
  EXPECT_TRUE(capture_.CaptureStarted);

  PushAndSettle(4);
  const std::vector<int> decoded = decoder_.Seen();
  EXPECT_EQ(decoded.back(), 4);

  // The trackers went on from where they were: a fresh path fed the same blocks reaches the
  // same DC level.
  SignalBlock reference;
  Dispatcher referenceDispatcher(reference, 99);
  std::string text;
  for (const int id : decoded) {
    reference.BlockSamples.fill(RightOf(id));
    referenceDispatcher.ProcessBlock();
    text += "block " + std::to_string(id) + "\r\n";
  }
  EXPECT_DOUBLE_EQ(block_.InputDcLevel.load(), reference.InputDcLevel.load());

  capture_.CloseCapture();
  EXPECT_EQ(AllText(), text);
}

TEST_F(CaptureRing, FailedOpenProcessesNothingUntilAnotherDeviceIsPicked) {
  capture_.CloseCapture();
  device_.FailNextOpen("device busy");
  capture_.OpenCapture();
  EXPECT_FALSE(capture_.CaptureStarted);
  EXPECT_EQ(capture_.OpenError, "device busy");
  EXPECT_EQ(device_.PushConstant(kBlockLength, 0, RightOf(0)), 0u);
  EXPECT_EQ(device_.LostFrames(), static_cast<std::size_t>(kBlockLength));

  capture_.ChangeInputDevice(0);
  ASSERT_TRUE(capture_.CaptureStarted);
  PushAndSettle(5);
  EXPECT_EQ(decoder_.Seen(), std::vector<int>{5});
}

// A device that stops delivering (its sound server died) is reported at once, looked for
// again by its name, and reported back once it is there; decoding goes on.
TEST_F(CaptureRing, LostDeviceIsReportedReopenedByNameAndReportedBack) {
  PushAndSettle(0);
  device_.Lose("the device stopped recording");
  ASSERT_TRUE(WaitUntil([&] { return !capture_.CaptureStarted; }));
  std::vector<InputNotice> notices = capture_.TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].What, InputNotice::Kind::kLost);
  EXPECT_EQ(notices[0].Device, "First input");
  EXPECT_EQ(notices[0].Reason, "the device stopped recording");

  device_.Restore();
  ASSERT_TRUE(WaitUntil([&] { return capture_.CaptureStarted.load(); }));
  notices = capture_.TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].What, InputNotice::Kind::kRestored);
  EXPECT_EQ(notices[0].Device, "First input");
  EXPECT_EQ(device_.OpenDevice(), 0);
  PushAndSettle(1);
  EXPECT_EQ(decoder_.Seen(), Range(0, 1));
  EXPECT_TRUE(capture_.TakeNotices().empty());
}

// Closing while the lost device is being looked for ends at once.
TEST_F(CaptureRing, CloseWhileLookingForALostDeviceEndsAtOnce) {
  device_.Lose("gone");
  ASSERT_TRUE(WaitUntil([&] { return !capture_.CaptureStarted; }));
  const auto start = std::chrono::steady_clock::now();
  capture_.CloseCapture();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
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
