#include "scan/compared_ahead.h"

#include "filter/compared_text.h"
#include "net/md5_hash.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

filter::CompiledFilter compiled(const std::string& select, const std::vector<std::string>& ignore) {
    filter::PageFilter page;
    page.select = select;
    page.ignore = ignore;
    filter::CompiledFilter::Build build = filter::CompiledFilter::compile(page);
    EXPECT_TRUE(build.ok());
    return std::move(*build.filter);
}

std::string pageWith(int price, int request) {
    return "<html><body><div id=main><p>Tea " + std::to_string(price) +
           "</p><p>Generated at request " + std::to_string(request) + "</p></div></body></html>";
}

std::string digestOf(const std::string& page) {
    net::MD5Hash hasher;
    return hasher.hashBytes(page);
}

// The watched part of pageWith, its noise line ignored.
const filter::CompiledFilter& noiseFilter() {
    static const filter::CompiledFilter noise = compiled("#main", {"^Generated at request \\d+$"});
    return noise;
}

// Whatever thread does a job, it gives what the pass would work out itself at the site's turn.
TEST(ComparedAhead, GivesTheDigestAndTheSummaryThePassWouldWorkOut) {
    const filter::CompiledFilter& watched = noiseFilter();
    for (const unsigned threads : {1U, 3U}) {
        ComparedAhead ahead(threads);
        std::vector<std::string> pages;
        for (int i = 0; i < 40; ++i) {
            pages.push_back(pageWith(i % 7, i));
            // Every third site's check value is its page's digest already: nothing to compare.
            ahead.prepare("site" + std::to_string(i), i % 3 == 0 ? digestOf(pages[i]) : "OLD",
                          &watched, pages[i], "text/html");
        }
        for (int i = 0; i < 40; ++i) {
            const auto ready = ahead.take("site" + std::to_string(i), pages[i]);
            ASSERT_TRUE(ready.has_value()) << i;
            EXPECT_EQ(ready->digest, digestOf(pages[i])) << i;
            if (i % 3 == 0) {
                EXPECT_FALSE(ready->summary.has_value()) << i;
            } else {
                ASSERT_TRUE(ready->summary.has_value()) << i;
                EXPECT_EQ(*ready->summary, watched.summary(watched.comparedLines(pages[i]))) << i;
                // The noise line is ignored, so pages of one price share their summary.
                EXPECT_EQ(*ready->summary,
                          watched.summary(watched.comparedLines(pageWith(i % 7, 1000))))
                    << i;
            }
        }
    }
}

TEST(ComparedAhead, GivesNothingForAnotherPageOrASiteNotPrepared) {
    const filter::CompiledFilter& watched = noiseFilter();
    ComparedAhead ahead(1);
    const std::string first = pageWith(1, 1);
    const std::string second = pageWith(2, 2);
    ahead.prepare("a", "OLD", &watched, first, "text/html");
    ahead.prepare("b", "OLD", &watched, second, "text/html");
    ahead.prepare("c", "OLD", &watched, second, "text/html");
    EXPECT_FALSE(ahead.take("x", first).has_value());
    // b's page is not the one prepared: its site was fetched anew meanwhile.
    EXPECT_FALSE(ahead.take("b", first).has_value());
    // The pass went past a with b: a's job went with it.
    EXPECT_FALSE(ahead.take("a", first).has_value());
    const auto c = ahead.take("c", second);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->digest, digestOf(second));
    // Taken once only.
    EXPECT_FALSE(ahead.take("c", second).has_value());
}

// Jobs still waiting or being worked on when it goes are dropped or finished, never left to run
// on freed memory (the sanitizer build tells).
TEST(ComparedAhead, GoesWithJobsStillWaiting) {
    const filter::CompiledFilter paragraphs = compiled("p", {});
    std::string big = "<html><body>";
    for (int i = 0; i < 20000; ++i) {
        big += "<p>line " + std::to_string(i) + "</p>";
    }
    {
        ComparedAhead ahead(2);
        for (int i = 0; i < 20; ++i) {
            ahead.prepare("site" + std::to_string(i), "OLD", &paragraphs, big, "text/html");
        }
        const auto first = ahead.take("site0", big);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->digest, digestOf(big));
    }
}

} // namespace
} // namespace korvane::scan
