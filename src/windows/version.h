#pragma once

#include "korvane_version.h"

namespace korvane::windows {

// The program's own version, as the update check compares it and the About window shows it.
inline constexpr const char* kProgramVersion = korvane::kVersion;

} // namespace korvane::windows
