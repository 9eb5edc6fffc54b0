#pragma once

#include <string_view>

namespace korvane::store {

// Blanks and tabs at either end of a stored field carry no meaning: they are dropped on reading.
constexpr std::string_view trimBlanks(std::string_view text) {
    constexpr auto isBlank = [](char c) {
        return c == ' ' || c == '\t';
    };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace korvane::store
