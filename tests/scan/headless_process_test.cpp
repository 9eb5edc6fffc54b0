// The real `korvane --scan` ended the ways a pass ends in practice: killed, terminated, or with
// its output closed by the reader (`korvane --scan | head -n1`). Whatever the moment, a change's
// stored check value and its log line agree: both there, or neither.

#include "history/history_store.h"
#include "scan_fixture.h"
#include "store/site_list_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvane::scan {
namespace {

using namespace std::chrono_literals;
using korvane::test::TempFolder;
using test::kAdded;
using test::kDigestA;
using test::kDigestB;
using test::logEntries;

constexpr const char* kDigestH = "6582AF66FB933B503643EE8073AF5177"; // MD5 of "page H"

// `korvane --scan --folder <folder>` with its standard output on a pipe.
class ScanProcess {
public:
    explicit ScanProcess(const TempFolder& folder) {
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("no pipe");
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, out[0]);
        ::posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<std::string> args = {KORVANE_EXECUTABLE, "--scan", "--folder",
                                         folder.path().string()};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // As a shell starts it: default signal actions (this test process may ignore SIGPIPE)
        // and nothing blocked.
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        sigset_t defaults;
        ::sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) {
            ::sigaddset(&defaults, signal);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attributes, &defaults);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int spawned =
            ::posix_spawn(&m_pid, KORVANE_EXECUTABLE, &actions, &attributes, argv.data(), environ);
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
        if (spawned != 0) {
            ::close(m_out);
            throw std::runtime_error("cannot start korvane");
        }
    }

    ~ScanProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        closeOutput();
    }

    ScanProcess(const ScanProcess&) = delete;
    ScanProcess& operator=(const ScanProcess&) = delete;

    void signal(int number) const { ::kill(m_pid, number); }

    // One line of its output, without the line end; "" when the output ended first.
    std::string readLine() {
        std::string line;
        char c = 0;
        while (::read(m_out, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }

    // What head does once it has its line.
    void closeOutput() {
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
    }

    // The status as waitpid gives it.
    int wait() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

class HeadlessProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_TIME, "C");
        // Alpha changed, then a page that takes its time, then Beta.
        test::writeSites(m_folder, {"Alpha^" + m_pages.url("a") + "!" + kAdded,
                                    "Held^" + m_pages.heldUrl() + "!" + kAdded,
                                    "Beta^" + m_pages.url("b") + "!" + kAdded});
        // One page at a time, each at its site's turn: the held page is asked for only once
        // Alpha is through, and Beta only after the held page.
        m_folder.write("kv.ini", "[FETCH]\r\nPARALLEL=1\r\n");
    }

    std::string checkValue(int number) const {
        return store::SiteListFile(m_folder.path()).read(number).record.checkValue;
    }
    std::vector<std::pair<std::string, std::string>> logged() const {
        return logEntries(m_folder.read("log.txt"));
    }
    // Polls the log (the process writes it, not this one) until it holds a line or 10 s passed.
    bool logEventuallyHoldsALine() const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (m_folder.read("log.txt").empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
    using Entries = std::vector<std::pair<std::string, std::string>>;

    test::PageServer m_pages;
    TempFolder m_folder;
};

// Killed without warning while the next page is on its way: the change before it is stored and
// logged by then, not only logged.
TEST_F(HeadlessProcessTest, KilledDuringASlowFetchLeavesTheChangeStoredAndLogged) {
    ScanProcess scan(m_folder);
    EXPECT_EQ(scan.readLine(), m_pages.url("a"));
    ASSERT_TRUE(m_pages.waitForHeld(10s));
    EXPECT_TRUE(logEventuallyHoldsALine());
    scan.signal(SIGKILL);
    scan.wait();

    EXPECT_EQ(logged(), (Entries{{"Alpha", m_pages.url("a")}}));
    EXPECT_EQ(checkValue(1), kDigestA);
    EXPECT_EQ(checkValue(2), kAdded);
}

// Killed the moment the slow fetch starts, before anything had time to be written: whichever way
// it went, the record and the log agree.
TEST_F(HeadlessProcessTest, KilledAtTheStartOfASlowFetchLeavesRecordAndLogAgreeing) {
    ScanProcess scan(m_folder);
    ASSERT_TRUE(m_pages.waitForHeld(10s));
    scan.signal(SIGKILL);
    scan.wait();

    const bool stored = checkValue(1) == kDigestA;
    const Entries expected = stored ? Entries{{"Alpha", m_pages.url("a")}} : Entries{};
    EXPECT_EQ(logged(), expected);
    EXPECT_EQ(checkValue(2), kAdded);
}

