/*
 * Turns a fetched page's bytes into UTF-8 text. charsetAndMark picks the charset in a fixed order:
 * a byte order mark, then the Content-Type header's charset parameter through charsetParameter and
 * charsetOf, then, only when the page starts like markup, a <meta> that metaCharset finds in its
 * first 4096 bytes. decode sends UTF-8, Windows-1252 and UTF-16 to the decoders written here and
 * every other known charset to iconv. When iconv cannot open the charset it falls back to a guess
 * between UTF-8 and Windows-1252. Bytes a decoder cannot read become U+FFFD rather than ending the
 * text.
 */
#include "page_charset.h"

#include "store/terminal_text.h"
#include "store/text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace korvane::page {

namespace {

// How far into a page a <meta> declaring the charset is looked for.
constexpr std::size_t kMetaReach = 4096;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// What Windows-1252 has at 0x80..0x9F; the five bytes it leaves unassigned stay C1 controls, as
// browsers read them.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Names a page may use for a charset, and the one each stands for (a small part of the labels
// browsers know: the ones the decoders here and glibc's iconv can read).
constexpr std::array<std::pair<std::string_view, std::string_view>, 72> kLabels{{
    {"utf-8", "utf-8"},
    {"utf8", "utf-8"},
    {"unicode-1-1-utf-8", "utf-8"},
    {"x-unicode20utf8", "utf-8"},
    {"windows-1252", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"latin1", "windows-1252"},
    {"l1", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"cp819", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"ascii", "windows-1252"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"utf-16", "utf-16le"},
    {"utf-16le", "utf-16le"},
    {"unicode", "utf-16le"},
    {"ucs-2", "utf-16le"},
    {"csunicode", "utf-16le"},
    {"iso-10646-ucs-2", "utf-16le"},
    {"unicodefeff", "utf-16le"},
    {"utf-16be", "utf-16be"},
    {"unicodefffe", "utf-16be"},
    {"shift_jis", "shift_jis"},
    {"shift-jis", "shift_jis"},
    {"sjis", "shift_jis"},
    {"ms_kanji", "shift_jis"},
    {"ms932", "shift_jis"},
    {"windows-31j", "shift_jis"},
    {"x-sjis", "shift_jis"},
    {"csshiftjis", "shift_jis"},
    {"euc-jp", "euc-jp"},
    {"x-euc-jp", "euc-jp"},
    {"cseucpkdfmtjapanese", "euc-jp"},
    {"iso-2022-jp", "iso-2022-jp"},
    {"csiso2022jp", "iso-2022-jp"},
    {"gbk", "gbk"},
    {"gb2312", "gbk"},
    {"x-gbk", "gbk"},
    {"chinese", "gbk"},
    {"csgb2312", "gbk"},
    {"gb_2312", "gbk"},
    {"gb_2312-80", "gbk"},
    {"cp936", "gbk"},
    {"windows-936", "gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5"},
    {"big5-hkscs", "big5"},
    {"cn-big5", "big5"},
    {"csbig5", "big5"},
    {"x-x-big5", "big5"},
    {"euc-kr", "euc-kr"},
    {"cseuckr", "euc-kr"},
    {"ks_c_5601-1987", "euc-kr"},
    {"ks_c_5601-1989", "euc-kr"},
    {"ksc5601", "euc-kr"},
    {"korean", "euc-kr"},
    {"windows-949", "euc-kr"},
    {"koi8-r", "koi8-r"},
    {"koi8_r", "koi8-r"},
    {"koi8", "koi8-r"},
    {"cskoi8r", "koi8-r"},
    {"koi8-u", "koi8-u"},
    {"koi8-ru", "koi8-u"},
    {"windows-874", "windows-874"},
}};

// The charsets read by glibc's iconv, by the name it knows them by. Browsers read Shift_JIS,
// GBK, Big5 and EUC-KR as Microsoft's supersets of them; so does this.
constexpr std::array<std::pair<std::string_view, const char*>, 9> kIconvNames{{
    {"shift_jis", "CP932"},
    {"euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"gbk", "GB18030"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"euc-kr", "CP949"},
    {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
}};

using store::asciiLower;

// HTML's blanks: space, tab, line feed, carriage return and form feed; vertical tab is not one.
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// False on empty text, so a label such as "iso-8859-" with no number after it matches no family.
bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The charset a label stands for, empty when it is not one known here.
std::string charsetOf(std::string_view label) {
    // Blanks around the label are trimmed and ASCII letters lowered, so " UTF-8 " matches the
    // table's "utf-8"; blanks inside the label stay and make it unknown.
    while (!label.empty() && space(label.front())) {
        label.remove_prefix(1);
    }
    while (!label.empty() && space(label.back())) {
        label.remove_suffix(1);
    }
    std::string name;
    for (const char c : label) {
        name += asciiLower(c);
    }
    // A linear scan of the label table; the first equal entry gives the charset.
    for (const auto& [known, charset] : kLabels) {
        if (name == known) {
            return std::string(charset);
        }
    }
    // The numbered families: ISO-8859-n and Windows-125n, in their usual spellings.
    for (const std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-", "iso8859"}) {
        // rfind(prefix, 0) == 0 tests for a prefix, and the prefixes are tried in order:
        // "iso8859-2" is taken by "iso8859-", while "iso88592" is taken only by the bare
        // "iso8859". Both give the number "2" and the result "iso-8859-2".
        if (name.rfind(prefix, 0) == 0 && digits(std::string_view(name).substr(prefix.size()))) {
            const std::string number = name.substr(prefix.size());
            // As browsers read them: Latin-5 as Windows-1254, Thai as Windows-874.
            if (number == "9") {
                return "windows-1254";
            }
            if (number == "11") {
                return "windows-874";
            }
            if (number == "1") {
                return "windows-1252";
            }
            // Other numbers are not checked against iconv here: "iso-8859-15" comes back as it is,
            // and decode hands that name to iconv.
            return "iso-8859-" + number;
        }
    }
    for (const std::string_view prefix : {"windows-", "cp", "x-cp"}) {
        // For a name without the prefix the substring starts at its end and is empty, which fails
        // the size test. Example: "cp1251" fails "windows-", then "cp" leaves "1251", four digits
        // starting with "125", giving "windows-1251"; "x-cp1250" fails "cp" and matches "x-cp".
        const std::string_view number =
            std::string_view(name).substr(name.rfind(prefix, 0) == 0 ? prefix.size() : name.size());
        if (number.size() == 4 && number.substr(0, 3) == "125" && digits(number)) {
            return "windows-" + std::string(number);
        }
    }
    // Unknown: pageCharacters then guesses between UTF-8 and Windows-1252.
    return {};
}

bool validUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // Plain ASCII, the bulk of most pages, eight bytes at a time.
        if (at + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at, sizeof word);
            // None of the eight bytes has its top bit set, so all are ASCII. Otherwise checking
            // goes on one sequence at a time from the word's first byte, not from the first
            // non-ASCII one.
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        // A length of zero marks a byte that begins no well-formed sequence, which ends the check.
        const std::size_t length = store::utf8SequenceLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string fromUtf8(std::string_view text) {
    // Valid input, the common case, is copied whole without a second pass.
    if (validUtf8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = store::utf8SequenceLength(text, at);
        // Each byte that starts no valid sequence becomes one U+FFFD and reading resumes at the
        // next byte, so two stray bytes give two replacements.
        if (length == 0) {
            out += kReplacement;
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string fromWindows1252(std::string_view text) {
    std::string out;
    // Bytes from 0x80 up take two or three UTF-8 bytes. An eighth more is a guess for mostly-ASCII
    // text, and the string grows beyond it when needed.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else if (byte < 0xA0) {
            // 0x80 to 0x9F are looked up in the table, indexed from 0.
            store::appendUtf8(out, kWindows1252High[byte - 0x80]);
        } else {
            // 0xA0 to 0xFF become the code point of the same number, as in Latin-1: 0xE9 becomes
            // U+00E9.
            store::appendUtf8(out, byte);
        }
    }
    return out;
}

std::string fromUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size());
    // Joins two bytes into one 16-bit unit in the chosen byte order. at + 1 is always in range,
    // since the loop below calls it only while two bytes remain.
    const auto unit = [&text, bigEndian](std::size_t at) -> std::uint32_t {
        const auto first = static_cast<unsigned char>(text[at]);
        const auto second = static_cast<unsigned char>(text[at + 1]);
        return bigEndian ? (first << 8) | second : (second << 8) | first;
    };
    std::size_t at = 0;
    for (; at + 1 < text.size(); at += 2) {
        const std::uint32_t u = unit(at);
        // A high surrogate is combined with a following low one when four bytes remain. Example:
        // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && at + 3 < text.size()) {
            const std::uint32_t next = unit(at + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                store::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                at += 2;
                continue;
            }
        }
        // A surrogate that did not pair, whether high or low, becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDFFF) {
            out += kReplacement;
        } else {
            store::appendUtf8(out, u);
        }
    }
    // The loop stops one byte short of the end when the length is odd.
    if (at < text.size()) {
        out += kReplacement; // an odd byte at the end
    }
    return out;
}

