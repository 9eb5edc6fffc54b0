// Headless scan passes over 1,000 and 10,000 sites served by a loopback HTTP server: a first pass
// (every site new), an unchanged pass and a pass with half the sites changed. Prints the total
// time, the time per site spent outside the fetches, the peak memory and the bytes the pass wrote
// to the disk (write_bytes of /proc/self/io: sites.ini, the log and the history; and wchar, all
// the bytes handed to write calls) of each pass, with the bytes per change; beside them, one curl
// process fetching the same pages one after another, each over a new connection.

#include "cli/headless_scan.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"

#include "http_server.h"
#include "measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace cli = korvane::cli;
namespace scan = korvane::scan;
namespace store = korvane::store;

using korvane::bench::peakKiB;
using korvane::bench::resetPeak;
using korvane::bench::seconds;

struct IoCounts {
    long long writeBytes = 0; // what went to the storage
    long long wchar = 0;      // what went to write calls
};

IoCounts ioCounts() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    IoCounts counts;
    while (io >> name >> value) {
        if (name == "write_bytes:") {
            counts.writeBytes = value;
        } else if (name == "wchar:") {
            counts.wchar = value;
        }
    }
    return counts;
}

// About 1 KiB of page text for a site; the version changes it.
std::string pageFor(const std::string& number, int version) {
    std::string page = "<html><head><title>Site " + number + "</title></head><body>\n";
    while (page.size() < 1000) {
        page += "<p>Line of text for site " + number + ", version " + std::to_string(version) +
                ".</p>\n";
    }
    return page + "</body></html>\n";
}

class SiteServer {
public:
    SiteServer() {
        // Every answer closes its connection: each fetch pays a new connection, for the program
        // and for curl alike.
        m_http.server().set_keep_alive_max_count(1);
        m_http.server().Get(R"(/site/(\d+))",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                const std::string number = request.matches[1];
                                const bool toggled = m_toggled.load() && std::stoi(number) % 2 == 0;
                                response.set_content(pageFor(number, toggled ? 2 : 1), "text/html");
                            });
        m_http.start();
    }
    std::string url(int number) const { return m_http.url("/site/" + std::to_string(number)); }
    void toggleHalf() { m_toggled = true; }
    void reset() { m_toggled = false; }

private:
    std::atomic<bool> m_toggled{false};
    // Last, so that it stops serving before what its handler reads is gone.
    korvane::test::HttpServer m_http;
};

struct PassFigures {
    double total = 0;
    double inFetch = 0;
    long peak = 0;
    std::size_t changedLines = 0;
    IoCounts written;
};

PassFigures headlessPass(const std::filesystem::path& folder) {
    Clock::duration inFetch{};
    const scan::FetchFunction fetch = [&inFetch](const std::string& address) {
        const auto start = Clock::now();
        korvane::net::FetchResult page = korvane::net::readUrl(address);
        inFetch += Clock::now() - start;
        return page;
    };
    std::ostringstream out;
    std::ostringstream err;
    resetPeak();
    ::sync(); // what earlier passes left dirty is not counted here
    const IoCounts before = ioCounts();
    const auto start = Clock::now();
    const int status = cli::runHeadlessScan(folder, out, err, fetch);
    PassFigures figures;
    const IoCounts after = ioCounts();
    figures.written = {after.writeBytes - before.writeBytes, after.wchar - before.wchar};
    figures.total = seconds(Clock::now() - start);
    figures.inFetch = seconds(inFetch);
    figures.peak = peakKiB();
    const std::string lines = out.str();
    figures.changedLines = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    if (status != 0 || !err.str().empty()) {
        std::cerr << "pass failed (" << status << "): " << err.str().substr(0, 500) << '\n';
        std::exit(1);
    }
    return figures;
}

double curlPass(const std::filesystem::path& folder, const SiteServer& server, int sites) {
    const std::filesystem::path config = folder / "curl.cfg";
    {
        std::ofstream out(config);
        for (int i = 1; i <= sites; ++i) {
            out << "url = \"" << server.url(i) << "\"\noutput = \"/dev/null\"\n";
        }
    }
    std::vector<std::string> args = {"curl", "--silent", "--show-error", "--noproxy",
                                     "*",    "--config", config.string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start curl\n";
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double elapsed = seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "curl failed\n";
        return -1;
    }
    return elapsed;
}

void print(const char* pass, int sites, const PassFigures& figures, std::size_t expectedChanged) {
    const double outside = figures.total - figures.inFetch;
    std::printf(
        "%-10s %6d sites: total %7.3f s, in fetches %7.3f s, outside %6.3f s = %6.1f us/site, "
        "peak %6ld KiB, listed %zu%s\n",
        pass, sites, figures.total, figures.inFetch, outside, outside / sites * 1e6, figures.peak,
        figures.changedLines, figures.changedLines == expectedChanged ? "" : " (UNEXPECTED)");
    const double changes = static_cast<double>(std::max<std::size_t>(1, figures.changedLines));
    std::printf("%-10s %6d sites: wrote %9.2f MB to disk (%8.0f bytes/change), %9.2f MB in write "
                "calls (%8.0f bytes/change)\n",
                pass, sites, static_cast<double>(figures.written.writeBytes) / 1e6,
                static_cast<double>(figures.written.writeBytes) / changes,
                static_cast<double>(figures.written.wchar) / 1e6,
                static_cast<double>(figures.written.wchar) / changes);
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::vector<int> sizes = {1000, 10000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i) {
            sizes.push_back(std::atoi(argv[i]));
        }
    }
    SiteServer server;

    for (const int sites : sizes) {
        server.reset();
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("korvane-bench-scan-" + std::to_string(::getpid()) + "-" + std::to_string(sites));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        {
            std::vector<store::SiteRecord> records;
            records.reserve(static_cast<std::size_t>(sites));
            const std::string added = scan::timeStamp(std::time(nullptr));
            for (int i = 1; i <= sites; ++i) {
                records.push_back({"Site " + std::to_string(i), server.url(i), added});
            }
            store::SiteListFile(folder).writeAll(records);
        }

        print("first", sites, headlessPass(folder), static_cast<std::size_t>(sites));
        const PassFigures unchanged = headlessPass(folder);
        print("unchanged", sites, unchanged, 0);
        const double curl = curlPass(folder, server, sites);
        std::printf("%-10s %6d sites: total %7.3f s; unchanged pass / curl = %.2f\n", "curl", sites,
                    curl, unchanged.total / curl);
        server.toggleHalf();
        print("half", sites, headlessPass(folder), static_cast<std::size_t>(sites / 2));
        std::printf("%-10s %6d sites: sites.ini %ju bytes, log.txt %ju bytes\n", "files", sites,
                    std::filesystem::file_size(folder / "sites.ini"),
                    std::filesystem::file_size(folder / "log.txt"));
        std::filesystem::remove_all(folder);
    }
    return 0;
}
