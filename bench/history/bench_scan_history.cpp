// The cost of the page history in a pass: 2,000 pages of 50 KiB on a loopback server, a first
// pass (every site new) and an unchanged pass, each with the history and without it, beside one
// curl process fetching the same pages one after another. An argument N makes the server answer
// each request after N ms, as a far server would (the pages are compressed and written while the
// next ones are fetched).

#include "net/page_fetcher.h"
#include "scan/pass_builder.h"
#include "store/site_list_file.h"

#include "http_server.h"
#include "measure.h"
#include "temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace scan = korvane::scan;

int kSites = 2000;
constexpr std::size_t kPageSize = 50 * 1024;

using korvane::bench::median;
using korvane::bench::seconds;

// About 50 KiB of prose-like HTML per site, different for every site.
std::string pageFor(int number) {
    static const char* const kWords[] = {
        "river",   "market", "council", "report", "weather", "station", "number", "street",
        "evening", "season", "price",   "offer",  "article", "reader",  "city",   "garden"};
    std::string page = "<html><head><title>Site " + std::to_string(number) +
                       "</title><script>var s=1;</script></head><body>\n";
    unsigned x = static_cast<unsigned>(number) * 2654435761u + 1;
    while (page.size() < kPageSize) {
        page += "<p>";
        for (int w = 0; w < 12; ++w) {
            x = x * 1103515245u + 12345u;
            page += kWords[(x >> 16) % 16];
            page += ' ';
        }
        page += "</p>\n";
    }
    return page + "</body></html>\n";
}

class SiteServer {
public:
    explicit SiteServer(int delayMs) {
        for (int i = 1; i <= kSites; ++i) {
            m_pages.push_back(pageFor(i));
        }
        // Every answer closes its connection: each fetch pays a new connection, for the program
        // and for curl alike.
        m_http.server().set_keep_alive_max_count(1);
        m_http.server().Get(R"(/site/(\d+))", [this, delayMs](const httplib::Request& request,
                                                              httplib::Response& response) {
            if (delayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            }
            const int number = std::stoi(request.matches[1]);
            response.set_content(m_pages[static_cast<std::size_t>(number - 1)], "text/html");
        });
        m_http.start();
    }
    std::string url(int number) const { return m_http.url("/site/" + std::to_string(number)); }

private:
    std::vector<std::string> m_pages;
    // Last, so that it stops serving before the pages its handler reads are gone.
    korvane::test::HttpServer m_http;
};

struct Counter : scan::ScanObserver {
    int changed = 0;
    void siteChanged(const std::string&, const korvane::net::FetchResult&) override { ++changed; }
};

double pass(const fs::path& folder, bool withHistory, int& changed) {
    const auto start = SteadyClock::now();
    Counter counter;
    {
        scan::PassBuilder::Hooks hooks;
        hooks.fetch = [](const std::string& address) {
            return korvane::net::readUrl(address);
        };
        hooks.keepHistory = withHistory;
        hooks.historyProblem = [](const std::string& problem) {
            std::cerr << "history: " << problem << '\n';
        };
        // The history's last batch is written as the builder goes: part of the pass.
        scan::PassBuilder built(folder, counter, std::move(hooks));
        built.run();
    }
    changed = counter.changed;
    return seconds(SteadyClock::now() - start);
}

double curlPass(const fs::path& folder, const SiteServer& server) {
    const fs::path config = folder / "curl.cfg";
    {
        std::ofstream out(config);
        for (int i = 1; i <= kSites; ++i) {
            out << "url = \"" << server.url(i) << "\"\noutput = \"/dev/null\"\n";
        }
    }
    // Compressed, as the pass asks for its pages: the test server compresses each answer on the
    // fly, which is most of the time of a fetch on loopback.
    std::vector<std::string> args = {"curl", "--silent", "--compressed", "--noproxy",
                                     "*",    "--config", config.string()};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const auto start = SteadyClock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds(SteadyClock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    // A line as soon as it is measured, also into a pipe: the run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    if (delayMs > 0) {
        kSites = 300; // keeps the run short
    }
    std::printf("server answers after %d ms\n", delayMs);
    SiteServer server(delayMs);
    korvane::test::TempFolder plain;
    korvane::test::TempFolder kept;
    std::vector<korvane::store::SiteRecord> records;
    for (int i = 1; i <= kSites; ++i) {
        records.push_back({"Site " + std::to_string(i), server.url(i), "new"});
    }
    korvane::store::SiteListFile(plain.path()).writeAll(records);
    korvane::store::SiteListFile(kept.path()).writeAll(records);
    plain.write("kv.ini", "[LOG]\r\nLOG=0\r\n");
    kept.write("kv.ini", "[LOG]\r\nLOG=0\r\n");

    int changed = 0;
    const double firstPlain = pass(plain.path(), false, changed);
    const int changedPlain = changed;
    const double firstKept = pass(kept.path(), true, changed);
    std::printf("first pass, %d new pages of 50 KiB: without history %.3f s (%d listed), with "
                "history %.3f s (%d listed); ratio %.2f (target <= 1.5)\n",
                kSites, firstPlain, changedPlain, firstKept, changed, firstKept / firstPlain);

    std::vector<double> plainRuns;
    std::vector<double> keptRuns;
    std::vector<double> curlRuns;
    for (int round = 0; round < 5; ++round) {
        plainRuns.push_back(pass(plain.path(), false, changed));
        keptRuns.push_back(pass(kept.path(), true, changed));
        curlRuns.push_back(curlPass(plain.path(), server));
    }
    const double p = median(plainRuns);
    const double k = median(keptRuns);
    const double c = median(curlRuns);
    std::printf("unchanged pass, %d pages (median of 5): without history %.3f s, with history "
                "%.3f s; ratio %.2f (target <= 1.1); one curl process, one page after another: "
                "%.3f s (with history / curl %.2f)\n",
                kSites, p, k, k / p, c, k / c);
    std::error_code error;
    std::printf("history file after the passes: %.1f MiB\n",
                static_cast<double>(fs::file_size(kept.file("history.sqlite"), error)) / 1048576.0);
    return 0;
}
