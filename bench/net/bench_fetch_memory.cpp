// Peak memory while one 200 MiB page is fetched from loopback and digested. The server runs in a
// child process, so only the fetching side's memory is counted.
#include "net/md5_hash.h"
#include "net/page_fetcher.h"

#include "measure.h"

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// This is 200 << 20 = 209,715,200 bytes, exactly 3,200 pieces of 64 KiB.
constexpr std::size_t kPageSize = std::size_t{200} << 20;
constexpr std::size_t kPiece = 64 * 1024;

// The page is made piece by piece as it is sent, so the server holds no copy of it.
char pageByte(std::size_t offset) {
    // The byte depends only on its offset, so the client can check any position without a copy of
    // the page.
    return static_cast<char>((offset * 2654435761u) >> 13);
}

// Runs in the child process and never returns. It sends the chosen port through the pipe, then
// blocks serving until killed.
[[noreturn]] void serve(int portPipe) {
    httplib::Server server;
    auto provide = [](std::size_t offset, httplib::DataSink& sink) {
        char piece[kPiece];
        // The page is a whole number of pieces, so every piece, the last included, is full. The
        // min only guards a size that isn't.
        const std::size_t size = std::min(kPiece, kPageSize - offset);
        for (std::size_t i = 0; i < size; ++i) {
            piece[i] = pageByte(offset + i);
        }
        // A false result from the sink stops the transfer, for instance when the client goes away.
        return sink.write(piece, size);
    };
    server.Get("/announced", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            kPageSize, "application/octet-stream",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return provide(offset, sink);
            });
    });
    server.Get("/chunked", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [&](std::size_t offset, httplib::DataSink& sink) {
                                                  // The chunked provider is called again with the
                                                  // growing offset. Calling done once the whole page
                                                  // has gone ends the reply.
                                                  if (offset >= kPageSize) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  return provide(offset, sink);
                                              });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    // The parent treats a port of zero or below as a failed start.
    [[maybe_unused]] const auto written = ::write(portPipe, &port, sizeof(port));
    ::close(portPipe);
    server.listen_after_bind();
    ::_exit(0);
}

bool measure(const std::string& address, const char* label) {
    // If the peak cannot be reset, the printed figure notes that it includes earlier runs.
    const bool reset = korvane::bench::resetPeak();
    const long before = korvane::bench::residentKiB();
    bool correct = false;
    std::string digest;
    {
        korvane::net::FetchResult result = korvane::net::readUrl(address);
        korvane::net::MD5Hash hash;
        digest = result.body.empty() ? "" : hash.hashBytes(result.body);
        correct = result.complete && result.body.size() == kPageSize;
        // Samples every 4,093rd byte, 51,238 checks over the page, rather than comparing all 200
        // MiB.
        for (std::size_t i = 0; correct && i < kPageSize; i += 4093) {
            correct = result.body[i] == pageByte(i);
        }
    }
    const long peak = korvane::bench::peakKiB();
    const double pageMiB = static_cast<double>(kPageSize) / (1 << 20);
    // Growth is the peak minus the resident size before the fetch. Dividing by the page size gives
    // the multiple compared with the 2.5 target.
    const double grownMiB = (peak - before) / 1024.0;
    std::printf("  %-28s peak growth %7.1f MiB = %.2f x the page  %s%s%s\n", label, grownMiB,
                grownMiB / pageMiB, correct ? "" : "WRONG PAGE ", digest.c_str(),
                reset ? "" : " (peak not reset: figure includes earlier runs)");
    return correct;
}

} // namespace

int main() {
    int portPipe[2];
    if (::pipe(portPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    // The server is forked before any fetch, so its buffers never count toward this process's
    // peak.
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(portPipe[0]);
        serve(portPipe[1]);
    }
    ::close(portPipe[1]);
    int port = 0;
    if (::read(portPipe[0], &port, sizeof(port)) != sizeof(port) || port <= 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    ::close(portPipe[0]);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::printf("Fetch and digest one %zu MiB page from 127.0.0.1 (target: peak <= 2.5 x)\n",
                kPageSize >> 20);
    bool ok = measure(base + "/announced", "with Content-Length");
    // The second measurement runs even when the first fails, because measure is called before &&
    // tests ok.
    ok = measure(base + "/chunked", "chunked, length unknown") && ok;

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    // The exit status reflects only whether both pages came back right. The 2.5 x target is
    // printed but not enforced.
    return ok ? 0 : 1;
}
