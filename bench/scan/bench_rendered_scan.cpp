// Pages drawn by their scripts in the system's Chromium: 50 loopback pages whose content a script
// inserts 200 ms after loading.
//   browser: the pages drawn one at a time and two at once, on one browser (start included);
//   pass:    a headless pass with every site's switch on, and the peak memory of the program and
//            of the browser's processes;
//   off:     paired passes over the same sites without any switch and with the switch off
//            (RENDER=0) for every site: what a folder that draws nothing pays.
// Argument (optional): the number of pages.

#include "cli/headless_scan.h"
#include "loopback_sites.h"
#include "measure.h"
#include "render/browser.h"
#include "scan/change_log.h"
#include "store/site_list_file.h"
#include "temp_folder.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace render = korvane::render;
namespace scan = korvane::scan;
namespace store = korvane::store;
using korvane::bench::LoopbackSites;
using korvane::bench::median;
using korvane::bench::seconds;

// The body first reads "loading"; 200 ms after loading, the script replaces it with "content of
// <path> at <milliseconds>". A body holding "content of" therefore shows that the script ran
// before the page was taken, and the time in it varies between drawings.
std::string pageFor(const std::string& path) {
    return "<!DOCTYPE html><html><head><title>" + path +
           "</title></head><body><div id=\"out\">loading</div><script>setTimeout(() => { "
           "document.getElementById('out').textContent = 'content of " +
           path + " at ' + Date.now(); }, 200);</script></body></html>\n";
}

// Sites are named "Site 1" onward in the order of the addresses, and all share one added stamp
// taken once. The whole list goes through a single writeAll.
void writeList(const std::filesystem::path& folder, const std::vector<std::string>& addresses) {
    std::vector<store::SiteRecord> records;
    const std::string added = scan::timeStamp(std::time(nullptr));
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        records.push_back({"Site " + std::to_string(i + 1), addresses[i], added});
    }
    store::SiteListFile(folder).writeAll(records);
}

// Each address gets a section named by the address itself, holding only RENDER with the value
// given. The stream is closed when the function returns, so the file is complete before any pass
// reads it.
void writeFilters(const std::filesystem::path& folder, const std::vector<std::string>& addresses,
                  const char* value) {
    std::ofstream out(folder / "filters.ini");
    for (const std::string& address : addresses) {
        out << "[" << address << "]\r\nRENDER=" << value << "\r\n";
    }
}

// The resident memory of the browser's processes: every process in the group of a child of this
// process (the browser leads a group of its own).
long browserKiB() {
    const pid_t self = ::getpid();
    struct Process {
        pid_t pid;
        pid_t parent;
        pid_t group;
        long kib;
    };
    std::vector<Process> processes;
    // Without /proc the total is 0, so the browser's peak is then printed as 0 MiB.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    // statm counts in pages, so a 4096-byte page gives 4 KiB per resident page.
    const long pageKiB = ::sysconf(_SC_PAGESIZE) / 1024;
    while (dirent* entry = ::readdir(proc)) {
        // Entries that are not numbers, such as "self" or ".", give 0 from atoi and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself hold spaces or ')'. The fields are therefore
        // read from after the last ')', and the +2 skips it and the space that follows, leaving
        // state, parent and group in that order.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        Process process{pid, 0, 0, 0};
        fields >> state >> process.parent >> process.group;
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long size = 0;
        long resident = 0;
        // The first two fields of statm are the total and the resident size, both in pages. If the
        // process is gone by now the read fails and it counts as 0 KiB.
        statm >> size >> resident;
        process.kib = resident * pageKiB;
        processes.push_back(process);
    }
    ::closedir(proc);
    // Only groups led from a direct child are collected. The browser's helper processes share its
    // group whatever their parent, so they are counted too.
    std::set<pid_t> groups;
    for (const Process& process : processes) {
        if (process.parent == self) {
            groups.insert(process.group);
        }
    }
    long total = 0;
    for (const Process& process : processes) {
        // This process is left out in case a child stayed in this process's own group, which would
        // otherwise add the program's memory to the browser's.
        if (process.pid != self && groups.count(process.group) != 0) {
            total += process.kib;
        }
    }
    return total;
}

