#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder/block/handoff.h"
#include "decoder/block/signal_block.h"

namespace tonlark::decoder {
namespace {

class RecordingDecoder : public BlockDecoder {
 public:
  RecordingDecoder(std::string& out, std::string text) : out_(out), text_(std::move(text)) {}
  void ProcessBlock() override { out_ += text_; }

 private:
  std::string& out_;
  std::string text_;
};

// A text accumulator and its hand-off, as the engine keeps them.
struct TextAndHandoff {
  std::string OutputText;
  OutputHandoff Output;
};

void FillBlock(SignalBlock& block, double value) { block.BlockSamples.fill(value); }

TEST(Trackers, SilenceHoldsThePeakAtTheFloor) {
  SignalBlock block;
  Dispatcher dispatcher(block, 1);
  for (int i = 0; i < 20; ++i) {
    FillBlock(block, 0);
    dispatcher.ProcessBlock();
  }
  EXPECT_EQ(block.InputDcLevel.load(), 0.0);
  EXPECT_EQ(block.InputPeakLevel.load(), 1.0);
  EXPECT_EQ(block.InputDcOffset.load(), 0.0);
  EXPECT_EQ(block.ClipHold.load(), 0.0);
}

TEST(Trackers, ClipThresholds) {
  struct Case {
    double sample;
    bool alwaysClips;
  };
  for (const Case c : {Case{30001, true}, {-30001, true}, {29999, false}, {-29999, false}}) {
    SignalBlock block;
    Dispatcher dispatcher(block, 7);
    for (int trial = 0; trial < 50; ++trial) {
      block.BlockSamples.fill(0);
      block.BlockSamples[1023] = c.sample;
      block.ClipHold.store(0.0);
      dispatcher.ProcessBlock();
      EXPECT_EQ(block.ClipHold.load() == 2.0, c.alwaysClips) << c.sample;
    }
  }
}

TEST(Trackers, ExactlyThirtyThousandClipsAboutHalfTheTime) {
  SignalBlock block;
  Dispatcher dispatcher(block, 3);
  int clipped = 0;
  for (int trial = 0; trial < 400; ++trial) {
    block.BlockSamples.fill(0);
    block.BlockSamples[1023] = 30000;
    block.ClipHold.store(0.0);
    dispatcher.ProcessBlock();
    clipped += block.ClipHold.load() == 2.0;
  }
  EXPECT_GT(clipped, 140);
  EXPECT_LT(clipped, 260);
}

TEST(Trackers, ConstantInputRisesWithTimeConstantTenThousand) {
  SignalBlock block;
  Dispatcher dispatcher(block, 5);
  // Ten blocks are 10240 samples: compare with the exact recursion at that border.
  for (int b = 0; b < 10; ++b) {
    FillBlock(block, 1000);
    dispatcher.ProcessBlock();
  }
  const double expected = 1000 * (1 - std::pow(0.9999, 10240));
  EXPECT_NEAR(block.InputDcLevel.load(), expected, expected * 1e-9);
  EXPECT_NEAR(1000 * (1 - std::pow(0.9999, 10000)) / 1000, 0.632, 0.005);
  // The AC peak falls with |1000 - dc| and ends on the floor once they meet.
  EXPECT_NEAR(block.InputPeakLevel.load(), std::fabs(1000 - expected), 1.0);
  for (int b = 0; b < 200; ++b) {
    FillBlock(block, 1000);
    dispatcher.ProcessBlock();
  }
  EXPECT_EQ(block.InputPeakLevel.load(), 1.0);
}

TEST(Dispatcher, CallsEnabledDecodersInTheFixedOrder) {
  SignalBlock block;
  Dispatcher dispatcher(block, 1);
  std::string calls;
  RecordingDecoder pocsag(calls, "P"), fms(calls, "F"), tone(calls, "Z");
  dispatcher.Attach(&pocsag, &fms, &tone);
  dispatcher.ProcessBlock();
  EXPECT_EQ(calls, "");
  block.ZveiEnabled = true;
  block.PocsagEnabled = true;
  dispatcher.ProcessBlock();
  block.FmsEnabled = true;
  dispatcher.ProcessBlock();
  EXPECT_EQ(calls, "PZPFZ");
}

TEST(Handoff, SeveralPollsBetweenBlocksAndSeveralBlocksBetweenPolls) {
  TextAndHandoff block;
  block.OutputText = "a";
  block.Output.Publish(block.OutputText);
  EXPECT_EQ(block.Output.Take(), "a");
  EXPECT_EQ(block.Output.Take(), "");
  EXPECT_EQ(block.Output.Take(), "");
  block.OutputText += "b";
  block.Output.Publish(block.OutputText);
  block.OutputText += "c";
  block.Output.Publish(block.OutputText);
  block.Output.Publish(block.OutputText);
  EXPECT_EQ(block.Output.Take(), "bc");
  block.OutputText += "d";
  EXPECT_EQ(block.Output.TakeRemainder(block.OutputText), "d");
}

TEST(Handoff, StressEveryLineExactlyOnceInOrder) {
  TextAndHandoff block;
  constexpr int kBlocks = 20000;
  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::mt19937 random(11);
    while (!done.load()) {
      received += block.Output.Take();
      if (random() % 3 == 0) std::this_thread::yield();
    }
  });
  std::string expected;
  for (int n = 0; n < kBlocks; ++n) {
    const std::string line = std::to_string(n) + "\r\n";
    if (n % 3 != 1) {  // some blocks produce no text
      block.OutputText += line;
      expected += line;
    }
    block.Output.Publish(block.OutputText);
  }
  done = true;
  reader.join();
  received += block.Output.Take();
  received += block.Output.TakeRemainder(block.OutputText);
  EXPECT_EQ(received, expected);
}

TEST(ValueHandoff, StressEveryValueExactlyOnceInOrder) {
  ValueHandoff<int> handoff;
  constexpr int kBlocks = 20000;
  std::vector<int> received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      for (const int value : handoff.Take()) received.push_back(value);
      std::this_thread::yield();
    }
  });
  std::vector<int> expected;
  std::vector<int> fresh;
  for (int n = 0; n < kBlocks; ++n) {
    for (int k = 0; k < n % 3; ++k) {  // some blocks produce nothing, some several values
      fresh.push_back(n * 3 + k);
      expected.push_back(n * 3 + k);
    }
    handoff.Publish(fresh);
    EXPECT_TRUE(fresh.empty());
  }
  done = true;
  reader.join();
  for (const int value : handoff.Take()) received.push_back(value);
  EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace tonlark::decoder
