#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Tonlark: decode and encode POCSAG, FMS and five-tone signalling"};
  app.require_subcommand(1);
  tonlark::cli::AddDecodeCommand(app);
  tonlark::cli::AddDevicesCommand(app);
  tonlark::cli::AddEncodeCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "tonlark-cli: %s\n", e.what());
    return 2;
  }
  return tonlark::cli::CommandExitCode();
}
