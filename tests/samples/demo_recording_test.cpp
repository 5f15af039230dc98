// The bundled recording samples/demo.wav, decoded by tonlark-cli as ./run.sh does: every
// call that scripts/make-demo put into it must come out.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/cli_runner.h"

namespace {

using tonlark::testing::CliRun;
using tonlark::testing::RunCli;

std::string Decode(const std::string& args) {
  const char* source = std::getenv("TONLARK_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  if (!source) return "";
  const CliRun run =
      RunCli(std::string("decode '") + source + "/samples/demo.wav' --clock file " + args);
  EXPECT_EQ(run.exitCode, 0) << args << ": " << run.err;
  return run.out;
}

TEST(DemoRecording, EveryCallIsDecoded) {
  const std::string text = Decode("");
  const char* expected[] = {
      // POCSAG at 1200 bit/s: alpha, numeric, tone only. Both alpha texts end where the end
      // character is cut short, so no <EOT> follows them.
      "0012345:\t0\tAlphaNum:\tTestnachricht: Einsatz Hauptstrasse 12, Rauchentwicklung im "
      "Keller, Anfahrt ueber die Nordseite, Hydrant vor Hausnummer 10, Einsatzleitung am Tor 2, "
      "zweiter Abmarsch folgt\n",
      "0012350:\t1\tNumerisch:\t0171-2345678   \n",
      "0012351:\t2\tBeep \n",
      // POCSAG at 512 bit/s.
      "1234567:\t3\tAlphaNum:\tProbealarm mit 512 bit/s: Bitte Empfang bestaetigen.",
      "Ende der Durchsage.\n",
      // FMS: the status telegram and the one with a text.
      "\tFeuerwehr\tNord-Westf\t21\t1A2B\t5\t0\tF>L\tIII\t\t",
      "Lage unklar, Nachforderung folgt",
      "ZVEI: 12345",
  };
  for (const char* line : expected) {
    std::string wanted = line;
    EXPECT_NE(text.find(wanted), std::string::npos) << "missing: " << wanted << "\nin:\n" << text;
  }
  // Both FMS telegrams carry the same status block.
  std::size_t count = 0;
  for (std::size_t at = text.find("\tFeuerwehr\t"); at != std::string::npos;
       at = text.find("\tFeuerwehr\t", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << text;
  EXPECT_NE(Decode("--zvei --table ccir").find("CCIR: 67890"), std::string::npos);
}

}  // namespace
