/*
 * Provides the doubles scan tests build on. PageServer answers real HTTP requests on loopback from
 * server threads, and the test reads and changes its pages, counters and held request under one
 * mutex. runRecordedPass joins the folder's site list, change log, history recorder and one MD5
 * hasher into a single ScanPass and returns what its observer saw. StartedProcess spawns an
 * executable with its output sent to temporary files, and finish() collects them. TmpfsMount
 * mounts, remounts and fills a tmpfs, and logEntries splits a change log into name and address
 * pairs.
 */
#include "scan_fixture.h"
#include "site_list_text.h"

#include "net/md5_hash.h"
#include "net/page_fetcher.h"
#include "scan/change_log.h"
#include "scan/history_recorder.h"
#include "store/site_list_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Declared so posix_spawn can hand the child the test's own environment.
extern char** environ;

namespace korvane::scan::test {

namespace {

// A port on which nothing listens: bound once by the system's choice, then released.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address's port is zero, so bind lets the system pick one, and getsockname writes the
    // chosen port back into address.
    const bool bound = fd >= 0 &&
                       ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Closed on success too: the port is free again and nothing listens on it.
    if (fd >= 0) {
        ::close(fd);
    }
    if (!bound) {
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    // sin_port is in network byte order, hence ntohs.
    return ntohs(address.sin_port);
}

} // namespace

PageServer::PageServer() {
    m_pages = {{"a", "page A"}, {"b", "page B"}, {"c", "page C"}};
    // Headers and body go out at once: kept connections then wait for no delayed acknowledgement.
    m_server.server().set_tcp_nodelay(true);
    // request.matches[1] is the name captured by (\w+), used as the key into m_pages and m_types.
    m_server.server().Get(
        R"(/page/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
            // Handlers run on server threads while the test calls setPage and hits, so the maps
            // and counter are touched only under m_mutex.
            std::lock_guard lock(m_mutex);
            // Counted before the lookup, so a request for an unknown name that gets the 404 also
            // counts as a hit.
            ++m_hits;
            const auto found = m_pages.find(request.matches[1]);
            if (found == m_pages.end()) {
                response.status = 404;
                response.set_content("not here", "text/plain");
                return;
            }
            // A type given to the three-argument setPage wins; otherwise the page goes out as
            // text/plain.
            const auto type = m_types.find(request.matches[1]);
            response.set_content(found->second,
                                 type == m_types.end() ? std::string("text/plain") : type->second);
        });
    // Announces 100 bytes, sends 10 and drops the connection.
    m_server.server().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100, "text/plain",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("0123456789", 10);
                                          // Returning false after 10 of the announced 100 bytes
                                          // ends the provider, so the client gets a short body on
                                          // a closed connection.
                                          return false;
                                      });
    });
    // Says gzip and sends plain text: not one byte of it decodes.
    m_server.server().Get("/garbled", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content("plain text, not gzip", "text/plain");
    });
    m_server.server().Get("/held", [this](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(m_mutex);
        // The arrival is counted and announced before the wait, so waitForHeld can see it. The
        // page is then sent once releaseHeld sets m_released or after 30 s, whichever comes first.
        ++m_heldArrivals;
        m_heldChanged.notify_all();
        m_heldChanged.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        response.set_content("page H", "text/plain");
    });
    m_server.start();
    m_deadAddress = "http://127.0.0.1:" + std::to_string(freePort()) + "/page/a";
}

PageServer::~PageServer() {
    // Wakes any request waiting in /held so it answers at once instead of waiting up to 30 s.
    releaseHeld();
}

bool PageServer::waitForHeld(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // m_heldSeen counts arrivals already reported, so each true return uses up one arrival. For
    // example, with arrivals 2 and seen 1 the call returns true and seen becomes 2, and the next
    // call waits for a third arrival.
    if (!m_heldChanged.wait_for(lock, limit, [this] { return m_heldArrivals > m_heldSeen; })) {
        return false;
    }
    ++m_heldSeen;
    return true;
}

void PageServer::releaseHeld() {
    std::lock_guard lock(m_mutex);
    // Never reset: once released, every later /held request also answers at once.
    m_released = true;
    m_heldChanged.notify_all();
}

void PageServer::setPage(const std::string& name, const std::string& content) {
    std::lock_guard lock(m_mutex);
    m_pages[name] = content;
}

void PageServer::setPage(const std::string& name, const std::string& content,
                         const std::string& contentType) {
    std::lock_guard lock(m_mutex);
    m_pages[name] = content;
    // Both maps are keyed by name, so a later two-argument setPage for this name keeps this type.
    m_types[name] = contentType;
}

int PageServer::hits() {
    std::lock_guard lock(m_mutex);
    return m_hits;
}

void writeSites(const korvane::test::TempFolder& folder, const std::vector<std::string>& values) {
    folder.write("sites.ini", korvane::test::sitesFile(values));
}

