/*
 * Exercises the monitor's own steps on a decoded call: rules and filters decide whether it passes,
 * the name book finds a name for its code, the deduplicator merges copies, and the JSON for
 * delivery is written. Each step is tested alone on calls made by two small helpers. The
 * deduplicator takes its time from the calls and from the argument of Release, so its windows are
 * tested with made-up times and no waiting.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "monitor/call.h"
#include "monitor/dedup.h"
#include "monitor/filters.h"
#include "monitor/names.h"
#include "tests/support/cli_runner.h"

namespace tonlark::monitor {
namespace {

// Code, function and text normally decide whether two calls are the same, while label and time say
// who heard the call and when. Format is the key under which the filter looks up its lists.
MonitorCall Pocsag(const std::string& code, int function, const std::string& text = "",
                   const std::string& label = "a", double at = 1000.0) {
  MonitorCall call;
  call.Kind = "pocsag_call";
  call.Format = "pocsag";
  call.Code = code;
  call.Function = function;
  call.Text = text;
  call.Label = label;
  call.At = at;
  call.EventJson = "{\"kind\":\"pocsag_call\"}";
  return call;
}

// The status travels in Function, the field that holds the function of a pager call.
MonitorCall Fms(const std::string& code, int status) {
  MonitorCall call = Pocsag(code, status);
  call.Kind = "fms_status";
  call.Format = "fms";
  return call;
}

TEST(CodeRules, MatchCodesRangesFunctionsAndText) {
  struct Case {
    std::string rule;
    MonitorCall call;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"1234567", Pocsag("1234567", 0), true},
      {"1234567", Pocsag("1234568", 0), false},
      {"0000000-0000999", Pocsag("0000999", 3), true},
      {"0000000-0000999", Pocsag("0001000", 3), false},
      // Decimal codes compare by value whatever their zeros.
      {"100-200", Pocsag("0000150", 0), true},
      {"100-200", Pocsag("0002000", 0), false},
      {"1234567:2", Pocsag("1234567", 2), true},
      {"1234567:2", Pocsag("1234567", 3), false},
      {"function:1", Pocsag("0000042", 1), true},
      {"function:1", Pocsag("0000042", 0), false},
      {"re:^Probe", Pocsag("0000042", 0, "Probealarm"), true},
      {"re:^Probe", Pocsag("0000042", 0, "Brand Probe"), false},
      // FMS codes are hexadecimal, in either case.
      {"68211a2b", Fms("68211A2B", 5), true},
      {"68210000-6821FFFF", Fms("68211A2B", 5), true},
      {"68220000-6822FFFF", Fms("68211A2B", 5), false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto rule = ParseCodeRule(c.rule, error);
    ASSERT_TRUE(rule) << c.rule << ": " << error;
    EXPECT_EQ(rule->Matches(c.call), c.matches) << c.rule << " on " << c.call.Code;
  }
  // In order: an empty rule, a range without an end, no code at all, a function beyond 3, a broken
  // expression and a range that runs backwards. Each must also leave a message.
  for (const std::string bad : {"", "12-", "x y", "5:12", "re:[", "300-200"}) {
    std::string error;
    EXPECT_FALSE(ParseCodeRule(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(CallFilter, DenyComesFirstAndAnEmptyAllowListTakesAll) {
  auto rules = [](std::vector<std::string> entries) {
    std::vector<CodeRule> out;
    std::string error;
    for (const auto& e : entries) out.push_back(*ParseCodeRule(e, error));
    return out;
  };
  FilterConfig config;
  // The expression is found anywhere in the text, so Probealarm is denied although its code
  // 1000000 lies in the allowed range.
  config.Deny["pocsag"] = rules({"0000000-0000999", "re:Probe"});
  config.Allow["pocsag"] = rules({"0000000-1999999"});
  config.Allow["fms"] = {};
  const CallFilter filter(config);
  EXPECT_FALSE(filter.Passes(Pocsag("0000500", 0)));                // denied, although allowed
  EXPECT_FALSE(filter.Passes(Pocsag("1000000", 0, "Probealarm")));  // denied by text
  EXPECT_TRUE(filter.Passes(Pocsag("1000000", 0, "Brand")));
  EXPECT_FALSE(filter.Passes(Pocsag("2000000", 0)));  // not in the allow list
  EXPECT_TRUE(filter.Passes(Fms("68211A2B", 5)));     // empty list: all
}

TEST(NameBook, ReadsEveryFormOfTheThreeFiles) {
  const testing::TempDir dir;
  // Each temporary stream is closed at the end of its statement, so the file is complete before
  // Load reads it.
  std::ofstream(dir.File("p.csv")) << "address,function,name\n"
                                      "# comment\n"
                                      "1234567,,Wache Nord\n"
                                      "1234567,c,\"Nord, Vollalarm\"\n"
                                      "42,1,Kleinalarm\n";
  // The second form splits the code into four fields and pads the last: 6, 8, 22 and 1 make
  // 68220001.
  std::ofstream(dir.File("f.csv")) << "68211A2B,LF 1\n6,8,22,1,\"RTW \xC3\xBC\"\n";
  std::ofstream(dir.File("z.csv")) << "12345,Sirene\n";
  NameBook names;
  ASSERT_EQ(names.Load({dir.File("p.csv"), dir.File("f.csv"), dir.File("z.csv")}), "");
  EXPECT_EQ(names.NameOf(Pocsag("1234567", 0)), "Wache Nord");       // any function
  EXPECT_EQ(names.NameOf(Pocsag("1234567", 2)), "Nord, Vollalarm");  // c = function 2
  EXPECT_EQ(names.NameOf(Pocsag("0000042", 1)), "Kleinalarm");
  EXPECT_EQ(names.NameOf(Pocsag("0000042", 0)), "");  // unknown stays unnamed
  EXPECT_EQ(names.NameOf(Fms("68211A2B", 3)), "LF 1");
  EXPECT_EQ(names.NameOf(Fms("68220001", 3)), "RTW \xFC");  // Windows-1252 inside
  MonitorCall tone = Pocsag("12345", 0);
  tone.Kind = "five_tone";
  tone.Format = "zvei";
  // A tone call has no function, so the lookup must work with an empty one.
  tone.Function.reset();
  EXPECT_EQ(names.NameOf(tone), "Sirene");
}

TEST(NameBook, ABadLineIsReportedAndTheOldNamesStay) {
  const testing::TempDir dir;
  std::ofstream(dir.File("p.csv")) << "1234567,,Wache Nord\n";
  NameBook names;
  ASSERT_EQ(names.Load({dir.File("p.csv"), {}, {}}), "");
  // The limit is 2^21 - 1, the largest address 21 bits hold. The first line is good, yet the
  // failure in the second must reject the whole file.
  std::ofstream(dir.File("p.csv")) << "1234567,,Wache Nord\n99999999,,zu lang\n";
  EXPECT_EQ(names.Load({dir.File("p.csv"), {}, {}}),
            dir.File("p.csv") + " line 2: the address must be a number up to 2097151");
  EXPECT_EQ(names.NameOf(Pocsag("1234567", 0)), "Wache Nord");
}

std::vector<std::string> Labels(const MonitorCall& call) { return call.HeardBy; }

TEST(Deduplicator, DeliversACallOnceWithTheLabelsOfAllWhoHeardIt) {
  DedupConfig config;
  config.MergeLabels = true;
  Deduplicator dedup(config);
  // The first copy, at 100.0, starts the wait and gives Label; the second only adds its label to
  // HeardBy. The call is still held at 100.3 and let go by 100.5.
  dedup.Offer(Pocsag("1234567", 0, "Feuer", "nord", 100.0));
  dedup.Offer(Pocsag("1234567", 0, "Feuer", "sued", 100.2));
  EXPECT_TRUE(dedup.Release(100.3).empty());  // still waiting for copies
  auto out = dedup.Release(100.5);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Label, "nord");
  EXPECT_EQ(Labels(out[0]), (std::vector<std::string>{"nord", "sued"}));
  // A late copy within the window is only counted; after the window the call is new.
  dedup.Offer(Pocsag("1234567", 0, "Feuer", "west", 105.0));
  // This one comes 11 seconds after the first copy and 6 after the late one, and must count as
  // new. The two duplicates are those at 100.2 and 105.0.
  dedup.Offer(Pocsag("1234567", 0, "Feuer", "west", 111.0));
  EXPECT_EQ(dedup.ReleaseAll().size(), 1u);
  EXPECT_EQ(dedup.Duplicates(), 2);
}

TEST(Deduplicator, FunctionAndTextMakeADifferentCallUnlessTextIsNotCompared) {
  for (const bool compareText : {true, false}) {
    DedupConfig config;
    config.CompareText = compareText;
    Deduplicator dedup(config);
    dedup.Offer(Pocsag("1234567", 0, "Feuer", "a", 100.0));
    dedup.Offer(Pocsag("1234567", 0, "Wasser", "a", 101.0));
    dedup.Offer(Pocsag("1234567", 1, "Feuer", "a", 102.0));
    // Without the text, Feuer and Wasser to function 0 are one call, so two remain; function 1
    // stays separate either way.
    EXPECT_EQ(dedup.ReleaseAll().size(), compareText ? 3u : 2u) << compareText;
  }
}

TEST(Deduplicator, GroupsAnExpressAlarmToSeveralAddresses) {
  DedupConfig config;
  config.GroupAddresses = true;
  Deduplicator dedup(config);
  dedup.Offer(Pocsag("0100001", 0, "Brand Schule", "a", 100.0));
  dedup.Offer(Pocsag("0100002", 0, "Brand Schule", "a", 100.3));
  dedup.Offer(Pocsag("0100003", 0, "Brand Schule", "a", 100.6));
  dedup.Offer(Pocsag("0100004", 0, "Brand Schule", "a", 102.0));  // too late to belong
  auto out = dedup.ReleaseAll();
  ASSERT_EQ(out.size(), 2u);
  // The first address stays in Code and is not repeated among the grouped ones.
  EXPECT_EQ(out[0].GroupedCodes, (std::vector<std::string>{"0100002", "0100003"}));
  EXPECT_TRUE(out[1].GroupedCodes.empty());
  // A repeat to one of the grouped addresses is a duplicate.
  dedup.Offer(Pocsag("0100002", 0, "Brand Schule", "b", 104.0));
  // Releasing hands the calls out, but the deduplicator still remembers them, grouped addresses
  // included.
  EXPECT_TRUE(dedup.ReleaseAll().empty());
}

TEST(DeliveredJson, AddsTheMonitorsMembersToTheDecodersObject) {
  MonitorCall call = Pocsag("1234567", 0, "x", "nord");
  call.EventJson = "{\"kind\":\"pocsag_call\",\"address\":1234567}";
  call.Id = "id-1";
  call.Name = "Wache \xFC";
  call.HeardBy = {"nord", "sued"};
  // The new members go in before the closing brace of the decoder's object, whose own members stay
  // in front. Name is Windows-1252 inside, so 0xFC comes out as the UTF-8 pair C3 BC; an empty
  // name gives no member at all.
  EXPECT_EQ(DeliveredJson(call),
            "{\"kind\":\"pocsag_call\",\"address\":1234567,\"id\":\"id-1\",\"label\":\"nord\","
            "\"format\":\"pocsag\",\"code\":\"1234567\",\"name\":\"Wache \xC3\xBC\","
            "\"heard_by\":[\"nord\",\"sued\"]}");
  call.Name.clear();
  EXPECT_EQ(DeliveredJson(call).find("\"name\""), std::string::npos);
}

}  // namespace
}  // namespace tonlark::monitor
