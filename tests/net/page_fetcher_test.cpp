/*
 * Tests readUrl against servers run inside the test process: the HttpServer from http_server.h,
 * whose routes take httplib requests, for ordinary replies, and a raw TCP server for replies that
 * are not well-formed HTTP. Each test starts its server, calls readUrl with an address and
 * optional FetchLimits, and checks the FetchResult fields body, complete, tooLarge and error. The
 * cases cover byte-exact bodies sent with a length or in chunks, connection and address failures,
 * refused schemes, redirects, cookies, time and size limits, bodies cut short, and concurrent
 * fetches. wireAddress is also tested directly.
 */
#include "net/page_fetcher.h"

#include "http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::net {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::HttpServer;

// A port on 127.0.0.1 that nothing listens on: bound by the system, then released.
int closedPort() {
    // Binding port 0 makes the system pick a free port, and getsockname reads back which one. The
    // socket is closed at once without listening; if any call fails, port 1 is returned instead.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok ? ntohs(address.sin_port) : 1;
}

// Deterministic filler: the same size and seed always give the same bytes, taken from the low 8
// bits of each generator output, so a client can rebuild the page it expects.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentOverride {
public:
    // Records the current value, or nullopt when unset, before changing it, so the destructor can
    // put it back.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }
    // Restores in reverse order, so a variable set twice ends at the value it had before the first
    // set, not at the one between.
    ~EnvironmentOverride() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            apply(it->first, it->second);
        }
    }

private:
    // nullopt means unset rather than an empty value; the final argument 1 makes setenv overwrite
    // an existing value.
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Names with their prior values, in the order set was called.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// A bare TCP server on 127.0.0.1 that sends every connection one reply and closes it: at once
// (a greeting, as a chatty protocol's server would), or after reading the request's head.
class GreetingServer {
public:
    // By default the reply goes out right after accept; with readsRequest true the server first
    // reads the request head, as an HTTP server that sends no status line would.
    explicit GreetingServer(std::string reply = "HELLO FROM THE SERVER\r\n",
                            bool readsRequest = false)
        : m_reply(std::move(reply)), m_readsRequest(readsRequest) {
        // The zeroed address leaves port 0, so the system picks one; getsockname then reads it
        // into m_port before the serving thread starts.
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
        // The thread starts last, once the socket is listening and m_port is set, so port() is
        // valid as soon as construction ends.
        m_thread = std::thread([this] { serve(); });
    }
    // Sets the stop flag, then joins; serve checks it after each 20 ms poll or after finishing a
    // connection, and only then is the listening socket closed.
    ~GreetingServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    GreetingServer(const GreetingServer&) = delete;
    GreetingServer& operator=(const GreetingServer&) = delete;

