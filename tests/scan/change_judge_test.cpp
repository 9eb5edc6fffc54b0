// What decides a verdict, said by the judge itself: the scan tests see only whether a change was
// told, not which comparison made it so.
#include "scan/change_judge.h"

#include "filter/filter_file.h"
#include "scan/history_recorder.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;

// A complete 200 HTML response, so cases differ only in the body.
net::FetchResult pageOf(const std::string& body) {
    net::FetchResult page;
    page.complete = true;
    page.status = 200;
    page.body = body;
    page.contentType = "text/html";
    return page;
}

// The price sits inside div#main and the counter outside it, so selecting div#main leaves out the
// counter.
std::string shop(const std::string& main, const std::string& around) {
    return "<html><body><div id=\"main\"><p>" + main + "</p></div><p>" + around +
           "</p></body></html>";
}

TEST(ChangeJudge, SaysWhichComparisonDecided) {
    const std::string site = "http://shop.example/";
    struct Case {
        const char* name;
        bool filtered;
        bool textOnly;
        std::string next; // the page after "Kettle 20" / "Visit 1"
        bool reported;
        ChangeJudge::Why why;
    };
    // A trailing blank changes the bytes but no visible text. With no filter and no text-only
    // setting, it is still reported by digest. Under text-only it is not reported. When a filter
    // is set, it decides even under text-only.
    const std::vector<Case> cases = {
        {"digest alone", false, false, shop("Kettle 20", "Visit 1") + " ", true,
         ChangeJudge::Why::Digest},
        {"filter hides the noise", true, false, shop("Kettle 20", "Visit 2"), false,
         ChangeJudge::Why::ComparedText},
        {"filter lets the price through", true, false, shop("Kettle 25", "Visit 1"), true,
         ChangeJudge::Why::ComparedText},
        {"filter before text-only", true, true, shop("Kettle 20", "Visit 2"), false,
         ChangeJudge::Why::ComparedText},
        {"markup alone under text-only", false, true,
         "<html><body><div id=\"main\"><p>Kettle 20</p></div><p>Visit 1</p></body></html> ", false,
         ChangeJudge::Why::VisibleText},
        {"text under text-only", false, true, shop("Kettle 20", "Visit 2"), true,
         ChangeJudge::Why::VisibleText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        if (c.filtered) {
            ASSERT_TRUE(filter::FilterFile(folder.path()).setSelect(site, "div#main"));
        }
        std::vector<std::string> problems;
        HistoryRecorder history(folder.path(),
                                [&problems](const std::string& p) { problems.push_back(p); });
        const net::FetchResult first = pageOf(shop("Kettle 20", "Visit 1"));
        {
            // Judges and records the first page as the baseline. The first judge is destroyed
            // before the flush.
            ChangeJudge judge(folder.path(), history, {c.textOnly, false, false});
            const ChangeJudge::Verdict verdict = judge.judge(site, first);
            history.record(site, first, "D1", verdict.comparedSummary);
        }
        // Writes the recorded baseline before a fresh judge reads the history.
        history.flush();
        ChangeJudge judge(folder.path(), history, {c.textOnly, false, false});
        const ChangeJudge::Verdict verdict = judge.judge(site, pageOf(c.next));
        EXPECT_EQ(verdict.reported, c.reported);
        EXPECT_EQ(verdict.why, c.why) << whyText(verdict.why);
        EXPECT_FALSE(whyText(verdict.why).empty());
        // The recorder's callback collects problems, and none are expected.
        EXPECT_TRUE(problems.empty());
    }
}

} // namespace
} // namespace korvane::scan
