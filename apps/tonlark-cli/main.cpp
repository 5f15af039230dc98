#include <CLI/CLI.hpp>
#include <csignal>
#include <string>

#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/last_resort.h"
#include "apps/tonlark-cli/standard_output.h"
#include "apps/tonlark-cli/terminal_text.h"

int main(int argc, char** argv) {
  // A write past the file-size limit is then a failed write the tool reports, not a death
  // that leaves a half-written file behind without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  return tonlark::cli::ExitStatusOf([&] {
    CLI::App app{"Tonlark: decode and encode POCSAG, FMS and five-tone signalling"};
    app.set_version_flag("--version", std::string("tonlark-cli ") + TONLARK_VERSION,
                         "Print the version and exit");
    app.require_subcommand(1);
    tonlark::cli::AddDecodeCommand(app);
    tonlark::cli::AddDevicesCommand(app);
    tonlark::cli::AddEncodeCommand(app);
    tonlark::cli::AddMonitorCommand(app);
    tonlark::cli::AddHistoryCommand(app);
    int status = 0;
    try {
      app.parse(argc, argv);
      status = tonlark::cli::CommandExitCode();
    } catch (const CLI::CallForHelp& e) {
      status = app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
      status = app.exit(e);
    } catch (const CLI::CallForVersion& e) {
      status = app.exit(e);
    } catch (const CLI::ParseError& e) {
      tonlark::cli::ReportLine(e.what());
      return 2;
    }
    // Whatever went to stdout without a check of its own (help, version): a failure that
    // the command has not reported yet still ends the run with 2.
    if (status != 2) {
      if (const int error = tonlark::cli::StandardOutputError(); error != 0) {
        return tonlark::cli::ReportStandardOutputError(error);
      }
    }
    return status;
  });
}