    int port() const { return m_port; }
    // Incremented on the server thread and read on the test thread, hence atomic.
    int connections() const { return m_connections; }

private:
    // Polls with a 20 ms timeout instead of blocking in accept, so the loop keeps seeing m_stop.
    void serve() {
        while (!m_stop) {
            pollfd waiting{m_socket, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            // Counted right after accept, before any reading, so a client that merely connects is
            // counted; OtherSchemesAreRefused relies on this.
            ++m_connections;
            if (m_readsRequest) {
                readHead(client);
            }
            // MSG_NOSIGNAL keeps a client that already left from raising SIGPIPE in the test
            // process; a failed send only means that client gets nothing.
            [[maybe_unused]] const auto sent =
                ::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            readHead(client); // until the client closes, so no reset cuts the reply short
            ::close(client);
        }
    }

    // Reads until a blank line, the peer closes, or a second passes without data.
    static void readHead(int client) {
        // Accumulates across recv calls because the blank line may arrive split between reads;
        // bytes after it are dropped.
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{client, POLLIN, 0};
            // A peer that sends nothing for a second ends the read.
            if (::poll(&readable, 1, 1000) <= 0) {
                return;
            }
            const auto got = ::recv(client, buffer, sizeof(buffer), 0);
            // Zero means the peer closed, negative means an error; either ends the read.
            if (got <= 0) {
                return;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::string m_reply;
    bool m_readsRequest = false;
    int m_socket = -1;
    int m_port = 0;
    // Written by the destructor and read by the serving thread, hence atomic.
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_connections = 0;
    std::thread m_thread;
};

// Sleeps in short steps until released or until the bound passes, so that a handler that
// holds a connection open always ends by itself.
void holdUntil(const std::atomic<bool>& released, std::chrono::milliseconds bound) {
    // steady_clock, so changes to the wall clock do not move the bound.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!released && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
}

// name becomes the test's name suffix; status is what the server answers with.
struct PageCase {
    const char* name;
    std::string body;
    int status;
};

class PageBodyTest : public ::testing::TestWithParam<PageCase> {};

// Bodies include empty, 256 bytes, 300 random bytes, embedded and leading zeros, error statuses
// whose page must still come back, and 1 MiB. The last lambda turns each name into the test
// suffix.
INSTANTIATE_TEST_SUITE_P(Pages, PageBodyTest,
                         ::testing::Values(PageCase{"Empty", "", 200},
                                           PageCase{"Bytes256", std::string(256, 'x'), 200},
                                           PageCase{"Bytes300", randomBytes(300, 1), 200},
                                           PageCase{"ZeroInside", "before\0after\0"s, 200},
                                           PageCase{"LeadingZero", "\0rest"s, 200},
                                           PageCase{"ErrorPage", "<h1>Not here</h1>", 404},
                                           PageCase{"ServerError", "broken", 500},
                                           PageCase{"OneMiB", randomBytes(1 << 20, 2), 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// set_content makes the server send a Content-Length; even for 404 and 500 the page must come back
// whole and marked complete.
TEST_P(PageBodyTest, ReturnsEveryByteWithContentLength) {
    const PageCase& page = GetParam();
    HttpServer http;
    http.server().Get("/page", [&](const httplib::Request&, httplib::Response& response) {
        response.status = page.status;
        response.set_content(page.body, "application/octet-stream");
    });
    http.start();

    const FetchResult result = readUrl(http.url("/page"));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.body.size(), page.body.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both bodies, which can be 1 MiB
    // of binary.
    EXPECT_TRUE(result.body == page.body);
}

TEST_P(PageBodyTest, ReturnsEveryByteWhenChunked) {
    const PageCase& page = GetParam();
    HttpServer http;
    http.server().Get("/page", [&](const httplib::Request&, httplib::Response& response) {
        response.status = page.status;
        // Odd-sized pieces, so chunk borders fall anywhere in the page.
        response.set_chunked_content_provider(
            "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                // The provider is called with the offset already sent and gives at most 7777 bytes
                // a call: 300 bytes go as one piece, and 1 MiB goes as 134 full pieces and a last
                // one of 6458 bytes. An empty body goes straight to done().
                if (offset < page.body.size()) {
                    const std::size_t piece =
                        std::min<std::size_t>(7777, page.body.size() - offset);
                    sink.write(page.body.data() + offset, piece);
                } else {
                    sink.done();
                }
                return true;
            });
    });
    http.start();

    const FetchResult result = readUrl(http.url("/page"));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.body.size(), page.body.size());
    EXPECT_TRUE(result.body == page.body);
}

TEST(PageFetcherTest, UnreachableAddressGivesNothing) {
    // No listener on that port, so the connect fails and readUrl reports its connection error.
    const FetchResult result = readUrl("http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    EXPECT_EQ(result.body, "");
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.error, "Couldn't connect to server");
}

TEST(PageFetcherTest, MalformedAddressGivesNothing) {
    // An empty string, a scheme with no host, and an unclosed IPv6 bracket must each fail without
    // a body.
    for (const char* address : {"", "http://", "http://[::1/"}) {
        const FetchResult result = readUrl(address);
        EXPECT_EQ(result.body, "") << address;
        EXPECT_FALSE(result.complete) << address;
    }
}

TEST(PageFetcherTest, SendsTheUserAgentAndNoCacheValidators) {
    HttpServer http;
    std::string userAgent;
    // Starts true, so the test also fails if the handler never ran.
    bool conditional = true;
    http.server().Get("/", [&](const httplib::Request& request, httplib::Response& response) {
        userAgent = request.get_header_value("User-Agent");
        conditional =
            request.has_header("If-Modified-Since") || request.has_header("If-None-Match");
        response.set_content("ok", "text/plain");
    });
    http.start();

    EXPECT_EQ(readUrl(http.url("/")).body, "ok");
    // The exact User-Agent text readUrl sends.
    EXPECT_EQ(userAgent, "vb wininet");
    // Neither If-Modified-Since nor If-None-Match may be present, so every fetch asks for the full
    // page.
    EXPECT_FALSE(conditional);
}

TEST(PageFetcherTest, ProxyEnvironmentIsIgnored) {
    HttpServer http;
    http.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("direct", "text/plain");
    });
    http.start();

    // Every proxy variable points at a port with no listener, so if readUrl used any of them the
    // fetch would fail instead of reading "direct".
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(closedPort());
    EnvironmentOverride environment;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        environment.set(name, deadProxy);
    }
    // The test runner sets no_proxy=*, which alone would already bypass the proxy.
    environment.set("no_proxy", std::nullopt);
    environment.set("NO_PROXY", std::nullopt);

    const FetchResult result = readUrl(http.url("/"));
    EXPECT_EQ(result.body, "direct");
    EXPECT_TRUE(result.complete);
}

TEST(PageFetcherTest, FollowsRedirects) {
    HttpServer http;
    // /old answers 301 with a relative target and a body of its own, which must not reach the
    // result; /middle answers 302 with an absolute address.
    http.server().Get("/old", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/middle", 301);
        response.set_content("moved", "text/plain");
    });
    http.server().Get("/middle", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(http.url("/new"), 302);
    });
    http.server().Get("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("the new page", "text/plain");
    });
    http.start();

    const FetchResult result = readUrl(http.url("/old"));
    EXPECT_EQ(result.body, "the new page");
    EXPECT_TRUE(result.complete);
}

