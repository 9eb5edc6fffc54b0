#include "filter/ignore_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::filter {
namespace {

IgnoreRules rulesOf(const std::vector<std::string>& ignore,
                    const std::vector<std::string>& learned = {}) {
    IgnoreRules::Build build = IgnoreRules::build(ignore, learned);
    EXPECT_TRUE(build.ok()) << build.error.message;
    return build.ok() ? std::move(*build.rules) : IgnoreRules{};
}

// A rule, a line, and whether the rule drops the line.
struct RuleCase {
    const char* rule;
    const char* line;
    bool dropped;
};

TEST(IgnoreRules, DropTheLinesARuleMatchesAnywhere) {
    const std::vector<RuleCase> cases = {
        {"generated at", "Page generated at 12:04:55", true},
        {"generated at", "Generated At 12:04", false},
        {"(?i)generated at", "Generated At 12:04", true},
        {"^Views: \\d+$", "Views: 1234", true},
        {"^Views: \\d+$", "Total Views: 1234", false},
        {"^Views: \\d+$", "Views: 1234 today", false},
        {"\\d+ minutes? ago", "updated 5 minutes ago", true},
        {"\\d+ minutes? ago", "updated 1 minute ago", true},
        {"\\d+ minutes? ago", "updated an hour ago", false},
        {"token=[0-9a-f]{8}", "<input token=deadbeef>", true},
        {"token=[0-9a-f]{8}", "<input token=deadbee>", false},
        {"caf.$", "café", true}, // . is one character, not one byte
        {"caf..$", "café", false},
        {"^Café$", "Café", true},
        {"^$", "", true},
        {"^$", " ", false},
        {"a|b", "xbx", true},
        {"\\bad\\b", "an ad here", true},
        {"\\bad\\b", "loaded", false},
    };
    for (const RuleCase& c : cases) {
        const IgnoreRules rules = rulesOf({c.rule});
        EXPECT_EQ(rules.ignores(c.line), c.dropped) << c.rule << " / " << c.line;
    }
}

// Rules that begin with ^ are first tried on the line's beginning alone, without the automaton:
// each row is a rule whose literal beginning is easy to read too far, and a line that tells.
TEST(IgnoreRules, ARuleAnchoredAtTheBeginningDropsWhatItMatchesAndNoMore) {
    const std::vector<RuleCase> cases = {
        {"^Generated at \\d+$", "Generated at 42", true},
        {"^Generated at \\d+$", "generated at 42", false},
        {"^Generated at \\d+$", "Generated", false},
        {"^ab?c", "ac", true},         // b may be missing
        {"^ab*c", "ac", true},         // b may be missing
        {"^ab{0,2}c", "ac", true},     // b may be missing
        {"^a{0}b", "b", true},         // a is not there at all
        {"^ab+c", "abbbc", true},      // b once, then again
        {"^ab+c", "ac", false},        // but once at least
        {"^a(b)?c", "ac", true},       // a group may be missing
        {"^\\.x\\-y", ".x-y z", true}, // escaped punctuation is itself
        {"^\\.x", "ax", false},
        {"^a\\x41", "aA", true}, // an escape by number
        {"^a\\d", "a7", true},
        {"^a\\QB\\E", "aB", true}, // a quoted text
        {"^a.c", "abc", true},
        {"^[ab]c", "bc", true},
        {"^ab|cd", "xcd", true}, // the | makes the ^ cover "ab" only
        {"^(ab|cd)", "cd", true},
        {"^^ab", "ab", true},
        {"^$", "", true},
        {"^Café", "Café au lait", true},
        {"^Caf.$", "Café", true},
        {"^ab", "", false},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(rulesOf({c.rule}).ignores(c.line), c.dropped) << c.rule << " / " << c.line;
        // Beside another anchored rule and a rule tried on every line, and as a learned rule.
        EXPECT_EQ(rulesOf({"^zzz", c.rule}).ignores(c.line), c.dropped)
            << c.rule << " / " << c.line;
        EXPECT_EQ(rulesOf({"^zzz", "QQ\\d", c.rule}).ignores(c.line), c.dropped)
            << c.rule << " / " << c.line;
        if (std::string_view(c.line).find('\xC3') == std::string_view::npos) {
            EXPECT_EQ(rulesOf({}, {c.rule}).ignores(c.line), c.dropped)
                << "learned " << c.rule << " / " << c.line;
        }
    }
    // A rule tried on every line beside anchored ones still sees every line, and they theirs.
    for (const auto& [line, dropped] : std::vector<std::pair<std::string, bool>>{
             {"an ad", true}, {"Views: 3", true}, {"12 views", true}, {"Total Views: 3", false}}) {
        EXPECT_EQ(rulesOf({"^Views:", "ad$"}, {"^\\d+ views$"}).ignores(line), dropped) << line;
        EXPECT_EQ(rulesOf({}, {"^Views:", "ad$", "^\\d+ views$"}).ignores(line), dropped) << line;
    }
}

TEST(IgnoreRules, ApplyKeepsTheOtherLinesInOrder) {
    const IgnoreRules rules = rulesOf({"^Views:", "ad$"}, {"^Updated \\d+:\\d+$"});
    std::vector<std::string> lines = {"Title", "Views: 3",      "Updated 12:30", "Body",
                                      "an ad", "Updated today", "Views are mine"};
    rules.apply(lines);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Title", "Body", "Updated today", "Views are mine"}));
    EXPECT_TRUE(rulesOf({}).empty());
    std::vector<std::string> untouched = {"a", "b"};
    rulesOf({}).apply(untouched);
    EXPECT_EQ(untouched, (std::vector<std::string>{"a", "b"}));
}

TEST(IgnoreRules, RefuseAnInvalidRuleWithRe2sMessageAndPosition) {
    struct Case {
        const char* rule;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"(abc", "missing ): (abc at position 0"},
        {"ab(c(d)", "missing ): ab(c(d) at position 2"},
        {"ab)c", "unexpected ): ab)c at position 2"},
        {"[(]x)", "unexpected ): [(]x) at position 4"},
        {"a[b", "missing ]: [b at position 1"},
        {"x\\q", "invalid escape sequence: \\q at position 1"},
        {"a**", "bad repetition operator: ** at position 1"},
        {"x{2,1}", "invalid repetition size: {2,1} at position 1"},
        {"ab\\", "trailing \\ at position 2"},
        {"(?<x>a)", "invalid perl operator: (?< at position 0"},
        {"é[z-a]", "invalid character class range: z-a at position 2"},
        {"ok\xff", "invalid UTF-8 at position 2"},
    };
    for (const Case& c : cases) {
        const std::optional<RuleError> error = checkRule(c.rule);
        ASSERT_TRUE(error.has_value()) << c.rule;
        EXPECT_EQ(error->message, c.message) << c.rule;
    }
    EXPECT_FALSE(checkRule("^Views: \\d+$").has_value());

