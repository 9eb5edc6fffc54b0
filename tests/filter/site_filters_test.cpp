#include "filter/site_filters.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

} // namespace
} // namespace korvane::filter