TEST(PageFetcherTest, TooManyRedirectsGiveNothing) {
    HttpServer http;
    // /hop/0 leads to 1, 2 and 3, so reaching the page takes three redirects: a limit of 3 allows
    // it, while a limit of 2 gives an empty, incomplete result.
    http.server().Get(R"(/hop/(\d+))",
                      [&](const httplib::Request& request, httplib::Response& response) {
                          const int hop = std::stoi(request.matches[1]);
                          if (hop < 3) {
                              response.set_redirect("/hop/" + std::to_string(hop + 1));
                          } else {
                              response.set_content("end", "text/plain");
                          }
                      });
    http.start();

    FetchLimits limits;
    limits.maxRedirects = 3;
    EXPECT_EQ(readUrl(http.url("/hop/0"), limits).body, "end");
    limits.maxRedirects = 2;
    const FetchResult result = readUrl(http.url("/hop/0"), limits);
    EXPECT_EQ(result.body, "");
    EXPECT_FALSE(result.complete);
}

TEST(PageFetcherTest, RedirectToLocalFileIsRefused) {
    HttpServer http;
    http.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        // A server must not be able to send the fetch into a local file: the result stays empty
        // and incomplete.
        response.set_redirect("file:///etc/passwd");
    });
    http.start();

    const FetchResult result = readUrl(http.url("/"));
    EXPECT_EQ(result.body, "");
    EXPECT_FALSE(result.complete);
}

