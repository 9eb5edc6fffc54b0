/*
 * Helpers shared by the scan tests: a loopback page server whose pages can be replaced while it
 * runs, an address where nothing listens, a writer for sites.ini and a parser for log.txt. The
 * server's handlers run on its own threads while tests call setPage, hits, waitForHeld and
 * releaseHeld from the test thread, so pages, the hit count and the held-request state are all
 * guarded by one mutex. A request to /held blocks until releaseHeld; waitForHeld lets the test
 * observe each such arrival exactly once.
 */
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::scan::test {

namespace {

// A port on which nothing listens: bound once by the system's choice, then released.
int freePort() {
    // `sin_port` stays 0 from the `{}` initialisation, so bind lets the system choose a port, and
    // getsockname reads back which one. The socket never listens and is closed at once, so a
    // connection to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 &&
                       ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!bound) {
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    return ntohs(address.sin_port);
}

} // namespace

PageServer::PageServer() {
    m_pages = {{"a", "page A"}, {"b", "page B"}, {"c", "page C"}};
    // Headers and body go out at once: kept connections then wait for no delayed acknowledgement.
    m_server.server().set_tcp_nodelay(true);
    m_server.server().Get(R"(/page/(\w+))",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              std::lock_guard lock(m_mutex);
                              ++m_hits;
                              // `matches[1]` is the `\w+` group: for "/page/price" it is "price".
                              const auto found = m_pages.find(request.matches[1]);
                              if (found == m_pages.end()) {
                                  // A name that is not known still counts as a hit before the 404
                                  // is returned.
                                  response.status = 404;
                                  response.set_content("not here", "text/plain");
                                  return;
                              }
                              response.set_content(found->second, "text/plain");
                          });
    // Announces 100 bytes, sends 10 and drops the connection.
    m_server.server().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100, "text/plain",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("0123456789", 10);
                                          // Returning false after 10 bytes aborts the reply, so
                                          // the client receives 10 of the 100 bytes that were
                                          // announced.
                                          return false;
                                      });
    });
    m_server.server().Get("/held", [this](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(m_mutex);
        ++m_heldArrivals;
        m_heldChanged.notify_all();
        // The predicate guards against spurious wakeups. The 30 s bound keeps a test that never
        // releases from hanging. `m_released` is never reset, so after one release every later
        // /held request is answered at once.
        m_heldChanged.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        response.set_content("page H", "text/plain");
    });
    m_server.start();
    m_deadAddress = "http://127.0.0.1:" + std::to_string(freePort()) + "/page/a";
}

PageServer::~PageServer() {
    releaseHeld();
}

bool PageServer::waitForHeld(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // `m_heldSeen` counts arrivals already reported, and each true result consumes one of them:
    // two held requests need two calls. The result is false if no new arrival comes within
    // `limit`.
    if (!m_heldChanged.wait_for(lock, limit, [this] { return m_heldArrivals > m_heldSeen; })) {
        return false;
    }
    ++m_heldSeen;
    return true;
}

void PageServer::releaseHeld() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_heldChanged.notify_all();
}

void PageServer::setPage(const std::string& name, const std::string& content) {
    std::lock_guard lock(m_mutex);
    m_pages[name] = content;
}

int PageServer::hits() {
    std::lock_guard lock(m_mutex);
    return m_hits;
}

void writeSites(const korvane::test::TempFolder& folder, const std::vector<std::string>& values) {
    // The count is `values.size()` and the keys run from 1, so three values give URL 1 to URL 3.
    std::string content = "[URL]\r\nURLCount=" + std::to_string(values.size()) + "\r\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        content += "URL " + std::to_string(i + 1) + "=" + values[i] + "\r\n";
    }
    folder.write("sites.ini", content);
}

std::vector<std::pair<std::string, std::string>> logEntries(const std::string& content) {
    // Each line holds a name with no ^, then ^, an address with no !, then !, and a GMT time stamp
    // in this order: weekday, two-digit day, month, year, time.
    static const std::regex line(
        R"(([^^\r\n]*)\^([^!\r\n]*)![A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)");
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t start = 0;
    while (start < content.size()) {
        const auto end = content.find("\r\n", start);
        // A trailing fragment without CRLF fails the test and ends parsing; the entries parsed
        // before it are still returned.
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CRLF: " << content.substr(start);
            break;
        }
        const std::string text = content.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            entries.emplace_back(match[1], match[2]);
        } else {
            // A malformed line is reported, and parsing continues with the next line.
            ADD_FAILURE() << "malformed log line: " << text;
        }
        start = end + 2;
    }
    return entries;
}

} // namespace korvane::scan::test
