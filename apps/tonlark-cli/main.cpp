#include <CLI/CLI.hpp>
#include <csignal>
#include <string>

#include "apps/tonlark-cli/commands.h"
#include "apps/tonlark-cli/last_resort.h"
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
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
      return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
      return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
      return app.exit(e);
    } catch (const CLI::ParseError& e) {
      tonlark::cli::ReportLine(e.what());
      return 2;
    }
    return tonlark::cli::CommandExitCode();
  });
}
