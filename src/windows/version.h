#pragma once

namespace korvane::windows {

// The program's own version, as the update check compares it and the About window shows it.
inline constexpr char kProgramVersion[] = "3.00";

} // namespace korvane::windows