    const IgnoreRules::Build build = IgnoreRules::build({"fine", "also fine"}, {"^ok$", "(bad"});
    ASSERT_FALSE(build.ok());
    EXPECT_TRUE(build.learnedFailed);
    EXPECT_EQ(build.failedRule, 1U);
    EXPECT_EQ(build.error.message, "missing ): (bad at position 0");
    const IgnoreRules::Build written = IgnoreRules::build({"fine", "x{2,1}"}, {});
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.learnedFailed);
    EXPECT_EQ(written.failedRule, 1U);
}

// Rules that each compile, yet need more room than one automaton for all of them has: they are
// matched one by one, never given up for a comparison of the whole page.
TEST(IgnoreRules, RulesTooLargeToCompileTogetherAreMatchedOneByOne) {
    const std::vector<std::string> written = {"\\pL{700}|Visitors today", "\\pL{701}|Sold out"};
    for (const std::string& rule : written) {
        EXPECT_FALSE(checkRule(rule).has_value()) << rule;
    }
    const IgnoreRules rules = rulesOf(written);
    const std::vector<RuleCase> cases = {
        {"", "Visitors today: 12", true},
        {"", "Sold out", true},
        {"", "Price: 10", false},
        {"", "Price 10 and a short word", false},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(rules.ignores(c.line), c.dropped) << c.line;
    }
    EXPECT_TRUE(rules.ignores("token " + std::string(700, 'q') + " end"));
    EXPECT_FALSE(rules.ignores("token " + std::string(699, 'q') + " end"));
}

