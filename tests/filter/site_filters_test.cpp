#include "filter/site_filters.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::filter {
namespace {

// A filter broken by a hand edit is named, part and position, and is not applied: the whole page
// is compared for the site meanwhile.
TEST(SiteFilters, AFilterThatCannotBeUsedIsNamedAndComparesTheWholePage) {
    struct Case {
        const char* section; // the site's section in filters.ini, after its name
        std::optional<std::string> problemStartsWith;
        const char* names; // a word of the problem that points at the mistake
    };
    const Case cases[] = {
        {"SELECT=p:hover\r\n", "selector: ", "hover"},
        {"SELECT=div >\r\n", "selector: ", "position"},
        {"IGNORE1=fine\r\nIGNORE2=(open\r\n", "rule 2: ", "position"},
        {"PLACE3=p > \r\n", "learned place 1: ", "position"},
        {"SELECT=#main\r\nIGNORE1=^Views \\d+$\r\n", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    const std::string address = "http://127.0.0.1/page";
    const std::string page = "<div id=\"main\"><p>Price 3</p><p>Views 10</p></div><p>Other</p>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        test::TempFolder folder;
        folder.write("filters.ini", "[" + address + "]\r\n" + c.section);
        const std::optional<std::string> problem = unusableFilter(folder.path(), address);
        SiteFilters filters(folder.path());
        const CompiledFilter* filter = filters.find(address);
        if (c.problemStartsWith) {
            ASSERT_TRUE(problem.has_value());
            EXPECT_EQ(problem->rfind(*c.problemStartsWith, 0), 0U) << *problem;
            EXPECT_NE(problem->find(c.names), std::string::npos) << *problem;
            EXPECT_EQ(filter, nullptr);
            EXPECT_FALSE(filters.comparedTextOf(address));
        } else {
            EXPECT_FALSE(problem.has_value()) << *problem;
            if (std::string(c.section).empty()) {
                EXPECT_EQ(filter, nullptr);
            } else {
                ASSERT_NE(filter, nullptr);
                EXPECT_EQ(filter->comparedText(page).lines, std::vector<std::string>{"Price 3"});
            }
        }
    }
}

// Places learned on many sites in a pass are used at once and written together, in one rewrite
// of filters.ini, when the pass ends; what the user wrote meanwhile is kept.
TEST(SiteFilters, APassWritesWhatItLearnedOnceAndKeepsWhatTheUserWrote) {
    test::TempFolder folder;
    const std::string page = "<body><p>Price 3</p><p class=live>Served 17</p></body>";
    const std::string place = "html > body > p.live:nth-child(2)";
    const std::vector<std::string> addresses = {"http://127.0.0.1/a", "http://127.0.0.1/b",
                                                "http://127.0.0.1/c"};
    {
        SiteFilters filters(folder.path(), {}, true);
        for (const std::string& address : addresses) {
            const CompiledFilter* learned = filters.learn(address, {place});
            ASSERT_NE(learned, nullptr);
            EXPECT_EQ(learned->comparedLines(page), std::vector<std::string>{"Price 3"});
            EXPECT_EQ(filters.find(address), learned);
        }
        // Learning a place that would break the filter learns nothing.
        EXPECT_EQ(filters.learn("http://127.0.0.1/d", {"html > (body"}), nullptr);
        EXPECT_FALSE(folder.exists("filters.ini"));
        // The user adds a rule meanwhile, from another window.
        ASSERT_TRUE(FilterFile(folder.path()).addIgnore(addresses[1], "^Price"));
    }
    const FilterFile file(folder.path());
    for (const std::string& address : addresses) {
        EXPECT_EQ(file.read(address).learned, std::vector<std::string>{place}) << address;
    }
    EXPECT_EQ(file.read(addresses[1]).ignore, std::vector<std::string>{"^Price"});
    EXPECT_TRUE(file.read("http://127.0.0.1/d").empty());
}

} // namespace
} // namespace korvane::filter
