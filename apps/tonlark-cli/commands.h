#pragma once

namespace CLI {
class App;
}

namespace tonlark::cli {

// Exit status of the subcommand that ran: 0 success, 1 decoded but a log could not be
// written, 2 bad input or a failure that stopped the run (one error line on stderr each).
int& CommandExitCode();

void AddDecodeCommand(CLI::App& app);
void AddDevicesCommand(CLI::App& app);
void AddEncodeCommand(CLI::App& app);
void AddMonitorCommand(CLI::App& app);
void AddHistoryCommand(CLI::App& app);

}  // namespace tonlark::cli
