#include "last_pass_file.h"

#include "store/text.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace korvane::store {

namespace {

constexpr std::string_view kSection = "LASTPASS";
constexpr std::string_view kKey = "END";

} // namespace

LastPassFile::LastPassFile(const std::filesystem::path& folder) : m_file(folder / kFileName) {}

std::optional<LastPassFile::TimePoint> LastPassFile::read() const {
    const std::string text = m_file.read(kSection, kKey);
    const std::string_view value = trimBlanks(text);
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // A hand-edited or damaged record counts as none: the program then starts as it did before
    // any record was kept, rather than on a guess.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        seconds < 0) {
        return std::nullopt;
    }
    return TimePoint(std::chrono::seconds(seconds));
}

Result LastPassFile::write(TimePoint passEnded) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(passEnded.time_since_epoch()).count();
    return m_file.replaceWith(kSection, {{std::string(kKey), std::to_string(seconds)}});
}

} // namespace korvane::store