// A rule that compiles on its own but does not fit in the set it would be matched in is refused,
// with the reason, before it reaches the filter file.
TEST(IgnoreRules, ARuleTooLargeForTheSetIsRefused) {
    const std::optional<RuleError> error = checkRule("(?:\\pL|\\pN){1000}");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "pattern too large for the memory of a filter's rules (64 MiB)");
}

// A rule that makes a backtracking engine run for ages on a long line.
TEST(IgnoreRules, APathologicalRuleStaysLinear) {
    const IgnoreRules rules = rulesOf({"^(a+)+$", "(x*)*y"});
    const std::string line(200000, 'a');
    EXPECT_TRUE(rules.ignores(line));
    EXPECT_FALSE(rules.ignores(line + "!"));
    EXPECT_FALSE(rules.ignores(std::string(200000, 'x')));
}

TEST(LearnedRule, EscapesGeneralisesDigitsAndAnchors) {
    struct Case {
        const char* line;
        const char* rule;
    };
    const std::vector<Case> cases = {
        {"Views: 1234", "^Views: \\d+$"},
        {"Generated 2024-05-01 12:04:55 (UTC+2)",
         "^Generated \\d+-\\d+-\\d+ \\d+:\\d+:\\d+ \\(UTC\\+\\d+\\)$"},
        {"a.b*c?d[e]f{g}h|i^j$k\\l", "^a\\.b\\*c\\?d\\[e\\]f\\{g\\}h\\|i\\^j\\$k\\\\l$"},
        {"Prix: 12,50 €", "^Prix: \\d+,\\d+ €$"},
        {"tab\there", "^tab\\x09here$"},
        {"", "^$"},
        {"caf\xe9 4", "^caf\\xe9 \\d+$"}, // not UTF-8: the byte by its number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(learnedRule(c.line), c.rule) << c.line;
    }
}

TEST(LearnedRule, DropsTheSameLineWithOtherNumbersOnly) {
    const std::vector<std::string> lines = {"Views: 1234",
                                            "Generated 2024-05-01 12:04:55 (UTC+2)",
                                            "a.b*c?d[e]f{g}h|i^j$k\\l",
                                            "Prix: 12,50 €",
                                            "tab\there",
                                            "caf\xe9 4",
                                            "Ünïcödé 7 ünits"};
    for (const std::string& line : lines) {
        const IgnoreRules rules = rulesOf({}, {learnedRule(line)});
        EXPECT_TRUE(rules.ignores(line)) << line;
        std::string renumbered = line;
        for (char& c : renumbered) {
            if (c >= '0' && c <= '9') {
                c = c == '9' ? '0' : static_cast<char>(c + 1);
            }
        }
        EXPECT_TRUE(rules.ignores(renumbered)) << renumbered;
        EXPECT_FALSE(rules.ignores("x" + line)) << line;
        EXPECT_FALSE(rules.ignores(line + "x")) << line;
    }
    EXPECT_FALSE(rulesOf({}, {learnedRule("Views: 1234")}).ignores("Views: many"));
    EXPECT_FALSE(rulesOf({}, {learnedRule("Views: 1234")}).ignores("Views:  1234"));
}

TEST(LearnedRule, AVeryLongLineGivesARuleForItsBeginning) {
    std::string line;
    while (line.size() < 3 * kMaxLearnedRuleLength) {
        line += "word. ";
    }
    const std::string rule = learnedRule(line);
    EXPECT_LE(rule.size(), kMaxLearnedRuleLength);
    EXPECT_NE(rule.back(), '$');
    EXPECT_NE(rule.back(), '\\'); // never cut inside an escape
    const IgnoreRules rules = rulesOf({}, {rule});
    EXPECT_TRUE(rules.ignores(line));
    EXPECT_FALSE(rules.ignores("other " + line));
}

} // namespace
} // namespace korvane::filter
