#pragma once

namespace CLI {
class App;
}

namespace tonlark::cli {

// Exit status of the subcommand that ran: 0 success, 2 bad input (one error line on stderr).
int& CommandExitCode();

void AddDecodeCommand(CLI::App& app);
void AddDevicesCommand(CLI::App& app);
void AddEncodeCommand(CLI::App& app);

}  // namespace tonlark::cli