// Through glibc's iconv; a byte sequence the charset does not allow becomes U+FFFD and reading
// goes on after its first byte. Nothing when iconv does not know the charset.
std::optional<std::string> throughIconv(std::string_view text, const char* charset) {
    // One conversion descriptor per call, closed after the loop.
    const iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Twice the input plus 16 is a first guess at the UTF-8 size; E2BIG doubles it.
    std::string out(text.size() * 2 + 16, '\0');
    std::size_t written = 0;
    char* in = const_cast<char*>(text.data()); // iconv's signature; it only reads the input
    std::size_t inLeft = text.size();
    for (bool flushing = false;;) {
        char* to = out.data() + written;
        std::size_t room = out.size() - written;
        const std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &to, &room)
                                        : iconv(cd, &in, &inLeft, &to, &room);
        // errno is read at once, before anything else can change it.
        const int error = errno;
        // written follows how far iconv moved the output pointer, whatever the call returned.
        written = out.size() - room;
        // On the input call, success means all input was converted. The next pass then calls iconv
        // with no input, and success on that pass ends the loop.
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing) {
                break;
            }
            flushing = true; // the shift state back to its start, for ISO-2022-JP
            continue;
        }
        // Output full: the buffer doubles and the call is repeated from where it stopped, in and
        // inLeft having already advanced.
        if (error == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // Room for the three replacement bytes is made before they are written over the zero fill.
        if (out.size() - written < kReplacement.size()) {
            out.resize(out.size() * 2);
        }
        out.replace(written, kReplacement.size(), kReplacement);
        written += kReplacement.size();
        // EILSEQ with input left skips one byte and goes on. Any other error, such as an
        // incomplete sequence at the end, stops after one replacement, and the bytes that remain
        // are dropped.
        if (error != EILSEQ || inLeft == 0) {
            break; // cut off at the page's end
        }
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.resize(written);
    return out;
}

