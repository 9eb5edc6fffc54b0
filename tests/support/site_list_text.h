#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvane::test {

// sites.ini as the program writes it: "[URL]", the count, then the raw record values given, under
// keys 1 to n, each line ending in CRLF.
inline std::string sitesFile(const std::vector<std::string>& values) {
    std::string text = "[URL]\r\nURLCount=" + std::to_string(values.size()) + "\r\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += "URL " + std::to_string(i + 1) + "=" + values[i] + "\r\n";
    }
    return text;
}

} // namespace korvane::test
