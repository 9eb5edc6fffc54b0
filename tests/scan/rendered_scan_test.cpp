// Sites that run their page's scripts, through the real `korvane` and the system's Chromium
// against a loopback server: what the scripts draw is what is compared, local files and downloads
// stay out of reach, a page whose scripts never settle fails at the time limit while the pass goes
// on, and without Chromium such a site says what to install and the others are unchanged. Each
// scan starts a browser of its own, so the cases share their scans where they can.

#include "history/history_store.h"
#include "render/browser.h"
#include "scan_fixture.h"
#include "store/profile_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::kAdded;
using test::PageServer;
using test::ProcessRun;
using test::runProcess;

const std::string kHtml = "text/html";

// A shell whose content a script inserts, fetched from /page/<from> after a short delay, as a
// shop or a dashboard draws its numbers.
std::string shellFetching(const std::string& from) {
    return "<!DOCTYPE html><html><body><h1>Shop</h1><div id=\"out\">loading</div><script>"
           "setTimeout(() => fetch('/page/" +
           from +
           "').then(r => r.text()).then(t => { document.getElementById('out').textContent = t; "
           "}), 200);</script></body></html>";
}

ProcessRun korvane(const TempFolder& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--folder", folder.path().string()});
    return runProcess(KORVANE_EXECUTABLE, arguments);
}

void writeSites(const TempFolder& folder, const std::vector<std::string>& addresses) {
    std::vector<std::string> values;
    int number = 1;
    for (const std::string& address : addresses) {
        values.push_back("site " + std::to_string(number++) + "^" + address + "!" + kAdded);
    }
    test::writeSites(folder, values);
}

void setLimit(const TempFolder& folder, int seconds) {
    store::ProfileFile(folder.path() / "kv.ini")
        .write("RENDER", "TIMELIMIT", std::to_string(seconds));
}

// PATH for one block, restored after it.
class PathFor {
public:
    explicit PathFor(const std::string& path)
        : m_old(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathFor() { ::setenv("PATH", m_old.c_str(), 1); }
    PathFor(const PathFor&) = delete;
    PathFor& operator=(const PathFor&) = delete;

private:
    std::string m_old;
};

// A shell whose content a script inserts, fetched from /page/price after a short delay, as a
// shop or a dashboard draws its numbers; and the same script trying to read a local file (by
// fetch and in a frame) and to download a file.
std::string shopPage(const std::string& fileAddress) {
    return "<!DOCTYPE html><html><body><h1>Shop</h1><div id=\"out\">loading</div>"
           "<div id=\"got\">nothing</div><iframe src=\"" +
           fileAddress +
           "\"></iframe><script>"
           "setTimeout(() => fetch('/page/price').then(r => r.text()).then(t => { "
           "document.getElementById('out').textContent = t; }), 200);"
           "fetch('" +
           fileAddress +
           "').then(r => r.text())"
           ".then(t => { document.getElementById('got').textContent = 'read ' + t; })"
           ".catch(() => { document.getElementById('got').textContent = 'refused'; });"
           "const a = document.createElement('a'); a.href = '/page/payload';"
           "a.download = 'payload.bin'; document.body.appendChild(a); a.click();"
           "</script></body></html>";
}

// The page kept last for the address.
std::string keptPage(const TempFolder& folder, const std::string& address) {
    history::HistoryStore store(folder.path() / history::HistoryStore::kFileName,
                                history::HistoryStore::Access::ReadOnly);
    const std::vector<history::Version> latest = store.latestVersions(address, 1);
    return latest.empty() ? std::string() : latest.front().page;
}

TEST(RenderedScan, WhatTheScriptsDrawIsComparedAndNoFileOrDownloadReachesThePage) {
    TempFolder secret;
    { std::ofstream(secret.path() / "secret.txt") << "the secret words"; }
    PageServer server;
    server.setPage("shop", shopPage("file://" + (secret.path() / "secret.txt").string()), kHtml);
    server.setPage("price", "price 10 EUR");
    server.setPage("payload", "downloaded payload", "application/octet-stream");
    TempFolder folder;
    writeSites(folder, {server.url("shop"), server.url("a")});
    const ProcessRun on = korvane(folder, {"--filter", server.url("shop"), "--render", "on"});
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(korvane(folder, {"--filter", server.url("shop")}).out, "render: on\n");

    // Where a download would land.
    TempFolder home;
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ProcessRun first = korvane(folder, {"--scan"});
    ::setenv("HOME", oldHome.c_str(), 1);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, server.url("shop") + "\n" + server.url("a") + "\n") << first.err;
    // The version kept is the document as drawn: the inserted text in it, the file not.
    const std::string drawn = keptPage(folder, server.url("shop"));
    EXPECT_NE(drawn.find("<div id=\"out\">price 10 EUR</div>"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("<div id=\"got\">refused</div>"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("secret words"), std::string::npos) << drawn;
    // Chromium keeps settings of its own under the home folder, but no download lands anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        EXPECT_EQ(entry.path().filename().string().find("payload"), std::string::npos)
            << entry.path();
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().find("payload"), std::string::npos);
    }