TEST(PageFetcherTest, OtherSchemesAreRefused) {
    // Whatever connects gets a line of text at once, so a scheme that got through (gopher, dict,
    // telnet all print what the server says) would both connect and bring text back.
    GreetingServer greeter;
    // Every address but the file one points at the greeter, so any scheme that got through would
    // connect there.
    const std::string hostPort = "127.0.0.1:" + std::to_string(greeter.port());

    for (const std::string& address :
         {"file:///etc/passwd"s, "gopher://" + hostPort + "/", "dict://" + hostPort + "/d:word",
          "telnet://" + hostPort + "/", "scp://" + hostPort + "/etc/passwd",
          "ftps://" + hostPort + "/"}) {
        const FetchResult result = readUrl(address);
        EXPECT_EQ(result.body, "") << address;
        EXPECT_FALSE(result.complete) << address;
    }
    // No connection at all shows each scheme was refused before connecting, not after reading.
    EXPECT_EQ(greeter.connections(), 0);
}

TEST(PageFetcherTest, StalledTransferReturnsWhatArrived) {
    HttpServer http;
    std::atomic<bool> released = false;
    http.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            1000, "text/plain", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("first part", 10);
                    return true;
                }
                holdUntil(released, 10s);
                // Returning false once the hold ends closes the reply short of its length.
                return false;
            });
    });
    http.start();

    FetchLimits limits;
    limits.lowSpeedSeconds = 1;
    limits.totalTimeoutSeconds = 3;
    const auto started = std::chrono::steady_clock::now();
    const FetchResult result = readUrl(http.url("/"), limits);
    const auto took = std::chrono::steady_clock::now() - started;
    // Released only after readUrl returns, so the handler ends soon and the server's shutdown does
    // not wait out the 10 s.
    released = true;

    EXPECT_EQ(result.body, "first part");
    EXPECT_FALSE(result.complete);
    EXPECT_LT(took, 8s); // the limits, not the server's 10 s hold, ended the transfer
}

TEST(PageFetcherTest, TotalTimeLimitEndsASlowTrickle) {
    HttpServer http;
    std::atomic<bool> released = false;
    http.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        // Fast enough never to count as stalled, too slow ever to finish. Not a text type, which
        // the server would compress and so hold back until its compressor fills a block.
        response.set_chunked_content_provider("application/octet-stream",
                                              [&](std::size_t offset, httplib::DataSink& sink) {
                                                  // Caps the stream at 101 bytes; released ends it
                                                  // once the test has its result.
                                                  if (released || offset > 100) {
                                                      return false;
                                                  }
                                                  // One byte about every 100 ms, roughly ten a second:
                                                  // data never stops for long, but 101 bytes would
                                                  // take over 10 s, so the 2 s total limit ends the
                                                  // fetch.
                                                  sink.write("x", 1);
                                                  holdUntil(released, 100ms);
                                                  return true;
                                              });
    });
    http.start();

    FetchLimits limits;
    limits.lowSpeedSeconds = 5;
    limits.totalTimeoutSeconds = 2;
    const FetchResult result = readUrl(http.url("/"), limits);
    released = true;

    EXPECT_FALSE(result.complete);
    // About two seconds at ten bytes a second should bring well over 5 bytes, each of them 'x',
    // with nothing else mixed in.
    EXPECT_GE(result.body.size(), 5u);
    EXPECT_EQ(result.body, std::string(result.body.size(), 'x'));
}

// announced is the Content-Length sent; sent is how many bytes actually go before the connection
// drops.
struct CutOffCase {
    const char* name;
    std::size_t announced;
    std::size_t sent;
};

class CutOffTest : public ::testing::TestWithParam<CutOffCase> {};

// Small stops far short; AllButOne lacks only the last byte of 70000, so a single missing byte
// must be noticed.
INSTANTIATE_TEST_SUITE_P(Lengths, CutOffTest,
                         ::testing::Values(CutOffCase{"Small", 1000, 100},
                                           CutOffCase{"AllButOne", 70000, 69999}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CutOffTest, ShortBodyIsReturnedAsIncomplete) {
    const CutOffCase& cut = GetParam();
    const std::string sent = randomBytes(cut.sent, 3);
    HttpServer http;
    http.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            cut.announced, "application/octet-stream",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // After each write the provider is called again with the offset advanced; once all
                // of sent is out, returning false ends the reply below the announced length.
                if (offset >= sent.size()) {
                    return false; // the server drops the connection here
                }
                sink.write(sent.data() + offset, sent.size() - offset);
                return true;
            });
    });
    http.start();

    const FetchResult result = readUrl(http.url("/"));
    EXPECT_FALSE(result.complete);
    // The bytes that did arrive are returned, not discarded.
    EXPECT_EQ(result.body.size(), sent.size());
    EXPECT_TRUE(result.body == sent);
}