// The three charsets decoded here are tried before iconv. Everything else goes to iconv under the
// name in kIconvNames, or under a name built from its own.
std::string decode(std::string_view page, std::string_view charset) {
    if (charset == "utf-8") {
        return fromUtf8(page);
    }
    if (charset == "windows-1252") {
        return fromWindows1252(page);
    }
    if (charset == "utf-16le" || charset == "utf-16be") {
        return fromUtf16(page, charset == "utf-16be");
    }
    std::string iconvName;
    for (const auto& [name, known] : kIconvNames) {
        if (charset == name) {
            iconvName = known;
        }
    }
    // Example: "windows-1254" gives "CP1254", by dropping the eight characters of "windows-".
    if (iconvName.empty()) {
        // iso-8859-n and windows-125n under the names iconv gives them.
        iconvName = charset.rfind("windows-", 0) == 0 ? "CP" + std::string(charset.substr(8))
                                                      : std::string(charset);
    }
    if (std::optional<std::string> text = throughIconv(page, iconvName.c_str())) {
        return std::move(*text);
    }
    // iconv could not open the charset: the same guess as for a page that declares none.
    return validUtf8(page) ? std::string(page) : fromWindows1252(page);
}

// The attributes of a tag from just after its name, as (lower-case name, value) pairs; at moves
// past the tag's '>'.
std::vector<std::pair<std::string, std::string>> attributes(std::string_view page,
                                                            std::size_t& at) {
    // A tokenizer of attributes just good enough to read <meta>; it does not decode character
    // references in values.
    std::vector<std::pair<std::string, std::string>> found;
    while (at < page.size()) {
        // Blanks and stray '/' between attributes are skipped, so <meta/charset=x> still yields
        // charset.
        while (at < page.size() && (space(page[at]) || page[at] == '/')) {
            ++at;
        }
        // Reaching the end also moves at one past it, after which callers find nothing more.
        if (at >= page.size() || page[at] == '>') {
            ++at;
            break;
        }
        std::string name;
        // The first character is taken whatever it is, even '=' or a quote, so each pass consumes
        // at least one byte and the loop cannot stall.
        name += asciiLower(page[at++]);
        while (at < page.size() && !space(page[at]) && page[at] != '/' && page[at] != '>' &&
               page[at] != '=') {
            name += asciiLower(page[at++]);
        }
        while (at < page.size() && space(page[at])) {
            ++at;
        }
        std::string value;
        if (at < page.size() && page[at] == '=') {
            ++at;
            while (at < page.size() && space(page[at])) {
                ++at;
            }
            // A quoted value runs to the matching quote and may hold '>' or blanks. Without a
            // closing quote it runs to the page's end.
            if (at < page.size() && (page[at] == '"' || page[at] == '\'')) {
                const std::size_t close = page.find(page[at], at + 1);
                const std::size_t end = close == std::string_view::npos ? page.size() : close;
                value = page.substr(at + 1, end - at - 1);
                at = end + 1;
            } else {
                // An unquoted value ends at a blank or '>'; a '/' stays part of it.
                while (at < page.size() && !space(page[at]) && page[at] != '>') {
                    value += page[at++];
                }
            }
        }
        // An attribute without '=' is kept with an empty value.
        found.emplace_back(std::move(name), std::move(value));
    }
    return found;
}

