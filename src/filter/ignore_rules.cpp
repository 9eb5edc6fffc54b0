#include "ignore_rules.h"

#include "store/text.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <utility>

namespace korvane::filter {

namespace {

// Room for many learned rules in one automaton; past it matching falls back to rule by rule.
constexpr std::int64_t kSetMemory = 64 << 20;

re2::RE2::Options optionsFor(bool learned) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kSetMemory);
    options.set_encoding(learned ? re2::RE2::Options::EncodingLatin1
                                 : re2::RE2::Options::EncodingUTF8);
    return options;
}

// Where a parenthesis goes wrong: the first ")" that closes nothing, or else the first "(" left
// open; escapes and bracketed classes skipped.
std::size_t parenthesisAt(std::string_view rule, bool unexpected) {
    std::vector<std::size_t> open;
    bool inClass = false;
    for (std::size_t i = 0; i < rule.size(); ++i) {
        const char c = rule[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
            if (i + 1 < rule.size() && rule[i + 1] == '^') {
                ++i;
            }
            if (i + 1 < rule.size() && rule[i + 1] == ']') {
                ++i; // a "]" first in a class is a member of it
            }
        } else if (c == '(') {
            open.push_back(i);
        } else if (c == ')') {
            if (open.empty() && unexpected) {
                return i;
            }
            if (!open.empty()) {
                open.pop_back();
            }
        }
    }
    return !unexpected && !open.empty() ? open.front() : 0;
}

std::size_t invalidUtf8At(std::string_view rule);

RuleError errorOf(const re2::RE2& compiled, std::string_view rule) {
    RuleError error;
    error.reason = compiled.error();
    std::size_t at = 0;
    switch (compiled.error_code()) {
    case re2::RE2::ErrorMissingParen:
        at = parenthesisAt(rule, false);
        break;
    case re2::RE2::ErrorUnexpectedParen:
        at = parenthesisAt(rule, true);
        break;
    case re2::RE2::ErrorTrailingBackslash:
        at = rule.empty() ? 0 : rule.size() - 1;
        break;
    case re2::RE2::ErrorBadUTF8:
        at = invalidUtf8At(rule);
        break;
    default: {
        // RE2 names the fragment at fault; the last place it stands is where parsing stopped.
        const std::string& fragment = compiled.error_arg();
        const std::size_t found = fragment.empty() ? std::string_view::npos : rule.rfind(fragment);
        at = found == std::string_view::npos ? 0 : found;
        break;
    }
    }
    error.position = store::characterPosition(rule, at);
    error.message = error.reason + " at position " + std::to_string(error.position);
    return error;
}

// The length of the valid UTF-8 sequence that begins text, 0 when none does.
std::size_t utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned int code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