TEST(PageFetcherTest, ConcurrentFetchesStaySeparate) {
    HttpServer http;
    http.server().Get(
        R"(/page/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            // Page n is 5000 + n bytes seeded by n, so every page differs in both length and
            // content.
            const unsigned n = static_cast<unsigned>(std::stoul(request.matches[1]));
            response.set_content(randomBytes(5000 + n, n), "application/octet-stream");
        });
    http.start();

    std::vector<std::thread> workers;
    std::atomic<int> wrong = 0;
    // Four threads make five fetches each; n = worker * 10 + i gives 0-4, 10-14, 20-24 and 30-34,
    // twenty distinct pages fetched at once.
    for (unsigned worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&, worker] {
            for (unsigned i = 0; i < 5; ++i) {
                const unsigned n = worker * 10 + i;
                const FetchResult result = readUrl(http.url("/page/" + std::to_string(n)));
                // Failures are counted in an atomic and checked after every thread has joined.
                if (!result.complete || result.body != randomBytes(5000 + n, n)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PageFetcherTest, ReplyWithoutStatusLineIsThePage) {
    const std::string page = "<html>an old server's page\r\n</html>\n";
    // The server waits for the request head, then sends bare HTML with no status line and
    // half-closes; readUrl must return those bytes as the page and mark it complete.
    GreetingServer old(page, true);

    const FetchResult result = readUrl("http://127.0.0.1:" + std::to_string(old.port()) + "/");
    EXPECT_EQ(result.body, page);
    EXPECT_TRUE(result.complete);
}

// A site that sets a cookie and sends the browser back to itself until the cookie comes back.
TEST(PageFetcherTest, CookiesLastForTheFetchAndItsRedirects) {
    HttpServer http;
    // Counts requests that arrive without the cookie.
    std::atomic<int> withoutCookie = 0;
    http.server().Get("/", [&](const httplib::Request& request, httplib::Response& response) {
        // Without the cookie, the handler sets it and redirects to /, so a fetch that keeps
        // cookies makes exactly two requests: one without the cookie, one with.
        if (request.get_header_value("Cookie").find("visited=yes") == std::string::npos) {
            ++withoutCookie;
            response.set_header("Set-Cookie", "visited=yes; Path=/");
            response.set_redirect("/", 302);
            return;
        }
        response.set_content("welcome back", "text/plain");
    });
    http.start();

    // After the first fetch the count is 1, after the second 2.
    for (int fetch = 1; fetch <= 2; ++fetch) {
        const FetchResult result = readUrl(http.url("/"));
        EXPECT_EQ(result.body, "welcome back");
        EXPECT_TRUE(result.complete);
        // A cookie never outlives its fetch: the second one starts without it again.
        EXPECT_EQ(withoutCookie, fetch);
    }
}

// Addresses are taken as typed, and a typed address may hold blanks or control characters.
TEST(PageFetcherTest, BlanksAndControlCharactersAreSentEncoded) {
    HttpServer http;
    std::string target;
    std::string query;
    // A catch-all route, so the unusual path still reaches the handler.
    http.server().Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        target = request.path;
        query = request.get_param_value("q");
        response.set_content("found", "text/plain");
    });
    http.start();

    // The path holds a space, a tab and DEL; the query holds a space.
    const FetchResult result = readUrl(http.url("/my page\tnotes\x7F/?q=a b"));
    EXPECT_EQ(result.body, "found");
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(target, "/my page\tnotes\x7F/"); // the server decodes what went encoded
    EXPECT_EQ(query, "a b");
}