// The charset a <meta> near the page's start declares, as its label.
std::string metaCharset(std::string_view page) {
    // Only the first 4096 bytes are searched; a tag cut off there is read up to that point.
    page = page.substr(0, kMetaReach);
    std::size_t at = 0;
    while ((at = page.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = page.substr(at);
        // Comments are skipped whole, so a commented-out <meta> is not taken. An unclosed comment
        // ends the search.
        if (rest.substr(0, 4) == "<!--") {
            const std::size_t close = page.find("-->", at + 4);
            if (close == std::string_view::npos) {
                return {};
            }
            at = close + 3;
            continue;
        }
        // <meta must be followed by a blank or '/', so <metadata> is not read as a meta.
        if (store::startsWithIgnoringAsciiCase(rest, "<meta") && rest.size() > 5 &&
            (space(rest[5]) || rest[5] == '/')) {
            at += 5;
            std::string charset;
            std::string content;
            bool contentType = false;
            // Within one tag the first charset attribute counts, the last content attribute
            // counts, and the last http-equiv decides whether content is read.
            for (const auto& [name, value] : attributes(page, at)) {
                if (name == "charset" && charset.empty()) {
                    charset = value;
                } else if (name == "content") {
                    content = value;
                } else if (name == "http-equiv") {
                    // Only a value of exactly content-type, in any case, counts.
                    contentType = store::startsWithIgnoringAsciiCase(value, "content-type") &&
                                  value.size() == 12;
                }
            }
            // Example: <meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS">
            // gives "Shift_JIS".
            if (charset.empty() && contentType) {
                charset = charsetParameter(content);
            }
            if (!charset.empty()) {
                return charset;
            }
            // A <meta> that names no charset does not end the search.
            continue;
        }
        // Any other tag is passed whole, so that a "<meta" inside an attribute value is not read.
        if (rest.size() > 1 && ((rest[1] >= 'a' && rest[1] <= 'z') ||
                                (rest[1] >= 'A' && rest[1] <= 'Z') || rest[1] == '/')) {
            // The tag name is skipped, then attributes() consumes the rest of the tag up to '>'.
            at += 1;
            while (at < page.size() && !space(page[at]) && page[at] != '>') {
                ++at;
            }
            attributes(page, at);
            continue;
        }
        // Anything else after '<', such as <!doctype or <?, is skipped to the next '>'; with no
        // '>' left the search ends.
        const std::size_t close = page.find('>', at + 1);
        if (close == std::string_view::npos) {
            return {};
        }
        at = close + 1;
    }
    return {};
}

// True only when the first non-blank byte among the first 1024 is '<'. A page that opens with 1024
// blanks or more counts as not markup.
bool looksLikeMarkup(std::string_view page) {
    for (const char c : page.substr(0, 1024)) {
        if (c == '<') {
            return true;
        }
        if (!space(c)) {
            return false;
        }
    }
    return false;
}

// The charset and how many bytes of byte order mark to skip.
std::pair<std::string, std::size_t> charsetAndMark(std::string_view page,
                                                   std::string_view contentType) {
    // Marks are checked before the header, so a mark wins over a header that says otherwise. The
    // UTF-8 mark is three bytes and the UTF-16 ones two.
    if (page.substr(0, 3) == "\xEF\xBB\xBF") {
        return {"utf-8", 3};
    }
    if (page.substr(0, 2) == "\xFE\xFF") {
        return {"utf-16be", 2};
    }
    if (page.substr(0, 2) == "\xFF\xFE") {
        return {"utf-16le", 2};
    }
    // A header charset unknown here counts as none, which leaves the decision to a <meta>.
    std::string charset = charsetOf(charsetParameter(contentType));
    // A known header charset wins over any <meta>.
    if (charset.empty() && looksLikeMarkup(page)) {
        charset = charsetOf(metaCharset(page));
        // A page that reads its own <meta> is no UTF-16 page: the declaration is wrong.
        if (charset == "utf-16le" || charset == "utf-16be") {
            charset = "utf-8";
        }
    }
    return {charset, 0};
}

} // namespace