std::size_t invalidUtf8At(std::string_view rule) {
    for (std::size_t i = 0; i < rule.size();) {
        if (static_cast<unsigned char>(rule[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8Length(rule.substr(i));
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<RuleError> checkRule(std::string_view rule) {
    const re2::StringPiece text(rule.data(), rule.size());
    const re2::RE2 compiled(text, optionsFor(false));
    if (!compiled.ok()) {
        return errorOf(compiled, rule);
    }
    // RE2 gives a rule of its own less room than a set of rules, yet counts it differently: a
    // rule may compile alone and still not fit in the set it is matched in. Such a rule would
    // have every line tried against it one by one; it is refused instead, as too large.
    re2::RE2::Set alone(optionsFor(false), re2::RE2::UNANCHORED);
    if (alone.Add(text, nullptr) < 0 || !alone.Compile()) {
        const std::string reason = "pattern too large for the memory of a filter's rules";
        return RuleError{reason, 0, reason + " (" + std::to_string(kSetMemory >> 20) + " MiB)"};
    }
    return std::nullopt;
}

std::string learnedRule(std::string_view line) {
    std::string rule = "^";
    std::string piece;
    std::size_t at = 0;
    while (at < line.size()) {
        piece.clear();
        const char c = line[at];
        const auto byte = static_cast<unsigned char>(c);
        if (isDigit(c)) {
            while (at < line.size() && isDigit(line[at])) {
                ++at;
            }
            piece = "\\d+";
        } else if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) {
            piece = {'\\', c};
            ++at;
        } else if (byte < 0x20 || byte == 0x7F) {
            piece = "\\x";
            piece += "0123456789abcdef"[byte >> 4];
            piece += "0123456789abcdef"[byte & 0x0F];
            ++at;
        } else if (byte >= 0x80) {
            // Kept as it is where it is readable text; a byte that is not escaped by its number.
            const std::size_t length = utf8Length(line.substr(at));
            if (length > 0) {
                piece.assign(line.substr(at, length));
                at += length;
            } else {
                piece = "\\x";
                piece += "0123456789abcdef"[byte >> 4];
                piece += "0123456789abcdef"[byte & 0x0F];
                ++at;
            }
        } else {
            piece = c;
            ++at;
        }
        if (rule.size() + piece.size() + 1 > kMaxLearnedRuleLength) {
            // The beginning of a very long line still tells it from the others.
            return rule;
        }
        rule += piece;
    }
    rule += '$';
    return rule;
}

namespace {

bool punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// The text every line that rule matches begins with: the plain characters after a leading ^, up
// to the first that means something more (a class, a group, an escape other than of punctuation,
// anything repeated). Empty when the rule matches elsewhere than at the beginning, or may: a rule
// without ^, or with a | anywhere (it may stand outside every group).
std::string requiredBeginning(std::string_view rule) {
    if (!rule.starts_with('^') || rule.find('|') != std::string_view::npos) {
        return {};
    }
    constexpr std::string_view kSpecial = "\\.^$|?*+()[]{}";
    std::string beginning;
    std::size_t at = 1;
    while (at < rule.size()) {
        char c = rule[at];
        std::size_t next = at + 1;
        if (c == '\\') {
            // \. \- \/ and the like stand for the character itself; \d, \x41, \b do not.
            if (next >= rule.size() || !punctuation(rule[next])) {
                break;
            }
            c = rule[next];
            ++next;
        } else if (kSpecial.find(c) != std::string_view::npos ||
                   static_cast<unsigned char>(c) >= 0x80) {
            break; // a byte of a longer character, or a character that is not itself
        }
        if (next < rule.size() && (rule[next] == '?' || rule[next] == '*' || rule[next] == '{')) {
            break; // may be missing
        }
        beginning += c;
        if (next < rule.size() && rule[next] == '+') {
            break; // there once at least, then perhaps again
        }
        at = next;
    }
    return beginning;
}

// Rules matched together, by one automaton.
class RuleSet {
public:
    explicit RuleSet(bool learned) : m_set(optionsFor(learned), re2::RE2::UNANCHORED) {}

    // Empty when the rule was added; RE2's reason otherwise.
    std::string add(const std::string& rule, std::unique_ptr<re2::RE2> compiled) {
        std::string error;
        if (m_set.Add(re2::StringPiece(rule.data(), rule.size()), &error) < 0) {
            return error;
        }
        m_each.push_back(std::move(compiled));
        return {};
    }
    // Rules that each compile may still not fit in one automaton together: they are matched one
    // by one then, slower but with the same answer. Comparing the whole page instead would report
    // every change the rules are there to ignore.
    void compile() { m_together = !m_each.empty() && m_set.Compile(); }

    bool matches(std::string_view line) const {
        if (m_each.empty()) {
            return false;
        }
        const re2::StringPiece text(line.data(), line.size());
        if (m_together) {
            re2::RE2::Set::ErrorInfo info{re2::RE2::Set::kNoError};
            if (m_set.Match(text, nullptr, &info)) {
                return true;
            }
            if (info.kind == re2::RE2::Set::kNoError) {
                return false;
            }
            // The set's automaton ran out of room: the same answer, rule by rule.
        }
        return std::any_of(m_each.begin(), m_each.end(),
                           [&](const std::unique_ptr<re2::RE2>& rule) {
                               return re2::RE2::PartialMatch(text, *rule);
                           });
    }

private:
    re2::RE2::Set m_set;
    std::vector<std::unique_ptr<re2::RE2>> m_each;
    bool m_together = false;
};

} // namespace

// A rule that requires a beginning of the line is tried only on lines that begin so: telling
// those apart costs far less than running an automaton over every line. The other rules are tried
// on every line.
struct IgnoreRules::Group {
    explicit Group(bool learned) : begun(learned), anywhere(learned) {}

    std::string add(const std::string& rule, std::unique_ptr<re2::RE2> compiled) {
        std::string beginning = requiredBeginning(rule);
        if (beginning.empty()) {
            return anywhere.add(rule, std::move(compiled));
        }
        std::string error = begun.add(rule, std::move(compiled));
        if (error.empty()) {
            beginnings[static_cast<unsigned char>(beginning.front())].push_back(
                std::move(beginning));
        }
        return error;
    }
    void compile() {
        begun.compile();
        anywhere.compile();
    }

    bool matches(std::string_view line) const {
        return anywhere.matches(line) || (beginsAsARuleRequires(line) && begun.matches(line));
    }

    bool beginsAsARuleRequires(std::string_view line) const {
        if (line.empty()) {
            return false;
        }
        const std::vector<std::string>& candidates =
            beginnings[static_cast<unsigned char>(line.front())];
        return std::any_of(
            candidates.begin(), candidates.end(),
            [line](const std::string& beginning) { return line.starts_with(beginning); });
    }

    RuleSet begun;
    // The beginnings the rules of begun require, by their first byte.
    std::array<std::vector<std::string>, 256> beginnings;
    RuleSet anywhere;
};

IgnoreRules::IgnoreRules() = default;
IgnoreRules::~IgnoreRules() = default;
IgnoreRules::IgnoreRules(IgnoreRules&&) noexcept = default;
IgnoreRules& IgnoreRules::operator=(IgnoreRules&&) noexcept = default;

IgnoreRules::Build IgnoreRules::build(const std::vector<std::string>& ignore,
                                      const std::vector<std::string>& learned) {
    Build result;
    IgnoreRules rules;
    for (const bool isLearned : {false, true}) {
        const std::vector<std::string>& source = isLearned ? learned : ignore;
        if (source.empty()) {
            continue;
        }
        auto group = std::make_unique<Group>(isLearned);
        for (std::size_t i = 0; i < source.size(); ++i) {
            auto compiled = std::make_unique<re2::RE2>(
                re2::StringPiece(source[i].data(), source[i].size()), optionsFor(isLearned));
            if (!compiled->ok()) {
                result.failedRule = i;
                result.learnedFailed = isLearned;
                result.error = errorOf(*compiled, source[i]);
                return result;
            }
            const std::string error = group->add(source[i], std::move(compiled));
            if (!error.empty()) {
                result.failedRule = i;
                result.learnedFailed = isLearned;
                result.error = RuleError{error, 0, error + " at position 0"};
                return result;
            }
        }
        group->compile();
        (isLearned ? rules.m_learned : rules.m_written) = std::move(group);
    }
    result.rules = std::move(rules);
    return result;
}

bool IgnoreRules::empty() const {
    return !m_written && !m_learned;
}

bool IgnoreRules::ignores(std::string_view line) const {
    return (m_written && m_written->matches(line)) || (m_learned && m_learned->matches(line));
}

void IgnoreRules::apply(std::vector<std::string>& lines) const {
    if (empty()) {
        return;
    }
    std::erase_if(lines, [this](const std::string& line) { return ignores(line); });
}

} // namespace korvane::filter