TEST_F(HeadlessProcessTest, TerminatedDuringAFetchStoresWhatIsPendingAndExitsWithOne) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        test::writeSites(m_folder, {"Alpha^" + m_pages.url("a") + "!" + kAdded,
                                    "Held^" + m_pages.heldUrl() + "!" + kAdded,
                                    "Beta^" + m_pages.url("b") + "!" + kAdded});
        std::filesystem::remove(m_folder.file("log.txt"));
        ScanProcess scan(m_folder);
        ASSERT_TRUE(m_pages.waitForHeld(10s));
        // At once, well within the batch's delay: the change is still pending.
        scan.signal(signal);
        const int status = scan.wait();

        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(checkValue(1), kDigestA);
        EXPECT_EQ(logged(), (Entries{{"Alpha", m_pages.url("a")}}));
        EXPECT_EQ(checkValue(2), kAdded);
        EXPECT_EQ(checkValue(3), kAdded);
    }
}

// With the pages fetched ahead, the held page is asked for at once, and Beta's page is in long
// before the pass reaches it. Terminated while the pass waits for the held page (its batch with
// Alpha stored meanwhile), the process keeps Alpha's change and nothing of the pages ahead.
TEST_F(HeadlessProcessTest, TerminatedWhilePagesWaitAheadKeepsOnlyWhatThePassReached) {
    std::filesystem::remove(m_folder.file("kv.ini"));
    ScanProcess scan(m_folder);
    EXPECT_EQ(scan.readLine(), m_pages.url("a"));
    ASSERT_TRUE(m_pages.waitForHeld(10s));
    // Alpha's line is printed before its change is queued for storing; once it is logged, the
    // pass is past it and waits for the held page.
    EXPECT_TRUE(logEventuallyHoldsALine());
    scan.signal(SIGTERM);
    const int status = scan.wait();

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(checkValue(1), kDigestA);
    EXPECT_EQ(logged(), (Entries{{"Alpha", m_pages.url("a")}}));
    EXPECT_EQ(checkValue(2), kAdded);
    EXPECT_EQ(checkValue(3), kAdded);
}

// `korvane --scan | head -n1`: the reader goes after the first line. The next change finds the
// output closed and ends the pass, with what was stored before it and nothing after.
TEST_F(HeadlessProcessTest, ClosedOutputEndsThePassWithStatusOneAndNothingHalfDone) {
    test::writeSites(m_folder, {"Alpha^" + m_pages.url("a") + "!" + kAdded,
                                "Held^" + m_pages.heldUrl() + "!" + kAdded,
                                "Beta^" + m_pages.url("b") + "!" + kAdded});
    ScanProcess scan(m_folder);
    EXPECT_EQ(scan.readLine(), m_pages.url("a"));
    scan.closeOutput();
    // Only now the held page comes, so its line meets a closed pipe.
    ASSERT_TRUE(m_pages.waitForHeld(10s));
    m_pages.releaseHeld();
    const int status = scan.wait();

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(checkValue(1), kDigestA);
    EXPECT_EQ(logged(), (Entries{{"Alpha", m_pages.url("a")}}));
    // The held page's change was never shown: neither stored nor logged, so the next pass shows
    // it. Beta was never fetched.
    EXPECT_EQ(checkValue(2), kAdded);
    EXPECT_EQ(checkValue(3), kAdded);
    EXPECT_NE(checkValue(2), kDigestH);
}

// Terminated while the pass waits for a slow page: the page is given up, the pass ends there, and
// every change it logged has its page kept in the history (the diff shows it, not an older one).
TEST_F(HeadlessProcessTest, TerminatedMidPassKeepsTheVersionOfEveryLoggedChange) {
    ScanProcess scan(m_folder);
    EXPECT_EQ(scan.readLine(), m_pages.url("a"));
    ASSERT_TRUE(m_pages.waitForHeld(10s));
    scan.signal(SIGTERM);
    const int status = scan.wait();

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(logged(), (Entries{{"Alpha", m_pages.url("a")}}));
    history::HistoryStore kept(m_folder.file("history.sqlite"),
                               history::HistoryStore::Access::ReadOnly);
    for (const auto& [name, address] : logged()) {
        const std::vector<history::Version> versions = kept.latestVersions(address, 1);
        ASSERT_EQ(versions.size(), 1u) << name;
        EXPECT_EQ(versions.front().digest, kDigestA);
    }
    EXPECT_EQ(checkValue(1), kDigestA);
    // The page given up is no failure of the site: it stays as it was, for the next pass.
    EXPECT_EQ(checkValue(2), kAdded);
    EXPECT_FALSE(kept.siteState(m_pages.heldUrl()).has_value());
    EXPECT_EQ(checkValue(3), kAdded);
    EXPECT_EQ(kept.problem(), "");
}

