// Peak memory of the real korvane --scan over 50 ordinary pages, beside the same pass with one
// site more that serves a compression bomb (a gzip body of a few hundred KiB that unpacks to
// 250 MiB, beyond the read bound), once as a filtered, a text-only and a volatile site. Each
// figure is the pass's largest resident size (wait4's ru_maxrss) over two passes: the first
// sight of the pages, then a pass in which every page changed. Argument (optional): the bomb's
// unpacked size in MiB.

#include "gzip_body.h"
#include "http_server.h"
#include "measure.h"
#include "temp_folder.h"

#include "page/read_bound.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// Passed to posix_spawn so that the child runs with this process's environment.
extern char** environ;

namespace {

using korvane::test::TempFolder;

// Present in every case; a bomb case adds the bomb as one more site after these.
constexpr int kOrdinary = 50;

// A status of -1 means the spawn failed or the child did not exit normally; peakKiB is ru_maxrss,
// which Linux reports in KiB.
struct Run {
    int status = -1;
    long peakKiB = 0;
};

// The real program, to its end, its output dropped; its peak resident size from wait4.
Run runKorvane(const TempFolder& folder, const char* command) {
    // The strings in args own the text that argv points into, so args must outlive the spawn.
    std::vector<std::string> args{KORVANE_EXE, "--folder", folder.path().string(), command};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both stdout and stderr of the child go to /dev/null, so only this program's report reaches
    // the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Run run;
    // On a failed spawn the Run keeps status -1 and peak 0, and main counts the -1 as a failure.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 fills usage with the child's resource use; a child killed by a signal leaves the
    // status at -1.
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.peakKiB = usage.ru_maxrss;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    // Defaults to 250 MiB.
    const std::size_t bombMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 250;
    std::atomic<int> round{0};
    const std::string piece = "<p>a</p>";
    // The number of pieces in the unpacked body; for 250 MiB that is 262,144,000 / 8 = 32,768,000
    // pieces.
    const std::size_t times = (bombMiB << 20) / piece.size();
    // The two bombs differ only in their last paragraph, so the bomb's body differs between the
    // two passes, as every ordinary page's does.
    const std::vector<std::string> bombs{
        korvane::test::gzipRepeated("<html><body>", piece, times, "<p>one</p></body></html>"),
        korvane::test::gzipRepeated("<html><body>", piece, times, "<p>two</p></body></html>")};

    korvane::test::HttpServer server;
    // round % 2 picks the body: pass 0 gets "one" and pass 1 gets "two".
    server.server().Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bombs[static_cast<std::size_t>(round.load()) % 2], "text/html");
    });
    // The number captured in the path goes into the heading, so each page's text is distinct.
    server.server().Get(R"(/page/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        // 100 KiB of paragraphs whose last one changes from round to round.
        std::string page = "<html><body><h1>Page " + req.matches[1].str() + "</h1>";
        while (page.size() < 100 * 1024) {
            page += "<p>Some ordinary text of an ordinary page, line after line.</p>\n";
        }
        // Pass 0 ends with "round 0", which the filtered case's IGNORE1 rule hides; pass 1 ends
        // with "round 1".
        page += "<p>round " + std::to_string(round.load()) + "</p></body></html>";
        res.set_content(page, "text/html");
    });
    server.start();

    // Sizes in KiB and MiB by shifting: the compressed size of the first bomb, and the read bound.
    std::printf("bomb: %zu MiB unpacked, %zu KiB sent; read bound %zu MiB; %d ordinary pages\n",
                bombMiB, bombs[0].size() >> 10, korvane::page::kMaxReadBytes >> 20, kOrdinary);

    struct Case {
        const char* name;
        bool bomb;
        const char* kv;
        bool filtered;
    };
    // Order matters: each bomb case at index c is measured against the usual case at c - 3, which
    // has the same settings without the bomb.
    const std::vector<Case> cases{
        {"usual (no bomb), filtered", false, "", true},
        {"usual (no bomb), text-only", false, "[COMPARE]\r\nTEXTONLY=1\r\n", false},
        {"usual (no bomb), volatile", false, "[COMPARE]\r\nVOLATILE=1\r\n", false},
        {"with a bomb, filtered", true, "", true},
        {"with a bomb, text-only", true, "[COMPARE]\r\nTEXTONLY=1\r\n", false},
        {"with a bomb, volatile", true, "[COMPARE]\r\nVOLATILE=1\r\n", false},
    };
    long usual[3] = {0, 0, 0};
    bool failed = false;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& one = cases[c];
        TempFolder folder;
        std::string sites = "[URL]\r\n";
        std::string filters;
        int count = 0;
        const auto add = [&](const std::string& url) {
            ++count;
            // A sites.ini entry reads "URL n=Site n^address!added", and every site gets the same
            // fixed added time.
            sites += "URL " + std::to_string(count) + "=Site " + std::to_string(count) + "^" + url +
                     "!Sat, 05 Dec 2009 09:07:03 GMT\r\n";
            if (one.filtered) {
                // The filter section is named by the address; it selects the body's paragraphs and
                // ignores the first pass's round line.
                filters += "[" + url + "]\r\nSELECT=body p\r\nIGNORE1=^round 0$\r\n";
            }
        };
        for (int i = 1; i <= kOrdinary; ++i) {
            add(server.url("/page/" + std::to_string(i)));
        }
        if (one.bomb) {
            add(server.url("/bomb"));
        }
        // URLCount follows the entries and equals the number of sites added.
        folder.write("sites.ini", sites + "URLCount=" + std::to_string(count) + "\r\n");
        folder.write("kv.ini", std::string("[LOG]\r\nLOG=1\r\n") + one.kv);
        if (one.filtered) {
            folder.write("filters.ini", filters);
        }
        long peak = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < 2; ++pass) {
            // Set before each spawn; the server threads read it through the atomic, so pass 0 and
            // pass 1 get different content.
            round = pass;
            const Run run = runKorvane(folder, "--scan");
            failed = failed || run.status != 0;
            peak = std::max(peak, run.peakKiB);
        }
        const double elapsed = korvane::bench::seconds(std::chrono::steady_clock::now() - start);
        if (!one.bomb) {
            usual[c] = peak;
            std::printf("%-28s peak %7.1f MiB   (2 passes, %.1f s)\n", one.name, peak / 1024.0,
                        elapsed);
        } else {
            // In KiB; the limit 512 * 1024 KiB is 512 MiB above the same case without a bomb.
            const long above = peak - usual[c - 3];
            std::printf("%-28s peak %7.1f MiB   %+7.1f MiB above the usual (limit +512)   "
                        "(2 passes, %.1f s)\n",
                        one.name, peak / 1024.0, above / 1024.0, elapsed);
            failed = failed || above > 512 * 1024;
        }
    }
    std::printf(failed ? "FAILED: a pass did not exit 0, or went past its limit\n"
                       : "every pass exited 0 within its limit\n");
    return failed ? 1 : 0;
}
