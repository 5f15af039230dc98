#pragma once

// Test helpers for running the built tonlark-cli as a user would: a temporary folder, the
// tool run through the shell with its exit status and both outputs captured, and a whole
// file read into a string. Needs TONLARK_CLI_PATH, the path of the built tool.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tonlark::testing {

// A fresh temporary folder; it goes, with everything in it, when the object does.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/tonlark_test_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    std::error_code failure;
    if (!path_.empty()) std::filesystem::remove_all(path_, failure);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names of what the folder holds, in the order the system lists them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::string path_;
};

// The whole content of the file at `path`; empty if it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CliOptions {
  std::string workingDir = {};  // where the tool runs; empty: the caller's folder
  std::string stdinPath = {};   // what the tool reads as standard input; empty: the caller's
  std::string env = {};         // shell assignments put before the command, e.g. "LC_ALL=C"
  // Shell words the tool is started through, e.g. "timeout 20" or "prlimit --fsize=1024 --";
  // they follow the assignments.
  std::string launcher = {};
};

struct CliRun {
  int exitCode = -1;  // -1 when the tool did not end by exiting
  std::string out;
  std::string err;
};

// Runs the built tonlark-cli with `args` (shell words). Both outputs are captured in a
// folder of their own, so nothing is left in the working folder.
inline CliRun RunCli(const std::string& args, const CliOptions& options = {}) {
  const TempDir capture;
  const std::string out = capture.File("stdout.txt");
  const std::string err = capture.File("stderr.txt");
  std::string command;
  if (!options.workingDir.empty()) command += "cd '" + options.workingDir + "' && ";
  if (!options.env.empty()) command += options.env + " ";
  if (!options.launcher.empty()) command += options.launcher + " ";
  command += std::string("'") + TONLARK_CLI_PATH + "' " + args;
  if (!options.stdinPath.empty()) command += " <'" + options.stdinPath + "'";
  command += " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

}  // namespace tonlark::testing
