// MD5 over 256 MiB held in memory, beside `openssl dgst -md5` over the same bytes in a file.
#include "net/md5_hash.h"

#include "measure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using korvane::bench::seconds;

// 256 << 20 is 268,435,456 bytes (256 MiB). mbPerSecond divides by 1e6, so the rates are in
// decimal MB: 268.4 MB per pass.
constexpr std::size_t kSize = std::size_t{256} << 20;
constexpr int kRounds = 3;

// For example, a best pass of 0.5 s gives 268.4 / 0.5 = 536.9 MB/s.
double mbPerSecond(double secondsTaken) {
    return (kSize / 1e6) / secondsTaken;
}

// Runs `openssl dgst -md5 path` and returns its output; no shell involved.
std::string runOpenssl(const std::string& path) {
    int pipeEnds[2];
    // A failed pipe gives empty output, which main reports as "could not run".
    if (::pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    // The child points its stdout at the pipe's write end and closes both original ends. If exec
    // fails it exits with 127, and the parent turns that into empty output.
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execlp("openssl", "openssl", "dgst", "-md5", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[512];
    ssize_t got = 0;
    // The loop ends on EOF (0) or on an error (-1). EOF can only come because the parent closed
    // its own copy of the write end first.
    while ((got = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A nonzero exit, including 127 from a failed exec, or death by a signal, gives an empty
    // string.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : std::string();
}

} // namespace

int main() {
    std::vector<unsigned char> data(kSize);
    // A xorshift generator with shifts 13, 7 and 17 fills the buffer from its low byte each step.
    // The fixed seed gives the same bytes on every run, and because it is nonzero the state never
    // sticks at zero.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (unsigned char& byte : data) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<unsigned char>(state);
    }

    korvane::net::MD5Hash hash;
    std::string digest;
    // Starting at 1e9 lets the first round always set the minimum, so the result is the best of
    // kRounds.
    double ours = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        digest = hash.hashBytes(data);
        ours = std::min(ours, seconds(std::chrono::steady_clock::now() - start));
    }

    char pathTemplate[] = "/tmp/korvane-bench-md5-XXXXXX";
    // mkstemp replaces the six X's in place and creates the file. It is closed at once and
    // rewritten through ofstream by name.
    const int fd = ::mkstemp(pathTemplate);
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    ::close(fd);
    const std::string path = pathTemplate;
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(kSize));
    }
    {
        // Read once, so the timed runs find the file in the page cache.
        std::ifstream file(path, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }

    std::string opensslOutput;
    double theirs = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // Each timed run includes fork, exec and openssl's own startup as well as the hashing.
        opensslOutput = runOpenssl(path);
        theirs = std::min(theirs, seconds(std::chrono::steady_clock::now() - start));
    }
    ::unlink(path.c_str());

    // The digest is lowered so that one printed in capitals still matches openssl's lowercase hex.
    // Agreement is a substring search in openssl's whole output line.
    std::string lowerDigest = digest;
    std::transform(lowerDigest.begin(), lowerDigest.end(), lowerDigest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool agree = opensslOutput.find(lowerDigest) != std::string::npos;

    std::printf("MD5 over %zu MiB in memory (best of %d)\n", kSize >> 20, kRounds);
    std::printf("  MD5Hash::hashBytes     %8.3f s  %8.1f MB/s  %s\n", ours, mbPerSecond(ours),
                digest.c_str());
    // Empty output means the pipe, the exec or openssl itself failed. The exit code is 1 even
    // though our own timing was already printed.
    if (opensslOutput.empty()) {
        std::printf("  openssl dgst -md5      could not run\n");
        return 1;
    }
    std::printf("  openssl dgst -md5 file %8.3f s  %8.1f MB/s  (process start included)\n", theirs,
                mbPerSecond(theirs));
    // This is the ratio of throughputs, i.e. theirs/ours in time. For example, ours 0.50 s against
    // theirs 0.55 s prints 110.0 %.
    std::printf("  ratio ours/openssl     %8.1f %%  (target >= 95 %%)\n",
                100.0 * mbPerSecond(ours) / mbPerSecond(theirs));
    std::printf("  digests agree          %s\n", agree ? "yes" : "NO");
    return agree ? 0 : 1;
}