    // The shell is the same byte for byte; only what its script fetches changes.
    ProcessRun same = korvane(folder, {"--scan"});
    EXPECT_EQ(same.out, "") << same.err;
    server.setPage("price", "price 12 EUR");
    ProcessRun changed = korvane(folder, {"--scan", "--diff"});
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(changed.out.rfind(server.url("shop") + "\n", 0), 0u) << changed.out;
    EXPECT_NE(changed.out.find("-price 10 EUR\n+price 12 EUR"), std::string::npos) << changed.out;
    EXPECT_EQ(changed.out.find(server.url("a")), std::string::npos) << changed.out;
}

TEST(RenderedScan, ScriptsThatNeverSettleFailAtTheLimitAndThePassGoesOn) {
    PageServer server;
    server.setPage("busy",
                   "<html><body><p id=\"t\"></p><script>setInterval(() => "
                   "{ document.getElementById('t').textContent = Date.now(); }, 50);</script>"
                   "</body></html>",
                   kHtml);
    TempFolder folder;
    writeSites(folder, {server.url("busy"), server.url("a")});
    setLimit(folder, 1);
    ASSERT_EQ(korvane(folder, {"--filter", server.url("busy"), "--render", "on"}).status, 0);

    ProcessRun scan = korvane(folder, {"--scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, server.url("a") + "\n");
    EXPECT_NE(scan.err.find("korvane: scripts did not finish in 1 s, not compared: " +
                            server.url("busy")),
              std::string::npos)
        << scan.err;
    EXPECT_EQ(test::checkValue(folder, 1), kAdded);
    ProcessRun status = korvane(folder, {"--status"});
    EXPECT_NE(status.out.find("\tscripts did not finish in 1 s"), std::string::npos) << status.out;
}

TEST(RenderedScan, WithoutChromiumTheSiteSaysWhatToInstallAndTheOthersAreUnchanged) {
    PageServer server;
    server.setPage("shop", shellFetching("price"), kHtml);
    server.setPage("price", "price 10 EUR");
    TempFolder folder;
    writeSites(folder, {server.url("a"), server.url("shop"), server.url("b")});
    TempFolder emptyBin;
    const PathFor noChromium(emptyBin.path().string());
    const ProcessRun on = korvane(folder, {"--filter", server.url("shop"), "--render", "on"});
    EXPECT_EQ(on.status, 0);
    EXPECT_NE(on.err.find("needs Chromium: install the package chromium"), std::string::npos)
        << on.err;

    ProcessRun scan = korvane(folder, {"--scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, server.url("a") + "\n" + server.url("b") + "\n");
    EXPECT_EQ(scan.err, "korvane: needs Chromium: install the package chromium, not compared: " +
                            server.url("shop") + "\n");
    EXPECT_EQ(test::checkValue(folder, 2), kAdded);
    ProcessRun status = korvane(folder, {"--status"});
    EXPECT_NE(status.out.find("\tneeds Chromium: install the package chromium"), std::string::npos)
        << status.out;
}

TEST(RenderedScan, TheSwitchOnTheCommandLine) {
    PageServer server;
    TempFolder folder;
    writeSites(folder, {server.url("a")});
    const std::string address = server.url("a");
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> refused = {
        {{"--filter", address, "--render", "yes"}, 2},
        {{"--filter", address, "--render"}, 2},
        {{"--render", "on"}, 2},
        {{"--filter", address, "--render", "on", "--render", "off"}, 2},
        {{"--filter", address, "--render", "on", "--clear"}, 2},
        {{"--filter", server.url("not-listed"), "--render", "on"}, 2},
    };
    for (const Case& refusal : refused) {
        const ProcessRun run = korvane(folder, refusal.arguments);
        EXPECT_EQ(run.status, refusal.status) << refusal.arguments.back() << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "filters.ini"));
    }
    ASSERT_EQ(korvane(folder, {"--filter", address, "--render", "on", "--order", "any"}).status, 0);
    EXPECT_EQ(korvane(folder, {"--filter", address}).out, "order: any\nrender: on\n");
    ASSERT_EQ(korvane(folder, {"--filter", address, "--render", "off"}).status, 0);
    EXPECT_EQ(korvane(folder, {"--filter", address}).out, "order: any\n");
}

TEST(RenderAddresses, OnlyWebAddressesMayBeRequested) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://127.0.0.1/a", true},
        {"HTTPS://example.org/", true},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"chrome://settings", false},
        {"ftp://example.org/a", false},
        {"javascript:alert(1)", false},
        {"filesystem:http://a/b", false},
        {"", false},
        {"http", false},
    };
    for (const auto& [address, allowed] : cases) {
        EXPECT_EQ(render::requestAllowed(address), allowed) << address;
    }
}

} // namespace
} // namespace korvane::scan