// Samples browserKiB until stopped; the peak.
class BrowserMemory {
public:
    // Sampling starts as soon as the object is built and repeats every 50 ms, so spikes shorter
    // than that can be missed. stop must be called before destruction, because destroying a
    // joinable std::thread ends the program.
    BrowserMemory()
        : m_thread([this] {
              while (!m_stop) {
                  m_peak = std::max(m_peak.load(), browserKiB());
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    long stop() {
        m_stop = true;
        m_thread.join();
        return m_peak;
    }

private:
    // Both flags are declared before m_thread so that they are set up before the thread starts
    // reading them.
    std::atomic<bool> m_stop = false;
    std::atomic<long> m_peak = 0;
    std::thread m_thread;
};

// The clock starts before the Browser is built, so the browser's start is included. Every page is
// submitted before any wait, so settings.parallel decides how many draw at once. The return value
// is taken before the browser is destroyed, so its shutdown is not timed.
double drawAll(const std::vector<std::string>& addresses, int parallel, int& failed) {
    render::RenderSettings settings;
    settings.parallel = parallel;
    const auto start = Clock::now();
    render::Browser browser(settings);
    std::vector<render::Browser::Ticket> tickets;
    for (const std::string& address : addresses) {
        tickets.push_back(browser.submit(address));
    }
    failed = 0;
    for (const render::Browser::Ticket ticket : tickets) {
        const korvane::net::FetchResult page = browser.wait(ticket);
        // A page fails when it is incomplete or when the script's text never appeared in it.
        if (!page.complete || page.body.find("content of") == std::string::npos) {
            ++failed;
        }
    }
    return seconds(Clock::now() - start);
}

// Output and errors are collected and dropped. Only the wall time comes back, and a failing pass
// is not told apart from a passing one.
double scanOnce(const std::filesystem::path& folder) {
    std::ostringstream out;
    std::ostringstream err;
    const auto start = Clock::now();
    korvane::cli::runHeadlessScan(folder, out, err);
    return seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    // The count is at least 1, so the divisions by count below never divide by zero. A non-numeric
    // argument gives 0 and becomes 1.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    LoopbackSites sites(1, pageFor);
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i) {
        addresses.push_back(sites.url(1, "/page" + std::to_string(i)));
    }

    int failedOne = 0;
    int failedTwo = 0;
    // Each call builds its own browser, so both timings include a browser start.
    const double one = drawAll(addresses, 1, failedOne);
    const double two = drawAll(addresses, 2, failedTwo);
    std::printf("browser: %d pages drawn one at a time in %.2f s (%.3f s a page, %d failed)\n",
                count, one, one / count, failedOne);
    // The last figure is the speed-up of drawing two at once, for example 12 s / 7.5 s = 1.60x.
    std::printf("browser: %d pages drawn two at once in %.2f s (%.3f s a page, %d failed), "
                "%.2fx\n",
                count, two, two / count, failedTwo, one / two);

    {
        korvane::test::TempFolder folder;
        writeList(folder.path(), addresses);
        writeFilters(folder.path(), addresses, "1");
        // The program's peak is reset here, so the browsers started by drawAll above do not count
        // toward it.
        korvane::bench::resetPeak();
        // Sampling begins before the pass so the browser's start is seen, and it stops right after
        // the pass.
        BrowserMemory memory;
        const double pass = scanOnce(folder.path());
        const long browserPeak = memory.stop();
        std::printf("pass: %d sites drawn in %.2f s (%.3f s a site); peak memory: korvane %ld "
                    "MiB, the browser's processes %ld MiB\n",
                    count, pass, pass / count, korvane::bench::peakKiB() / 1024,
                    browserPeak / 1024);
    }

    // Paired, alternating, so that drift of the machine falls on both alike.
    korvane::test::TempFolder plain;
    korvane::test::TempFolder off;
    writeList(plain.path(), addresses);
    writeList(off.path(), addresses);
    // The plain folder has no filter file at all, while off has RENDER=0 for every site. The
    // difference is what reading the switch costs.
    writeFilters(off.path(), addresses, "0");
    std::vector<double> plainTimes;
    std::vector<double> offTimes;
    // The 15 rounds are fixed; each time is multiplied by 1000 to give milliseconds.
    for (int round = 0; round < 15; ++round) {
        plainTimes.push_back(scanOnce(plain.path()) * 1000);
        offTimes.push_back(scanOnce(off.path()) * 1000);
    }
    std::printf("off: pass without any switch %.2f ms, with the switch off for every site %.2f ms "
                "(medians of 15 paired runs)\n",
                median(plainTimes), median(offTimes));
    return 0;
}
