// The real program against what others made: a damaged page history, pages full of control
// characters, pages in other charsets. korvane --scan, --scan --diff, --diff and --status, run as
// a user runs them, against a loopback server.
#include "scan_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::app {
namespace {

using korvane::test::TempFolder;
using scan::test::kAdded;
using scan::test::ProcessRun;

// Each test runs the built program on a temporary folder and may damage that folder's page history
// between runs. m_pages serves the pages that every case's sites point at.
class HostileInput : public ::testing::Test {
public:
    // Puts --folder and the current folder first, so every run uses this test's folder;
    // freshFolder changes which folder that is.
    ProcessRun korvane(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--folder", folder().path().string()});
        return scan::test::runProcess(KORVANE_EXE, arguments);
    }

    // Runs SQL on the folder's page history as another tool would.
    void editHistory(const std::string& sql) {
        // The message is copied into text before sqlite3_free. The handle is closed before the
        // last ASSERT_EQ, which returns from this function when it fails.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(folder().file("history.sqlite").c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        const std::string text = message != nullptr ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }

protected:
    // Read through the pointer each time, because freshFolder replaces the folder and a reference
    // taken earlier would point at the destroyed one.
    const TempFolder& folder() const { return *m_folder; }
    // A program folder of its own for the next case of a table.
    void freshFolder() { m_folder = std::make_unique<TempFolder>(); }

    // The old TempFolder is destroyed when freshFolder reassigns this pointer.
    std::unique_ptr<TempFolder> m_folder = std::make_unique<TempFolder>();
    scan::test::PageServer m_pages;
};

// Every page built here starts with "<!DOCTYPE", which is how the control-character test tells an
// HTML case from a text one.
std::string html(const std::string& body) {
    return "<!DOCTYPE html><html><head><title>t</title></head><body>" + body + "</body></html>";
}

// Nothing in text that a terminal would obey: no C0 control but line feed and tab, no DEL, no C1
// control as UTF-8 or as a byte outside a UTF-8 sequence.
::testing::AssertionResult terminalSafe(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Line feed and tab are the only C0 bytes allowed.
        const bool control = (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
        // 0xC2 followed by 0x80..0x9F is the UTF-8 form of a C1 control, U+0080..U+009F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // A lone byte 0x80..0x9F: no lead byte before it.
        bool stray = false;
        // Walks back over at most four continuation bytes looking for a lead byte. In the name
        // "\x07\x9b" the byte before 0x9B is 0x07, below 0xC2, so 0x9B is stray. In 0xC2 0x9B the
        // lead is 0xC2, so the c1 check catches it instead.
        if (c >= 0x80 && c <= 0x9F) {
            std::size_t lead = i;
            while (lead > 0 && lead + 4 > i &&
                   (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
                --lead;
            }
            stray = lead == 0 || static_cast<unsigned char>(text[lead - 1]) < 0xC2;
        }
        // A bidirectional embedding, override or isolate reorders the rest of the line.
        const auto after = [&text, i](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        };
        // These are the UTF-8 forms of U+202A..U+202E and U+2066..U+2069.
        const bool bidi =
            c == 0xE2 && ((after(1) == 0x80 && after(2) >= 0xAA && after(2) <= 0xAE) ||
                          (after(1) == 0x81 && after(2) >= 0xA6 && after(2) <= 0xA9));
        // The first offending byte fails the check, naming its value and offset.
        if (control || c1 || stray || bidi) {
            return ::testing::AssertionFailure()
                   << "control byte " << static_cast<int>(c) << " at " << i << " in: " << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- A damaged page history --------------------------------------------------------------

struct Damage {
    const char* name;
    std::function<void(HostileInput&, const TempFolder&)> apply;
    const char* says; // what the message names
    // When false, the damage is not applied again before the --scan --diff pass and the other
    // site's diff is not checked.
    bool readable;    // whether the rest of the file can still be read
};

// SQL subquery for the id of the newest kept version of the site whose address ends in /page/news.
const char* const kNewestOfNews =
    "(SELECT max(v.id) FROM versions v JOIN sites s ON s.id = v.site_id "
    "WHERE s.address LIKE '%/page/news')";

// Builds a damage that overwrites the stored size of that newest version with the given SQL
// literal, such as -5 or 1000000000000.
std::function<void(HostileInput&, const TempFolder&)> storedSize(const std::string& size) {
    return [size](HostileInput& test, const TempFolder&) {
        test.editHistory(std::string("UPDATE versions SET size = ") + size +
                         " WHERE id = " + kNewestOfNews);
    };
}

TEST_F(HostileInput, ADamagedRowIsReportedAndNeverStopsAPassOrDiff) {
    const std::vector<Damage> cases{
        {"a stored size of 10^12", storedSize("1000000000000"), "is damaged", true},
        {"a stored size of 3e9", storedSize("3000000000"), "is damaged", true},
        {"a stored size just over the 256 MiB limit", storedSize("268435457"), "page limit", true},
        {"a negative stored size", storedSize("-5"), "is damaged", true},
        {"a page cut short",
         [](HostileInput& test, const TempFolder&) {
             // Keeps only the first half of the stored body of the newest news version.
             test.editHistory(std::string("UPDATE pages SET body = substr(body, 1, "
                                          "length(body) / 2) WHERE version_id = ") +
                              kNewestOfNews);
         },
         "is damaged", true},
        {"garbage over the file's tables",
         [](HostileInput&, const TempFolder& folder) {
             // The first page (the file's header and schema) stays; what follows is noise.
             std::fstream file(folder.file("history.sqlite"),
                               std::ios::in | std::ios::out | std::ios::binary);
             // Measures the file, then overwrites every byte from offset 4096 to the end with
             // noise, so the file keeps its size.
             file.seekg(0, std::ios::end);
             const auto size = static_cast<std::size_t>(file.tellg());
             std::string noise;
             // A fixed-seed linear congruential sequence gives the same noise on every run, one
             // byte per step taken from the top of the state.
             std::uint32_t state = 12345;
             for (std::size_t i = 4096; i < size; ++i) {
                 state = state * 1103515245u + 12345u;
                 noise += static_cast<char>(state >> 24);
             }
             file.seekp(4096);
             file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
         },
         "cannot read the page history", false},
    };

    // round grows on every pages() call across all cases, so each call serves texts that differ
    // from the previous call's; only round - 1 against round is checked.
    int round = 0;
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        freshFolder();
        const std::string news = m_pages.url("news");
        const std::string other = m_pages.url("other");
        scan::test::writeSites(folder(),
                               {"News^" + news + "!" + kAdded, "Other^" + other + "!" + kAdded});
        // Sets both pages for one pass; news also carries the given version number.
        const auto pages = [&](int version) {
            ++round;
            m_pages.setPage("news", html("<p>news " + std::to_string(round) + "</p><p>v" +
                                         std::to_string(version) + "</p>"));
            m_pages.setPage("other", html("<p>other " + std::to_string(round) + "</p>"));
        };
        // Two versions of each page kept.
        pages(1);
        // Two passes and a working --diff before any damage show that the history starts out
        // sound.
        ASSERT_EQ(korvane({"--scan"}).status, 0);
        pages(2);
        ASSERT_EQ(korvane({"--scan"}).status, 0);
        ASSERT_EQ(korvane({"--diff", news}).status, 0);

        // --diff on the damaged row: a clear message, status 1, nothing on the output.
        damage.apply(*this, folder());
        ProcessRun run = korvane({"--diff", news});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("the page history cannot be read"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(damage.says), std::string::npos) << run.err;

        // A text-only pass reads the kept page to compare with: it carries on over the damage,
        // reports it, and stores and lists every change.
        folder().write("kv.ini", "[LOG]\r\nLOG=1\r\n[COMPARE]\r\nTEXTONLY=1\r\n");
        pages(3);
        std::string sites = folder().read("sites.ini");
        // Counted before the pass, so the check below can expect exactly two more.
        std::size_t logged = scan::test::logEntries(folder().read("log.txt")).size();
        run = korvane({"--scan"});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0) << run.err;
        // Both sites are listed, news first, the damaged one included.
        EXPECT_EQ(run.out, news + "\n" + other + "\n");
        EXPECT_NE(run.err.find(damage.says), std::string::npos) << run.err;
        // sites.ini must differ, showing that the pass wrote its results despite the damage.
        EXPECT_NE(folder().read("sites.ini"), sites);
        EXPECT_EQ(scan::test::logEntries(folder().read("log.txt")).size(), logged + 2);

        // --scan --diff over a damaged row: the other site's diff all the same.
        folder().write("kv.ini", "[LOG]\r\nLOG=1\r\n");
        // The previous pass stored a new newest version, so readable damage is applied again to
        // hit that one; an unreadable file is left as it is.
        if (damage.readable) {
            damage.apply(*this, folder());
        }
        pages(4);
        sites = folder().read("sites.ini");
        logged = scan::test::logEntries(folder().read("log.txt")).size();
        run = korvane({"--scan", "--diff"});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0) << run.err;
        // The output begins with the news address; the other site's address appears later.
        EXPECT_EQ(run.out.rfind(news + "\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(other + "\n"), std::string::npos) << run.out;
        // The other site's hunk is one line, from the previous round's text to this round's, for
        // example other 7 to other 8.
        if (damage.readable) {
            EXPECT_NE(run.out.find(other + "\n@@ -1 +1 @@\n-other " + std::to_string(round - 1) +
                                   "\n+other " + std::to_string(round) + "\n"),
                      std::string::npos)
                << run.out << run.err;
        }
        EXPECT_NE(run.err.find(damage.says), std::string::npos) << run.err;
        EXPECT_NE(folder().read("sites.ini"), sites);
        EXPECT_EQ(scan::test::logEntries(folder().read("log.txt")).size(), logged + 2);
    }
}

// ---- Control characters on the terminal -------------------------------------------------

struct Control {
    const char* name;
    std::string page;  // the page's second version; its first is the same without the line
    std::string shown; // the line as the diff shows it
};

// Fifteen page cases plus one site whose name and address hold control bytes. The scans, every
// --diff and --status must print only terminalSafe text, with the listed escapes in place of the
// bytes.
TEST_F(HostileInput, ControlCharactersOfAPageOrAListAreMadeVisibleOnTheTerminal) {
    const std::vector<Control> cases{
        {"raw ESC in a text page (clear screen)", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"raw OSC 52 with BEL in a text page (clipboard)", "\x1b]52;c;aGk=\x07",
         "\\x1b]52;c;aGk=\\x07"},
        {"raw BEL and DEL in a text page", "x\x07y\x7fz", "x\\x07y\\x7fz"},
        {"C1 CSI as UTF-8 in a text page",
         "x\xC2\x9B"
         "2Jy",
         "x\\x9b2Jy"},
        {"a carriage return inside a line of a text page", "a\rb", "a b"},
        {"&#27; in HTML", html("<p>before</p><p>a&#27;[2Jb</p>"), "a\\x1b[2Jb"},
        {"&#x1b; in HTML", html("<p>before</p><p>a&#x1b;]0;title&#x07;b</p>"),
         "a\\x1b]0;title\\x07b"},
        {"&#7; in HTML", html("<p>before</p><p>ring&#7;</p>"), "ring\\x07"},
        {"&#155; in HTML, read as Windows-1252 as browsers do",
         html("<p>before</p><p>x&#155;y</p>"), "x\xE2\x80\xBAy"},
        {"&#129; in HTML, a C1 control", html("<p>before</p><p>x&#129;y</p>"), "x\\x81y"},
        {"&#127; in HTML", html("<p>before</p><p>x&#127;y</p>"), "x\\x7fy"},
        {"right-to-left override in HTML (a name that reads backwards)",
         html("<p>before</p><p>invoice&#x202E;fdp.exe</p>"), "invoice\\u202efdp.exe"},
        {"embedding and pop in HTML", html("<p>before</p><p>a&#x202A;b&#x202C;c</p>"),
         "a\\u202ab\\u202cc"},
        {"isolates in HTML", html("<p>before</p><p>a&#x2067;b&#x2069;c&#x2066;d</p>"),
         "a\\u2067b\\u2069c\\u2066d"},
        // Marks that only nudge neighbouring characters stay as they are.
        {"a right-to-left mark in HTML", html("<p>before</p><p>a&#x200F;b</p>"),
         "a\xE2\x80\x8F"
         "b"},
    };
    std::vector<std::string> records;
    std::vector<std::string> addresses;
    // Each case gets a site c0, c1 and so on, whose first version holds only before, as an HTML
    // paragraph or as a text line.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "c" + std::to_string(i);
        addresses.push_back(m_pages.url(name));
        records.push_back("Site " + name + "^" + addresses.back() + "!" + kAdded);
        // A case counts as HTML when its page starts with "<!DOCTYPE", which html() always puts
        // first.
        const bool isHtml = cases[i].page.rfind("<!DOCTYPE", 0) == 0;
        m_pages.setPage(name, isHtml ? html("<p>before</p>") : "before\n");
    }
    // A list whose name and address hold control characters too, as a file another program
    // wrote may.
    const std::string oddAddress = m_pages.url("odd") + "\x1b[2J";
    // The name holds ESC, BEL and a lone 0x9B byte, the last of which terminalSafe counts as
    // stray.
    records.push_back("Odd\x1b[31m\x07\x9b name^" + oddAddress + "!" + kAdded);
    scan::test::writeSites(folder(), records);
    ProcessRun run = korvane({"--scan"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(terminalSafe(run.out));
    EXPECT_TRUE(terminalSafe(run.err));
    // No server has that page: the failure names it.
    EXPECT_NE(run.err.find(m_pages.url("odd") + "\\x1b[2J\n"), std::string::npos) << run.err;

    // Second version: an HTML case is replaced by its full page, which still holds the before
    // paragraph; a text case gets its line after before.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const bool isHtml = cases[i].page.rfind("<!DOCTYPE", 0) == 0;
        m_pages.setPage("c" + std::to_string(i),
                        isHtml ? cases[i].page : "before\n" + cases[i].page + "\n");
    }
    run = korvane({"--scan", "--diff"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(terminalSafe(run.out));
    EXPECT_TRUE(terminalSafe(run.err));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // One line becomes two: before stays, and the case's line is added as shown.
        const std::string diff = "@@ -1 +1,2 @@\n before\n+" + cases[i].shown + "\n";
        EXPECT_NE(run.out.find(addresses[i] + "\n" + diff), std::string::npos) << run.out;

        // --diff on the single address must print the same hunk, without the address line.
        const ProcessRun shown = korvane({"--diff", addresses[i]});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out, diff);
        EXPECT_TRUE(terminalSafe(shown.out));
    }
    // The message for the odd site must show its escape sequence as text.
    run = korvane({"--diff", oddAddress});
    EXPECT_TRUE(terminalSafe(run.err));
    EXPECT_NE(run.err.find("\\x1b[2J"), std::string::npos) << run.err;

    // --status prints the name, a tab, the address and a tab, and both must show their control
    // bytes escaped, 0x9B as \x9b.
    run = korvane({"--status"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(terminalSafe(run.out));
    EXPECT_NE(run.out.find("Odd\\x1b[31m\\x07\\x9b name\t" + m_pages.url("odd") + "\\x1b[2J\t"),
              std::string::npos)
        << run.out;
}

// ---- Pages in other charsets ------------------------------------------------------------

TEST_F(HostileInput, DiffShowsTheAccentedLettersOfAPageInTheCharsetItDeclares) {
    // contentType defaults to text/plain, so shiftjisheader is the only case that declares a
    // charset in the HTTP header.
    struct Page {
        const char* name;
        std::string before;
        std::string after;
        std::string removed; // as UTF-8
        std::string added;
        std::string contentType = "text/plain";
    };
    // removed and added are the expected lines in UTF-8; the diff must show them rather than the
    // page's own bytes.
    const std::vector<Page> cases{
        {"latin1",
         "<!DOCTYPE html><html><head><meta charset=\"ISO-8859-1\"></head><body><p>caf\xE9</p>",
         "<!DOCTYPE html><html><head><meta charset=\"ISO-8859-1\"></head><body><p>cr\xE8me "
         "br\xFBl\xE9\x65</p>",
         "caf\xC3\xA9", "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65"},
        {"undeclared", "<!DOCTYPE html><p>na\xEFve", "<!DOCTYPE html><p>na\xEFve \x80\x35",
         "na\xC3\xAFve", "na\xC3\xAFve \xE2\x82\xAC\x35"},
        {"shiftjis",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
         "</head><body><p>\x93\xFA\x96\x7B</p>",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
         "</head><body><p>\x93\xFA\x96\x7B\x8C\xEA</p>",
         "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        // Declared in the HTTP header alone: no meta, no byte order mark.
        {"shiftjisheader", "<html><body><p>\x93\xFA\x96\x7B</p>",
         "<html><body><p>\x93\xFA\x96\x7B\x8C\xEA</p>", "\xE6\x97\xA5\xE6\x9C\xAC",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "text/html; charset=Shift_JIS"},
    };
    std::vector<std::string> records;
    for (const Page& page : cases) {
        records.push_back(std::string(page.name) + "^" + m_pages.url(page.name) + "!" + kAdded);
        // Each page is served with its own content type from the first pass on.
        m_pages.setPage(page.name, page.before, page.contentType);
    }
    scan::test::writeSites(folder(), records);
    // The first pass keeps the before pages, the second keeps the after pages.
    ASSERT_EQ(korvane({"--scan"}).status, 0);
    for (const Page& page : cases) {
        m_pages.setPage(page.name, page.after, page.contentType);
    }
    ASSERT_EQ(korvane({"--scan"}).status, 0);
    for (const Page& page : cases) {
        SCOPED_TRACE(page.name);
        const ProcessRun run = korvane({"--diff", m_pages.url(page.name)});
        EXPECT_EQ(run.status, 0) << run.err;
        // Each page's text is one line, so its diff is one removed line and one added line.
        EXPECT_EQ(run.out, "@@ -1 +1 @@\n-" + page.removed + "\n+" + page.added + "\n");
    }
}

} // namespace
} // namespace korvane::app
