#include "base/program_folder.h"

#include <system_error>

namespace tonlark {

std::filesystem::path ProgramFolder() {
  std::error_code failure;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
  return failure ? std::filesystem::path() : program.parent_path();
}

}  // namespace tonlark