// A pass held up where no signal reaches it (the second copy of a page whose lines may change on
// every visit, which takes its time): a second signal ends the process at once, and so does the
// time without progress after the first. Nothing is logged that is not stored.
class HeldSecondCopy : public HeadlessProcessTest {
protected:
    void SetUp() override {
        m_server.server().Get("/flip", [this](const httplib::Request&, httplib::Response& reply) {
            std::unique_lock lock(m_mutex);
            const bool hold = m_armed && ++m_armedRequests == 2;
            if (hold) {
                ++m_holding;
                m_changed.notify_all();
                m_changed.wait_for(lock, 30s, [this] { return m_released; });
            }
            reply.set_content(m_content, "text/plain");
        });
        m_server.start();
        m_flip = m_server.url("/flip");
        test::writeSites(m_folder, {"Alpha^" + m_pages.url("a") + "!" + kAdded,
                                    "Flip^" + m_flip + "!" + kAdded});
        m_folder.write("kv.ini", "[COMPARE]\r\nVOLATILE=1\r\n");
        // A first pass keeps a version of each page to compare with.
        const ScanRun first =
            test::runProcess(KORVANE_EXECUTABLE, {"--scan", "--folder", m_folder.path().string()});
        ASSERT_EQ(first.status, 0) << first.err;
        m_log = m_folder.read("log.txt");
        // Both change; the second copy of Flip's page then takes its time.
        m_pages.setPage("a", "page B");
        const std::lock_guard lock(m_mutex);
        m_content = "two";
        m_armed = true;
    }
    void TearDown() override {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }
    bool waitForTheSecondCopy() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_holding > 0; });
    }
    // Every change logged in the held pass is stored, and the held site's is neither.
    void expectNothingLoggedUnstored() const {
        const std::string log = m_folder.read("log.txt");
        ASSERT_EQ(log.compare(0, m_log.size(), m_log), 0);
        for (const auto& [name, address] : logEntries(log.substr(m_log.size()))) {
            EXPECT_EQ(name, "Alpha");
            EXPECT_EQ(checkValue(1), kDigestB);
        }
        EXPECT_EQ(checkValue(2), "F97C5D29941BFB1B2FDAB0874906AB82"); // MD5 of "one"
    }

    using ScanRun = test::ProcessRun;

    korvane::test::HttpServer m_server;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_content = "one";
    bool m_armed = false;
    int m_armedRequests = 0;
    int m_holding = 0;
    bool m_released = false;
    std::string m_flip;
    std::string m_log;
};

TEST_F(HeldSecondCopy, ASecondSignalEndsTheProcessAtOnce) {
    ScanProcess scan(m_folder);
    ASSERT_TRUE(waitForTheSecondCopy());
    scan.signal(SIGTERM);
    scan.signal(SIGINT);
    const int status = scan.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    expectNothingLoggedUnstored();
}

TEST_F(HeldSecondCopy, WithoutProgressAfterTheSignalTheProcessEndsOnItsOwn) {
    ScanProcess scan(m_folder);
    ASSERT_TRUE(waitForTheSecondCopy());
    scan.signal(SIGHUP);
    // The second copy is held for 30 s: the process ends before, by itself.
    const int status = scan.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    {
        const std::lock_guard lock(m_mutex);
        EXPECT_FALSE(m_released);
    }
    expectNothingLoggedUnstored();
}

// Changes stored while the log cannot take their lines are logged by the next run, once: the
// page history keeps whether each change's line was written.
TEST(UnloggedChangesTest, AreLoggedByTheNextRunOnce) {
    std::setlocale(LC_TIME, "C");
    TempFolder folder;
    test::PageServer pages;
    test::writeSites(folder, {"Alpha^" + pages.url("a") + "!" + kAdded,
                              "Beta^" + pages.url("b") + "!" + kAdded});
    const std::vector<std::string> arguments = {"--scan", "--folder", folder.path().string()};
    // A folder where the log should be: every append fails, the list is written all the same.
    std::filesystem::create_directory(folder.file("log.txt"));
    const test::ProcessRun full = test::runProcess(KORVANE_EXECUTABLE, arguments);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("2 changes were stored but not logged"), std::string::npos) << full.err;
    EXPECT_EQ(store::SiteListFile(folder.path()).read(1).record.checkValue, kDigestA);

    std::filesystem::remove(folder.file("log.txt"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const test::ProcessRun again = test::runProcess(KORVANE_EXECUTABLE, arguments);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, ""); // nothing new: the pages are as they were
        const auto entries = logEntries(folder.read("log.txt"));
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], std::make_pair(std::string("Alpha"), pages.url("a")));
        EXPECT_EQ(entries[1], std::make_pair(std::string("Beta"), pages.url("b")));
    }
}

} // namespace
} // namespace korvane::scan
