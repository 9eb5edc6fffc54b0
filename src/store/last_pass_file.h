#pragma once

#include "store/failure.h"
#include "store/profile_file.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvane::store {

// When the last pass that checked every site ended, by the wall clock, so that a program started
// again (or a machine woken) knows how long ago that was. The window and `--scan` both write it;
// a pass that stopped early leaves it alone.
class LastPassFile {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static constexpr std::string_view kFileName = "lastpass.ini";

    explicit LastPassFile(const std::filesystem::path& folder);

    // Nothing when no pass has been recorded, or when the record cannot be read as a time.
    std::optional<TimePoint> read() const;
    // Seconds since 1970-01-01 UTC, in one atomic rewrite under the file's lock.
    Result write(TimePoint passEnded);

private:
    ProfileFile m_file;
};

} // namespace korvane::store
