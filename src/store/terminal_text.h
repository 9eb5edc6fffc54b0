#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::store {

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for ASCII), 0 when there is
// none: an overlong form, a surrogate, a value past U+10FFFF or a cut-off sequence.
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Text from outside (page text, server replies, addresses, names from a file other programs may
// write) as it may go to a terminal: a terminal obeys control characters, so a page could clear
// the screen, retitle the window or write to the clipboard. C0 controls except the tab, DEL and
// the C1 controls (as UTF-8 U+0080..U+009F, and as stray bytes 0x80..0x9F that are no part of a
// UTF-8 sequence, which a terminal in an 8-bit mode obeys) are shown as \xNN; a line break within
// the text becomes a blank, so that one field stays one line. The bidirectional embeddings,
// overrides and isolates (U+202A..U+202E, U+2066..U+2069), which would make the terminal show the
// rest of the line in another order than it is (an address that reads as another), are shown as
// \uNNNN. Everything else, valid UTF-8 or not, is kept as it is.
inline std::string terminalText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto visible = [](std::string& out, unsigned value) {
        out += "\\x";
        out += kHex[(value >> 4) & 0xF];
        out += kHex[value & 0xF];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (c == '\n' || c == '\r') {
                out += ' ';
            } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
                visible(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, at);
        const auto next = [&text, at](std::size_t i) {
            return static_cast<unsigned char>(text[at + i]);
        };
        if (length == 2 && c == 0xC2 && next(1) <= 0x9F) {
            visible(out, next(1)); // U+0080..U+009F
        } else if (length == 3 && c == 0xE2 &&
                   ((next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) ||
                    (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9))) {
            const unsigned code = 0x2000U | ((next(1) & 0x3FU) << 6) | (next(2) & 0x3FU);
            out += "\\u";
            for (const int shift : {12, 8, 4, 0}) {
                out += kHex[(code >> shift) & 0xF];
            }
        } else if (length > 0) {
            out.append(text.substr(at, length));
        } else if (c <= 0x9F) {
            visible(out, c);
        } else {
            out += static_cast<char>(c);
        }
        at += length > 0 ? length : 1;
    }
    return out;
}

} // namespace korvane::store
