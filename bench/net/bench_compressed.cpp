// Bytes an unchanged pass costs the server: 200 HTML pages of about 100 KB served by nginx with
// gzip on, on 127.0.0.1 with a configuration of its own in a temporary folder. The bytes nginx
// sent (its access log's $bytes_sent) for a pass of the engine with compression on, for one
// `curl --compressed` over the same addresses, and for the engine with compression off; and the
// pass times of the engine with compression on and off, alternating rounds, medians. On loopback
// the time of a compressed pass is mostly nginx compressing, which on a real network happens on
// the site's machine while the line is the limit: so the times are also taken from a second
// nginx server that sends the same pages compressed beforehand (gzip_static), which leaves what
// the compression costs Korvane itself. A third server sends those at 2 MB/s per connection
// (PERHOST=4 connections to the one host: about 64 Mbit/s), a line rather than loopback.
// Last, the same unchanged pass asking with the validators nginx sent (ETag, Last-Modified) the
// pass before, as a scan with CONDITIONAL on does: the bytes it costs and its time beside the
// pass with both compression and validators off.
#include "net/fetch_engine.h"
#include "net/md5_hash.h"

#include "measure.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvane::bench::median;
using korvane::bench::seconds;

namespace fs = std::filesystem;

constexpr int kPages = 200;
constexpr std::size_t kPageSize = 100 * 1000;
constexpr int kParallel = 16;
constexpr int kPerHost = 4;
constexpr int kRounds = 5;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Markup and words drawn from a small vocabulary: it compresses about as well as real pages do.
std::string makePage(int number) {
    static const std::vector<std::string> words = {
        "the",     "page",    "watch",   "change", "list",    "site",    "news",    "price",
        "update",  "release", "version", "notes",  "library", "server",  "request", "reply",
        "compare", "digest",  "history", "window", "program", "setting", "kept",    "open",
        "January", "market",  "weather", "report", "article", "comment", "author",  "2024"};
    std::mt19937 generator(static_cast<unsigned>(number) + 1);
    std::string page = "<!DOCTYPE html>\n<html><head><title>Page " + std::to_string(number) +
                       "</title></head>\n<body>\n";
    while (page.size() < kPageSize) {
        page += "<div class=\"item\" id=\"i" + std::to_string(generator() % 100000) + "\"><p>";
        const int count = 8 + static_cast<int>(generator() % 24);
        for (int word = 0; word < count; ++word) {
            page += words[generator() % words.size()];
            page += word + 1 < count ? ' ' : '.';
        }
        page +=
            "</p><a href=\"/item/" + std::to_string(generator() % 1000000) + "\">more</a></div>\n";
    }
    return page + "</body></html>\n";
}

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok ? ntohs(address.sin_port) : -1;
}

bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// nginx in the foreground as a child, on 127.0.0.1 only, everything it writes in folder.
class Nginx {
public:
    Nginx(const fs::path& folder, int port, int staticPort, int linePort)
        : m_log(folder / "access.log") {
        const fs::path config = folder / "nginx.conf";
        std::ofstream out(config);
        out << "daemon off;\nworker_processes 1;\npid " << (folder / "nginx.pid").string()
            << ";\nerror_log " << (folder / "error.log").string()
            << ";\nevents { worker_connections 1024; }\nhttp {\n"
            << "  log_format sent '$bytes_sent';\n  access_log " << m_log.string() << " sent;\n"
            << "  client_body_temp_path " << (folder / "body").string() << ";\n"
            << "  proxy_temp_path " << (folder / "proxy").string() << ";\n"
            << "  fastcgi_temp_path " << (folder / "fastcgi").string() << ";\n"
            << "  uwsgi_temp_path " << (folder / "uwsgi").string() << ";\n"
            << "  scgi_temp_path " << (folder / "scgi").string() << ";\n"
            << "  types { text/html html; }\n  default_type text/html;\n"
            << "  keepalive_requests 100000;\n  gzip on;\n"
            << "  server {\n    listen 127.0.0.1:" << port << ";\n    root "
            << (folder / "www").string() << ";\n  }\n"
            << "  server {\n    listen 127.0.0.1:" << staticPort
            << ";\n    gzip off;\n    gzip_static on;\n    root " << (folder / "www").string()
            << ";\n  }\n"
            << "  server {\n    listen 127.0.0.1:" << linePort
            << ";\n    gzip off;\n    gzip_static on;\n    limit_rate 2m;\n    root "
            << (folder / "www").string() << ";\n  }\n}\n";
        out.close();
        m_child = ::fork();
        if (m_child == 0) {
            ::execlp("nginx", "nginx", "-p", folder.c_str(), "-c", config.c_str(), "-e",
                     (folder / "error.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int tries = 0;
             tries < 500 && !(listening(port) && listening(staticPort) && listening(linePort));
             ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Nginx() {
        if (m_child > 0) {
            ::kill(m_child, SIGQUIT);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // Bytes sent and replies logged since the last call. nginx logs a reply when it is done.
    std::pair<long long, int> sentSinceLast() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream log(m_log);
        log.seekg(m_offset);
        long long bytes = 0;
        int replies = 0;
        std::string line;
        while (std::getline(log, line)) {
            if (log.eof()) {
                break; // a line still being written
            }
            bytes += std::stoll(line);
            ++replies;
            m_offset += static_cast<std::streamoff>(line.size() + 1);
        }
        return {bytes, replies};
    }

private:
    fs::path m_log;
    std::streamoff m_offset = 0;
    pid_t m_child = -1;
};

// As a pass takes its pages; the digest of every page, in list order.
// With validators, one per address, each request asks for its page only if it changed; a page
// not modified digests as the one the validators came with (expected). Into validatorsOut, when
// given, go the validators of each answer.
std::vector<std::string>
enginePass(const std::vector<std::string>& addresses, bool compressed,
           const std::vector<korvane::net::Validators>* validators = nullptr,
           std::vector<korvane::net::Validators>* validatorsOut = nullptr,
           const std::vector<std::string>* expected = nullptr) {
    korvane::net::FetchEngine engine(
        korvane::net::EngineSettings{kParallel, kPerHost, {}, compressed, validators != nullptr});
    korvane::net::MD5Hash hasher;
    std::deque<korvane::net::FetchEngine::Ticket> ahead;
    std::vector<std::string> digests;
    std::size_t next = 0;
    while (next < addresses.size() || !ahead.empty()) {
        while (next < addresses.size() && ahead.size() < 4 * kParallel) {
            ahead.push_back(engine.submit(addresses[next], validators != nullptr
                                                               ? (*validators)[next]
                                                               : korvane::net::Validators{}));
            ++next;
        }
        const korvane::net::FetchResult result = engine.wait(ahead.front());
        ahead.pop_front();
        if (validatorsOut != nullptr) {
            validatorsOut->push_back({result.etag, result.lastModified});
        }
        if (result.notModified && expected != nullptr) {
            digests.push_back((*expected)[digests.size()]);
            continue;
        }
        digests.push_back(result.complete && !result.body.empty() ? hasher.hashBytes(result.body)
                                                                  : "failed");
    }
    return digests;
}

bool curlPass(const std::vector<std::string>& addresses, const fs::path& configPath) {
    {
        std::ofstream config(configPath);
        for (const std::string& address : addresses) {
            config << "url = \"" << address << "\"\noutput = \"/dev/null\"\n";
        }
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("curl", "curl", "-s", "--no-progress-meter", "--compressed", "--parallel",
                 "--parallel-max", "16", "--config", configPath.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main() {
    char folderTemplate[] = "/tmp/korvane-bench-compressed-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const fs::path folder(folderTemplate);
    // nginx's worker may run as another user: it must be able to read the pages.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(folder / "www");
    std::vector<std::string> expected;
    std::size_t plainBytes = 0;
    {
        korvane::net::MD5Hash hasher;
        for (int number = 0; number < kPages; ++number) {
            const std::string page = makePage(number);
            const fs::path file = folder / "www" / ("page" + std::to_string(number) + ".html");
            std::ofstream(file, std::ios::binary) << page;
            gzFile packed = gzopen((file.string() + ".gz").c_str(), "wb6");
            gzwrite(packed, page.data(), static_cast<unsigned>(page.size()));
            gzclose(packed);
            expected.push_back(hasher.hashBytes(page));
            plainBytes += page.size();
        }
    }

    const int port = freeLoopbackPort();
    int staticPort = freeLoopbackPort();
    while (staticPort == port) {
        staticPort = freeLoopbackPort();
    }
    int linePort = freeLoopbackPort();
    while (linePort == port || linePort == staticPort) {
        linePort = freeLoopbackPort();
    }
    int result = 1;
    {
        Nginx nginx(folder, port, staticPort, linePort);
        if (!listening(port)) {
            std::fprintf(stderr, "nginx did not start (see %s/error.log)\n", folderTemplate);
            return 1;
        }
        std::vector<std::string> addresses;
        std::vector<std::string> staticAddresses;
        std::vector<std::string> lineAddresses;
        for (int number = 0; number < kPages; ++number) {
            const std::string path = "/page" + std::to_string(number) + ".html";
            addresses.push_back("http://127.0.0.1:" + std::to_string(port) + path);
            staticAddresses.push_back("http://127.0.0.1:" + std::to_string(staticPort) + path);
            lineAddresses.push_back("http://127.0.0.1:" + std::to_string(linePort) + path);
        }
        enginePass(addresses, true); // warm up the server's file cache and the client
        nginx.sentSinceLast();

        // Bytes: one pass each, one after the other.
        std::vector<korvane::net::Validators> validators;
        const bool compressedRight = enginePass(addresses, true, nullptr, &validators) == expected;
        const auto [compressedBytes, compressedReplies] = nginx.sentSinceLast();
        const bool curlOk = curlPass(addresses, folder / "curl.config");
        const auto [curlBytes, curlReplies] = nginx.sentSinceLast();
        const bool plainRight = enginePass(addresses, false) == expected;
        const auto [uncompressedBytes, uncompressedReplies] = nginx.sentSinceLast();
        const bool conditionalRight =
            enginePass(addresses, true, &validators, nullptr, &expected) == expected;
        const auto [conditionalBytes, conditionalReplies] = nginx.sentSinceLast();

        // Time: alternating rounds, wall-clock and this process's processor time.
        struct Timing {
            std::vector<double> wall;
            std::vector<double> cpu;
            void take(const std::vector<std::string>& list, bool compressed,
                      const std::vector<korvane::net::Validators>* asked = nullptr,
                      const std::vector<std::string>* pages = nullptr) {
                const double cpuStart = cpuSeconds();
                const auto start = std::chrono::steady_clock::now();
                enginePass(list, compressed, asked, nullptr, pages);
                wall.push_back(seconds(std::chrono::steady_clock::now() - start));
                cpu.push_back(cpuSeconds() - cpuStart);
            }
        };
        Timing compressedTimes;
        Timing uncompressedTimes;
        Timing staticCompressedTimes;
        Timing staticUncompressedTimes;
        Timing lineCompressedTimes;
        Timing lineUncompressedTimes;
        Timing conditionalTimes;
        const bool staticRight = enginePass(staticAddresses, true) == expected;
        for (int round = 0; round < kRounds; ++round) {
            compressedTimes.take(addresses, true);
            uncompressedTimes.take(addresses, false);
            staticCompressedTimes.take(staticAddresses, true);
            staticUncompressedTimes.take(staticAddresses, false);
            lineCompressedTimes.take(lineAddresses, true);
            lineUncompressedTimes.take(lineAddresses, false);
            conditionalTimes.take(addresses, true, &validators, &expected);
        }
        nginx.sentSinceLast();

        const double bytesRatio =
            static_cast<double>(compressedBytes) / static_cast<double>(std::max(1LL, curlBytes));
        const double timeRatio = median(compressedTimes.wall) / median(uncompressedTimes.wall);
        const double staticTimeRatio =
            median(staticCompressedTimes.wall) / median(staticUncompressedTimes.wall);
        std::printf("%d pages, %zu bytes in all, nginx with gzip on 127.0.0.1:%d; PARALLEL=%d\n",
                    kPages, plainBytes, port, kParallel);
        std::printf("  engine, compressed     %10lld bytes sent  %3d replies  (digests %s)\n",
                    compressedBytes, compressedReplies, compressedRight ? "right" : "WRONG");
        std::printf("  curl --compressed      %10lld bytes sent  %3d replies  (%s)\n", curlBytes,
                    curlReplies, curlOk ? "ok" : "curl failed");
        std::printf("  engine, COMPRESSED=0   %10lld bytes sent  %3d replies  (digests %s)\n",
                    uncompressedBytes, uncompressedReplies, plainRight ? "right" : "WRONG");
        std::printf("  ratio bytes engine/curl --compressed        %.3f  (target <= 1.05)\n",
                    bytesRatio);
        std::printf("  ratio bytes compressed/uncompressed         %.3f\n",
                    static_cast<double>(compressedBytes) /
                        static_cast<double>(std::max(1LL, uncompressedBytes)));
        std::printf("  nginx compressing: pass compressed %.3f s (cpu %.3f), uncompressed %.3f s "
                    "(cpu %.3f), medians of %d\n",
                    median(compressedTimes.wall), median(compressedTimes.cpu),
                    median(uncompressedTimes.wall), median(uncompressedTimes.cpu), kRounds);
        std::printf("  ratio time compressed/uncompressed, nginx compressing     %.3f\n",
                    timeRatio);
        std::printf("  pages compressed beforehand (digests %s): pass compressed %.3f s (cpu "
                    "%.3f), uncompressed %.3f s (cpu %.3f)\n",
                    staticRight ? "right" : "WRONG", median(staticCompressedTimes.wall),
                    median(staticCompressedTimes.cpu), median(staticUncompressedTimes.wall),
                    median(staticUncompressedTimes.cpu));
        std::printf("  ratio time compressed/uncompressed, compressed beforehand %.3f  (target "
                    "<= 1.05)\n",
                    staticTimeRatio);
        std::printf("  at 2 MB/s per connection: pass compressed %.3f s, uncompressed %.3f s, "
                    "ratio %.3f\n",
                    median(lineCompressedTimes.wall), median(lineUncompressedTimes.wall),
                    median(lineCompressedTimes.wall) / median(lineUncompressedTimes.wall));
        const double conditionalRatio = static_cast<double>(conditionalBytes) /
                                        static_cast<double>(std::max(1LL, uncompressedBytes));
        const double conditionalTimeRatio =
            median(conditionalTimes.wall) / median(uncompressedTimes.wall);
        std::printf("  engine, with validators %9lld bytes sent  %3d replies  (digests %s)\n",
                    conditionalBytes, conditionalReplies, conditionalRight ? "right" : "WRONG");
        std::printf("  ratio bytes with validators/both off        %.4f  (target <= 0.05)\n",
                    conditionalRatio);
        std::printf("  pass with validators %.3f s, both off %.3f s: ratio %.3f  (target <= "
                    "1.05)\n",
                    median(conditionalTimes.wall), median(uncompressedTimes.wall),
                    conditionalTimeRatio);
        result = compressedRight && plainRight && staticRight && curlOk && conditionalRight &&
                         bytesRatio <= 1.05 && conditionalRatio <= 0.05
                     ? 0
                     : 1;
    }
    fs::remove_all(folder);
    return result;
}
