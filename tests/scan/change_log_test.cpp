/*
 * Checks timeStamp and ChangeLog against exact output. timeStamp must render a moment as weekday,
 * day, month, year and 24-hour time in the local zone, with a fixed GMT ending, and take its day
 * and month names from LC_TIME. ChangeLog must create log.txt in its folder on the first append,
 * add one CRLF-ended name^address!stamp line per append after any earlier content, and report a
 * failed write through store::Result. TimeZone and TimeLocaleGuard change the process-wide TZ and
 * LC_TIME and restore them when they go, so each test that relies on the C locale sets it itself
 * first.
 */
#include "scan/change_log.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// environ is passed to posix_spawnp so that localedef runs with this process's environment.
extern char** environ;

namespace korvane::scan {
namespace {

using test::TempFolder;

// Sets the time zone for the life of the object so that moments give known local times.
class TimeZone {
public:
    // Records whether TZ was set at all, so the destructor can tell an unset variable from one
    // holding some value; tzset after setenv makes localtime use the new zone.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
            m_hadOld = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts TZ back to the saved value, or removes it if it was unset, then calls tzset again so
    // later tests see the original zone.
    ~TimeZone() {
        if (m_hadOld) {
            ::setenv("TZ", m_old.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Copied, because the string getenv returned may be overwritten by the setenv that follows; it
    // means something only when m_hadOld is true.
    std::string m_old;
    bool m_hadOld = false;
};

// Puts LC_TIME back to "C" however the test ends.
class TimeLocaleGuard {
public:
    // Also drops LOCPATH, which FollowsTheTimeLocaleForNames may point at a temporary folder that
    // is deleted when that test ends.
    ~TimeLocaleGuard() {
        std::setlocale(LC_TIME, "C");
        ::unsetenv("LOCPATH");
    }
};

// A moment in seconds since the epoch and the exact text timeStamp must give for it in UTC under
// the C locale.
struct StampCase {
    std::time_t moment;
    const char* expected;
};

class TimeStampInC : public ::testing::TestWithParam<StampCase> {};

// UTC0 makes local time equal UTC, so the expected texts need no offset; the locale is set here
// because another test may have left it changed.
TEST_P(TimeStampInC, GivesEnglishNamesPaddedFieldsAnd24HourTime) {
    TimeZone utc("UTC0");
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(timeStamp(GetParam().moment), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Moments, TimeStampInC,
                         ::testing::Values(
                             // day, hour, minute and second below 10 get their leading zero
                             StampCase{1260004023, "Sat, 05 Dec 2009 09:07:03 GMT"},
                             StampCase{1609459200, "Fri, 01 Jan 2021 00:00:00 GMT"},
                             // afternoon stays in the 24-hour form
                             StampCase{1688911509, "Sun, 09 Jul 2023 14:05:09 GMT"},
                             StampCase{920246399, "Sun, 28 Feb 1999 23:59:59 GMT"},
                             // past the 32-bit limit of time values
                             StampCase{2151316800, "Thu, 04 Mar 2038 12:00:00 GMT"}));

TEST(TimeStamp, UsesLocalTimeDespiteTheGmtEnding) {
    // Two hours east of Greenwich: 09:07:03 there is 11:07:03 here.
    TimeZone east("XXT-2");
    // The C locale keeps the names English, so only the hour shift is under test.
    std::setlocale(LC_TIME, "C");
    // The same moment as the first row of the table above, with two hours added to its time of
    // day.
    EXPECT_EQ(timeStamp(1260004023), "Sat, 05 Dec 2009 11:07:03 GMT");
    // Late in the evening at Greenwich is already the next day here.
    EXPECT_EQ(timeStamp(920246399), "Mon, 01 Mar 1999 01:59:59 GMT");
}

// Builds the German locale from the system's locale sources into folder; false when the sources
// or localedef are missing.
bool buildGermanLocale(const std::filesystem::path& folder) {
    // localedef writes the compiled locale under this name, which is the name setlocale asks for
    // once LOCPATH points at folder.
    const std::string target = (folder / "de_DE.UTF-8").string();
    std::vector<std::string> args = {"localedef", "-i", "de_DE", "-f", "UTF-8", target};
    std::vector<char*> argv;
    // posix_spawnp takes mutable char pointers, so they point into args, which must outlive the
    // spawn.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // The argument list given to posix_spawnp must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The p variant searches PATH; a nonzero return means localedef could not be started, which is
    // treated like missing sources.
    if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // Waits for this child only; failing to reap it counts as not built.
    if (::waitpid(pid, &status, 0) != pid) {
        return false;
    }
    // Success needs a normal exit with status 0 and the locale actually present at target.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(target);
}

TEST(TimeStamp, FollowsTheTimeLocaleForNames) {
    TimeZone utc("UTC0");
    TimeLocaleGuard guard;
    TempFolder localeFolder;
    // The two usual spellings of an installed German locale are tried before one is built.
    bool german = std::setlocale(LC_TIME, "de_DE.UTF-8") != nullptr ||
                  std::setlocale(LC_TIME, "de_DE.utf8") != nullptr;
    // A locale is built only when none is installed; LOCPATH makes the C library look for locale
    // data in localeFolder.
    if (!german && buildGermanLocale(localeFolder.path())) {
        ::setenv("LOCPATH", localeFolder.path().c_str(), 1);
        german = std::setlocale(LC_TIME, "de_DE.UTF-8") != nullptr;
    }
    if (!german) {
        GTEST_SKIP() << "no German locale is installed or can be built";
    }
    // Under a German LC_TIME the weekday and month become German abbreviations, while digits,
    // field order and the GMT ending stay as in the C case.
    EXPECT_EQ(timeStamp(1260004023), "Sa, 05 Dez 2009 09:07:03 GMT");
    EXPECT_EQ(timeStamp(1688911509), "So, 09 Jul 2023 14:05:09 GMT");
}

// A line as the log writes it: name "^" address "!" timestamp, CRLF.
const std::regex
    kLine(R"(([^^]*)\^([^!]*)!([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)\r\n)");

TEST(ChangeLog, FirstAppendCreatesTheFileWithOneLine) {
    // The C locale is set so that the stamps taken below and the one the log writes match kLine.
    std::setlocale(LC_TIME, "C");
    TempFolder folder;
    ChangeLog log(folder.path());
    // ChangeLog keeps its file at log.txt in the given folder, and constructing it alone creates
    // nothing.
    EXPECT_EQ(log.path(), folder.file("log.txt"));
    ASSERT_FALSE(folder.exists("log.txt"));

    // Stamps are taken just before and just after the append; the logged stamp must equal one of
    // them, which allows for a second boundary passing during the append.
    const std::string before = timeStamp(std::time(nullptr));
    ASSERT_TRUE(log.append("Example", "http://example.com/"));
    const std::string after = timeStamp(std::time(nullptr));

    const std::string content = folder.read("log.txt");
    std::smatch match;
    // regex_match needs the whole content to be one line, so a second line or a missing CRLF fails
    // here.
    ASSERT_TRUE(std::regex_match(content, match, kLine)) << content;
    EXPECT_EQ(match[1], "Example");
    EXPECT_EQ(match[2], "http://example.com/");
    EXPECT_TRUE(match[3] == before || match[3] == after) << match[3];
}

TEST(ChangeLog, AppendsLinesInOrderAndKeepsEarlierOnes) {
    std::setlocale(LC_TIME, "C");
    TempFolder folder;
    // An existing line stands for a log left by an earlier run; it must survive unchanged at the
    // start.
    folder.write("log.txt", "Old^http://old/!Sat, 05 Dec 2009 09:07:03 GMT\r\n");
    ChangeLog log(folder.path());
    ASSERT_TRUE(log.append("First", "http://one/"));
    ASSERT_TRUE(log.append("Second", "http://two/path?q=1"));
    // A repeated entry is appended again, not merged with the earlier one.
    ASSERT_TRUE(log.append("First", "http://one/"));

    std::string content = folder.read("log.txt");
    const std::string old = "Old^http://old/!Sat, 05 Dec 2009 09:07:03 GMT\r\n";
    ASSERT_EQ(content.substr(0, old.size()), old);
    content.erase(0, old.size());

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"First", "http://one/"}, {"Second", "http://two/path?q=1"}, {"First", "http://one/"}};
    for (const auto& [name, address] : expected) {
        // Lines are taken off one at a time at each CRLF; end + 2 keeps the CRLF so kLine checks
        // the ending too.
        const auto end = content.find("\r\n");
        ASSERT_NE(end, std::string::npos) << "missing line for " << name;
        const std::string line = content.substr(0, end + 2);
        content.erase(0, end + 2);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, kLine)) << line;
        EXPECT_EQ(match[1], name);
        EXPECT_EQ(match[2], address);
    }
    // Nothing may follow the third appended line.
    EXPECT_EQ(content, "");
}

TEST(ChangeLog, ReportsAFileThatCannotBeWritten) {
    // A directory where the file should be fails for every user, root included.
    TempFolder folder;
    std::filesystem::create_directory(folder.file("log.txt"));
    ChangeLog log(folder.path());
    const store::Result appended = log.append("Name", "http://example.com/");
    ASSERT_FALSE(appended);
    // The failure detail is the system's message for EISDIR, so the open error reaches the caller
    // as text.
    EXPECT_EQ(appended.failure().detail, std::strerror(EISDIR));
    // The failed append must leave the directory in place.
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("log.txt")));
}

TEST(ChangeLog, ReportsAReadOnlyFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0555);
    ChangeLog log(folder.path());
    const store::Result appended = log.append("Name", "http://example.com/");
    ::chmod(folder.path().c_str(), 0755);
    // The assertions come only after the mode is put back to 0755, so a failing check still leaves
    // a folder TempFolder can delete.
    ASSERT_FALSE(appended);
    // A permission error maps to Reason::NotAllowed rather than only a message.
    EXPECT_EQ(appended.failure().reason, store::Reason::NotAllowed);
    // A failed append leaves no file behind.
    EXPECT_FALSE(folder.exists("log.txt"));
}

} // namespace
} // namespace korvane::scan