TEST(PageFetcherTest, WireAddressEncodesOnlyBlanksAndControlCharacters) {
    // Space, tab, CR, LF, other control bytes such as 0x01, and DEL each become % and two
    // upper-case hex digits.
    EXPECT_EQ(wireAddress("http://h/a b\t\r\n\x01\x7F"), "http://h/a%20b%09%0D%0A%01%7F");
    // Everything else goes as typed: reserved characters, escapes already made, other bytes.
    const std::string kept = "http://h:8/p?q=1&r=%20#f~!$'()*+,;=\xC3\xA9";
    EXPECT_EQ(wireAddress(kept), kept);
}

struct LargeCase {
    const char* name;
    bool announced; // Content-Length given, or chunks without end
};

class TooLargeTest : public ::testing::TestWithParam<LargeCase> {};

INSTANTIATE_TEST_SUITE_P(Bodies, TooLargeTest,
                         ::testing::Values(LargeCase{"Announced", true},
                                           LargeCase{"Endless", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page beyond the limit is dropped as too large; whatever the server still sends, the fetch
// ends near the limit (the server stops by itself far beyond it in any case).
TEST_P(TooLargeTest, PageBeyondTheLimitIsDroppedAndMarked) {
    // The limit is 1 MiB; the server would send up to 64 MiB in 64 KiB pieces.
    constexpr std::size_t kLimit = 1 << 20;
    constexpr std::size_t kServerStops = 64 << 20;
    const std::string piece(64 * 1024, 'x');
    std::atomic<std::size_t> served = 0;
    HttpServer http;
    http.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        const auto provide = [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= kServerStops) {
                return false;
            }
            sink.write(piece.data(), piece.size());
            // Records how far the server got, so the test can show that the fetch stopped reading
            // early.
            served = offset + piece.size();
            return true;
        };
        // With a length, a 64 MiB Content-Length is announced up front; without one, the body
        // comes in chunks and the limit is passed only while reading.
        if (GetParam().announced) {
            response.set_content_provider(
                kServerStops, "text/plain",
                [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return provide(offset, sink);
                });
        } else {
            response.set_chunked_content_provider("text/plain", provide);
        }
    });
    http.start();

    FetchLimits limits;
    limits.maxBodyBytes = kLimit;
    const FetchResult result = readUrl(http.url("/"), limits);
    // The page is flagged, its body emptied rather than cut at the limit, and the error names the
    // limit in MiB.
    EXPECT_TRUE(result.tooLarge);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.error, "the page is larger than 1 MiB");
    // Fewer than 32 MiB served means the fetch stopped reading well before the server's end, with
    // room for what socket buffers let the server write ahead.
    EXPECT_LT(served.load(), kServerStops / 2);
}

TEST(PageFetcherTest, PageOfExactlyTheLimitIsWhole) {
    const std::string page = randomBytes(100000, 4);
    HttpServer http;
    http.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                // 100000 bytes in chunks of at most 9999: ten full chunks make 99990, then one of
                // 10, then done().
                if (offset < page.size()) {
                    sink.write(page.data() + offset,
                               std::min<std::size_t>(9999, page.size() - offset));
                } else {
                    sink.done();
                }
                return true;
            });
    });
    http.start();

    FetchLimits limits;
    // A limit equal to the page size keeps it whole; one byte less marks it too large, so the
    // limit is inclusive.
    limits.maxBodyBytes = page.size();
    FetchResult result = readUrl(http.url("/"), limits);
    EXPECT_TRUE(result.complete);
    EXPECT_FALSE(result.tooLarge);
    EXPECT_TRUE(result.body == page);

    limits.maxBodyBytes = page.size() - 1;
    result = readUrl(http.url("/"), limits);
    EXPECT_TRUE(result.tooLarge);
    EXPECT_FALSE(result.complete);
}

} // namespace
} // namespace korvane::net