// Checks each 'c' or 'C' for the word charset in any case, wherever it starts. It must be followed
// by optional blanks, '=', optional blanks and then the value.
std::string charsetParameter(std::string_view contentType) {
    for (std::size_t at = 0; (at = contentType.find_first_of("cC", at)) != std::string_view::npos;
         ++at) {
        if (!store::startsWithIgnoringAsciiCase(contentType.substr(at), "charset")) {
            continue;
        }
        std::size_t value = at + 7;
        while (value < contentType.size() && space(contentType[value])) {
            ++value;
        }
        // Without an '=' after it, the search goes on from the next 'c'.
        if (value >= contentType.size() || contentType[value] != '=') {
            continue;
        }
        ++value;
        while (value < contentType.size() && space(contentType[value])) {
            ++value;
        }
        if (value < contentType.size() &&
            (contentType[value] == '"' || contentType[value] == '\'')) {
            const std::size_t close = contentType.find(contentType[value], value + 1);
            // An unclosed quote gives no value.
            if (close == std::string_view::npos) {
                return {};
            }
            return std::string(contentType.substr(value + 1, close - value - 1));
        }
        // An unquoted value ends at a blank or ';'. Example: "text/html; charset=ISO-8859-1; x=y"
        // gives "ISO-8859-1".
        std::size_t end = value;
        while (end < contentType.size() && !space(contentType[end]) && contentType[end] != ';') {
            ++end;
        }
        return std::string(contentType.substr(value, end - value));
    }
    return {};
}

// The same detection as pageCharacters, giving only the charset name.
std::string declaredCharset(std::string_view page, std::string_view contentType) {
    return charsetAndMark(page, contentType).first;
}

std::string pageCharacters(std::string_view page, std::string_view contentType) {
    const auto [charset, mark] = charsetAndMark(page, contentType);
    page.remove_prefix(mark);
    if (!charset.empty()) {
        return decode(page, charset);
    }
    // No known charset: UTF-8 if every sequence is valid UTF-8, else Windows-1252.
    return validUtf8(page) ? std::string(page) : fromWindows1252(page);
}

} // namespace korvane::page
