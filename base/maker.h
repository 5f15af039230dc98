#pragma once

namespace tonlark {

// The maker's web address: first line of the POCSAG logs and the windows' captions.
inline constexpr char kMakerWebAddress[] = "https://tonlark.example.org";

}  // namespace tonlark
