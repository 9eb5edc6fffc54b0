#pragma once

#include "http_server.h"
#include "temp_folder.h"

#include "scan/page_source.h"
#include "scan/scan_observer.h"
#include "scan/scan_pass.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::scan::test {

inline constexpr const char* kAdded = "Sat, 05 Dec 2009 09:07:03 GMT"; // check value of a new site
inline constexpr const char* kDigestA = "184D29F0D757870B0ACCAB9DFC532631"; // MD5 of "page A"
inline constexpr const char* kDigestB = "589CC38075497440BD510AB9B546055B"; // MD5 of "page B"
inline constexpr const char* kDigestC = "890D4C106BEE5907359C3A30603FE0FA"; // MD5 of "page C"

// A real HTTP server on 127.0.0.1 serving named pages under /page/<name> ("page A" as "a" and so
// on from the start), a cut-off transfer under /cut, a reply in a broken encoding under /garbled,
// and a 404 for unknown names.
class PageServer {
public:
    PageServer();
    ~PageServer(); // lets a held request go

    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void setPage(const std::string& name, const std::string& content);
    // A page served with its own Content-Type header (the others are text/plain).
    void setPage(const std::string& name, const std::string& content,
                 const std::string& contentType);
    int hits(); // requests for /page/... so far

    std::string url(const std::string& name) const { return m_server.url("/page/" + name); }
    std::string cutUrl() const { return m_server.url("/cut"); }
    // A reply whose body is not in the encoding it names.
    std::string garbledUrl() const { return m_server.url("/garbled"); }
    // A page ("page H") whose answer waits until releaseHeld(), or 30 s at most: a slow fetch.
    std::string heldUrl() const { return m_server.url("/held"); }
    // Waits until a request for the held page has arrived that no earlier call saw; false after
    // the time limit.
    bool waitForHeld(std::chrono::milliseconds limit);
    void releaseHeld();
    // An address on a port where nothing listens.
    const std::string& deadAddress() const { return m_deadAddress; }

private:
    korvane::test::HttpServer m_server;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_pages;
    std::map<std::string, std::string> m_types;
    int m_hits = 0;
    std::condition_variable m_heldChanged;
    int m_heldArrivals = 0;
    int m_heldSeen = 0;
    bool m_released = false;
    std::string m_deadAddress;
};

// sites.ini exactly as given: a count and the raw record values for keys 1 to n, CRLF.
void writeSites(const korvane::test::TempFolder& folder, const std::vector<std::string>& values);

// What a pass reports: the changed addresses in list order, and how often it yielded.
class ChangeWatcher : public ScanObserver {
public:
    std::vector<std::string> changed;
    int yields = 0;
    void siteChanged(const std::string& address, const net::FetchResult&) override {
        changed.push_back(address);
    }
    void yieldOnce() override { ++yields; }
};

// One pass over the folder's list with a page history of its own, as the window and --scan make
// one per pass: settings as given, each page fetched by fetch at its site's turn (empty: a plain
// download), the MD5 digest made once. Each problem the history has is added to problems.
ChangeWatcher runRecordedPass(const korvane::test::TempFolder& folder, ScanPass::Settings settings,
                              std::vector<std::string>& problems, FetchFunction fetch = {});

// The check value of site number in the folder's list, as stored now.
std::string checkValue(const korvane::test::TempFolder& folder, int number);

// What a run of the real executable left behind.
struct ProcessRun {
    int status = -1; // the exit status; -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, 0 when none did
    std::string out;
    std::string err;
};

// Runs executable with arguments to its end, standard output and error caught.
ProcessRun runProcess(const std::string& executable, const std::vector<std::string>& arguments);

// Starts it without waiting: finish() then waits for it. Several can run at once.
class StartedProcess {
public:
    StartedProcess(const std::string& executable, const std::vector<std::string>& arguments);
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;
    ProcessRun finish();

private:
    int m_pid = -1;
    std::string m_outFile;
    std::string m_errFile;
};

// A tmpfs of its own mounted on a folder for as long as it lives (the test runs as root); where
// mounting is not allowed, mounted() is false and why() says so.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& at, const std::string& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why() const { return m_why; }
    // Makes it read-only, as a read-only mount of the folder would be; false when not allowed.
    bool remountReadOnly();
    // Writes a file there until the file system is full; returns its size.
    std::uintmax_t fill(const std::string& name) const;

private:
    std::filesystem::path m_at;
    bool m_mounted = false;
    std::string m_why;
};

// The name and address of each line of a change log, in order; a malformed line fails the test.
std::vector<std::pair<std::string, std::string>> logEntries(const std::string& content);

// A skip reason as one word, for the lines a Recorder keeps.
inline std::string reasonText(SkipReason reason) {
    switch (reason) {
    case SkipReason::BrokenRecord:
        return "broken";
    case SkipReason::NoContent:
        return "nocontent";
    case SkipReason::CutOff:
        return "cutoff";
    case SkipReason::TooLarge:
        return "toolarge";
    case SkipReason::KeyReused:
        return "keyreused";
    }
    return "?";
}

// Records every moment of the pass as a line of text, in order, and lets a test act at the
// moments where the window would.
class Recorder : public ScanObserver {
public:
    std::vector<std::string> events;
    std::vector<std::string> changed;
    std::optional<PassSummary> finished;
    int logFailures = 0;
    std::function<void()> onYield;
    std::function<void()> onFinished;
    std::function<bool()> stop;

    void fetchStarted(const std::string& address) override { events.push_back("fetch " + address); }
    void pageFetched(const std::string& address, const net::FetchResult& page) override {
        events.push_back("page " + address + (page.complete ? " complete " : " partial ") +
                         std::to_string(page.body.size()));
    }
    void digestComputed(const std::string& digest) override {
        events.push_back("digest " + digest);
    }
    void statusChanged(const std::string& text) override { events.push_back("status " + text); }
    void siteChanged(const std::string& address, const net::FetchResult&) override {
        events.push_back("changed " + address);
        changed.push_back(address);
    }
    void yieldOnce() override {
        events.push_back("yield");
        if (onYield) {
            onYield();
        }
    }
    bool stopRequested() override { return stop && stop(); }
    void siteSkipped(int number, const std::string& address, SkipReason reason) override {
        events.push_back("skip " + std::to_string(number) + " " + address + " " +
                         reasonText(reason));
    }
    void logWriteFailed() override {
        events.push_back("logfail");
        ++logFailures;
    }
    void changesNotStored(int count, const store::Failure& why) override {
        events.push_back("notstored " + std::to_string(count) + " " + why.detail);
    }
    void hashFailed(const net::HashError& error) override {
        events.push_back("hashfail " + std::to_string(error.number()));
    }
    void passFinished(const PassSummary& summary) override {
        events.push_back("finished");
        finished = summary;
        if (onFinished) {
            onFinished();
        }
    }

    std::vector<std::string> eventsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& event : events) {
            if (event.rfind(prefix, 0) == 0) {
                found.push_back(event);
            }
        }
        return found;
    }
};

} // namespace korvane::scan::test