ChangeWatcher runRecordedPass(const korvane::test::TempFolder& folder, ScanPass::Settings settings,
                              std::vector<std::string>& problems, FetchFunction fetch) {
    ChangeWatcher watcher;
    // The recorder adds its problems to the caller's vector by reference; the vector outlives the
    // pass, which runs entirely inside this call.
    HistoryRecorder recorder(
        folder.path(), [&problems](const std::string& problem) { problems.push_back(problem); });
    // Overrides whatever learnedNoise the caller passed with its volatileLines.
    settings.learnedNoise = settings.volatileLines;
    store::SiteListFile sites(folder.path());
    ChangeLog log(folder.path());
    net::MD5Hash hasher;
    // Points at a local, so the settings copy is valid only for this pass.
    settings.history = &recorder;
    if (!fetch) {
        // An empty fetch means each page is downloaded with net::readUrl.
        fetch = [](const std::string& address) {
            return net::readUrl(address);
        };
    }
    ScanPass pass(
        sites, std::move(fetch), [&hasher]() -> net::MD5Hash& { return hasher; }, log, watcher,
        settings);
    pass.run();
    return watcher;
}

std::string checkValue(const korvane::test::TempFolder& folder, int number) {
    // Reads the list from disk on each call, so it reflects what the pass stored.
    return store::SiteListFile(folder.path()).read(number).record.checkValue;
}

StartedProcess::StartedProcess(const std::string& executable,
                               const std::vector<std::string>& arguments) {
    static int counter = 0;
    // Process id plus a per-process counter gives each started process its own pair of files, for
    // example korvane-run-4242-0.out and then korvane-run-4242-1.out.
    const std::string stem =
        (std::filesystem::temp_directory_path() /
         ("korvane-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
            .string();
    m_outFile = stem + ".out";
    m_errFile = stem + ".err";
    // The file actions open the two files, truncated and with mode 0600, as the child's standard
    // output and error.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv[0] is the executable as given.
    std::vector<std::string> args = {executable};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // Pointers into args, which stays alive until posix_spawn has copied them.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so executable must be a path to the file.
    const int spawned =
        ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + executable);
    }
    m_pid = pid;
}

StartedProcess::~StartedProcess() {
    // A child not yet finished is killed, then reaped and its output discarded.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        finish();
    }
    std::filesystem::remove(m_outFile);
    std::filesystem::remove(m_errFile);
}

ProcessRun StartedProcess::finish() {
    ProcessRun run;
    if (m_pid <= 0) {
        return run;
    }
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared first so a second finish() or the destructor returns without waiting again.
    m_pid = -1;
    // For example, exit(3) gives status 3 and signal 0, while a SIGKILL gives status -1 and signal
    // 9.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const auto slurp = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    run.out = slurp(m_outFile);
    run.err = slurp(m_errFile);
    return run;
}

ProcessRun runProcess(const std::string& executable, const std::vector<std::string>& arguments) {
    StartedProcess process(executable, arguments);
    // The process object is destroyed on return, deleting both files after their contents were
    // read.
    return process.finish();
}

TmpfsMount::TmpfsMount(const std::filesystem::path& at, const std::string& options) : m_at(at) {
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        // Only a mount that succeeded is unmounted later; on failure m_why keeps the errno text.
        m_mounted = true;
    } else {
        m_why = std::string("mounting a tmpfs is not allowed here (") + std::strerror(errno) + ")";
    }
}

TmpfsMount::~TmpfsMount() {
    if (m_mounted) {
        ::umount2(m_at.c_str(), MNT_DETACH);
    }
}

bool TmpfsMount::remountReadOnly() {
    // A remount must repeat the nosuid and nodev flags, or they would be dropped; MS_RDONLY is
    // added to them.
    if (::mount(nullptr, m_at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0) {
        m_why =
            std::string("remounting read-only is not allowed here (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

std::uintmax_t TmpfsMount::fill(const std::string& name) const {
    // O_TRUNC frees any earlier contents of the file before the filling starts.
    const int fd = ::open((m_at / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 0;
    }
    const std::string block(4096, 'x');
    std::uintmax_t size = 0;
    while (true) {
        const ssize_t written = ::write(fd, block.data(), block.size());
        // Stops at the first write that makes no progress, such as a full file system, so size is
        // the number of bytes that landed.
        if (written <= 0) {
            break;
        }
        size += static_cast<std::uintmax_t>(written);
    }
    ::close(fd);
    return size;
}

std::vector<std::pair<std::string, std::string>> logEntries(const std::string& content) {
    // The name is everything before the first caret, the address lies between the caret and the
    // next exclamation mark, and an RFC 1123 GMT date must follow.
    static const std::regex line(
        R"(([^^\r\n]*)\^([^!\r\n]*)![A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)");
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t start = 0;
    while (start < content.size()) {
        const auto end = content.find("\r\n", start);
        // Every line must end in CRLF; trailing text without one fails the test and ends the
        // parse.
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CRLF: " << content.substr(start);
            break;
        }
        const std::string text = content.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            entries.emplace_back(match[1], match[2]);
        } else {
            ADD_FAILURE() << "malformed log line: " << text;
        }
        // Steps past the two CRLF bytes.
        start = end + 2;
    }
    return entries;
}

} // namespace korvane::scan::test
