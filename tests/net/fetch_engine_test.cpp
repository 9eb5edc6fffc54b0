/*
 * Tests the fetch engine's scheduling against loopback servers that count what they see. It covers
 * the limits from EngineSettings (transfers at once in all, and per host), the reuse of kept-alive
 * connections, submit order with a single slot, and a slow host not holding back others. Tests
 * submit addresses to get tickets, then drive the engine with pump or wait. wait hands over a
 * ticket's page and releases the bytes held for it, and cancel drops a ticket whether queued or
 * running. Most tests also check that nothing is left pending or held at the end.
 */
#include "net/fetch_engine.h"

#include "http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvane::net {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;

// The body grows with the number: pageText(3) is "page 3..." with three dots. Every page therefore
// differs in both text and length, so a page handed to the wrong ticket is caught.
std::string pageText(int number) {
    return "page " + std::to_string(number) + std::string(static_cast<std::size_t>(number), '.');
}

// A loopback server that answers "/page/N" with pageText(N) after a short delay, and counts what
// it sees: requests in progress at once, and the connections they came on.
class CountingServer {
public:
    explicit CountingServer(const std::string& host = "127.0.0.1",
                            std::chrono::milliseconds delay = 30ms) {
        // A high keep-alive count lets one connection serve many requests, so the number of
        // distinct remote ports is the number of connections the client really opened.
        m_http.server().set_keep_alive_max_count(1000);
        m_http.server().set_tcp_nodelay(true);
        // More workers than the engine may ever open, so the server is never the limit.
        m_http.server().new_task_queue = [] {
            return new httplib::ThreadPool(24);
        };
        m_http.server().Get(R"(/page/(\d+))", [this, delay](const httplib::Request& request,
                                                            httplib::Response& response) {
            // m_active counts handlers running at once. The peak is updated under the lock, since
            // taking the maximum of a plain int is not atomic.
            const int now = ++m_active;
            {
                const std::lock_guard lock(m_mutex);
                m_maxActive = std::max(m_maxActive, now);
                // Each client connection comes from its own remote port, so the size of this set
                // is the number of connections used.
                m_ports.insert(request.remote_port);
                m_order.push_back(std::stoi(request.matches[1]));
            }
            // The delay keeps requests in flight long enough to overlap, so the peak of m_active
            // reflects how many transfers the engine runs together.
            std::this_thread::sleep_for(delay);
            response.set_content(pageText(std::stoi(request.matches[1])), "text/plain");
            --m_active;
        });
        m_http.start(host);
    }

    std::string url(int number) const { return m_http.url("/page/" + std::to_string(number)); }
    int maxActive() {
        const std::lock_guard lock(m_mutex);
        return m_maxActive;
    }
    std::size_t connections() {
        const std::lock_guard lock(m_mutex);
        return m_ports.size();
    }
    std::vector<int> order() {
        const std::lock_guard lock(m_mutex);
        return m_order;
    }

private:
    std::atomic<int> m_active = 0;
    std::mutex m_mutex;
    int m_maxActive = 0;
    std::set<int> m_ports;
    std::vector<int> m_order;
    HttpServer m_http; // last: it stops before what its handlers use goes
};

// Submits every address, then takes the pages in list order, as the scan does.
std::vector<FetchResult> fetchAll(FetchEngine& engine, const std::vector<std::string>& addresses) {
    std::vector<FetchEngine::Ticket> tickets;
    for (const std::string& address : addresses) {
        tickets.push_back(engine.submit(address));
    }
    std::vector<FetchResult> pages;
    // Pages are taken in submit order, whatever order they finish in; pages done early stay held
    // by the engine until their turn.
    for (const FetchEngine::Ticket ticket : tickets) {
        pages.push_back(engine.wait(ticket));
    }
    return pages;
}

// 48 pages go round-robin over four hosts, with 8 transfers at once and 2 per host. Each host must
// stay at or under 2, while a sum of peaks above 4 shows that hosts were served side by side.
TEST(FetchEngineTest, ManyHostsAtOnceWithinBothLimits) {
    // 127.0.0.1 to 127.0.0.4 all reach this machine, as four host names.
    std::vector<std::unique_ptr<CountingServer>> servers;
    for (int host = 1; host <= 4; ++host) {
        servers.push_back(std::make_unique<CountingServer>("127.0.0." + std::to_string(host)));
    }
    std::vector<std::string> addresses;
    for (int number = 0; number < 48; ++number) {
        addresses.push_back(servers[static_cast<std::size_t>(number % 4)]->url(number));
    }

    // The first number bounds transfers in all and the second bounds transfers per host, as the
    // per-server checks below show; default limits otherwise.
    FetchEngine engine(EngineSettings{8, 2, {}});
    const std::vector<FetchResult> pages = fetchAll(engine, addresses);

    for (int number = 0; number < 48; ++number) {
        const FetchResult& page = pages[static_cast<std::size_t>(number)];
        EXPECT_TRUE(page.complete) << number;
        EXPECT_EQ(page.body, pageText(number)) << number;
    }
    int together = 0;
    for (const auto& server : servers) {
        EXPECT_LE(server->maxActive(), 2);
        EXPECT_LE(server->connections(), 2u); // kept and reused, never more than the host limit
        together += server->maxActive();
    }
    EXPECT_GT(together, 4); // more than one host was served at a time
    EXPECT_EQ(engine.pending(), 0u);
    EXPECT_EQ(engine.bytesHeld(), 0u);
}

TEST(FetchEngineTest, OneHostGetsAtMostItsShareOfConnections) {
    CountingServer server;
    std::vector<std::string> addresses;
    for (int number = 0; number < 40; ++number) {
        addresses.push_back(server.url(number));
    }
    FetchEngine engine; // 16 at once, 4 per host
    const std::vector<FetchResult> pages = fetchAll(engine, addresses);

    for (int number = 0; number < 40; ++number) {
        EXPECT_EQ(pages[static_cast<std::size_t>(number)].body, pageText(number));
    }
    // With 40 pages on a single host, the per-host share of 4 is the bound rather than the total
    // of 16. Both the peak and the connection count must fall between 2 and 4.
    EXPECT_GT(server.maxActive(), 1);
    EXPECT_LE(server.maxActive(), 4);
    EXPECT_GT(server.connections(), 1u);
    EXPECT_LE(server.connections(), 4u);
}

struct ManyHostsCase {
    int hosts; // ports on 127.0.0.1, each a host of its own
    int pagesEach;
};

class ConnectionsKept : public testing::TestWithParam<ManyHostsCase> {};

// More hosts than transfers at once (17 or 40 hosts against 16 slots) makes the engine move
// between hosts over and over. Each host must still see at most 4 connections over the whole run.
TEST_P(ConnectionsKept, AcrossMoreHostsThanTransfersAtOnce) {
    const ManyHostsCase& c = GetParam();
    std::vector<std::unique_ptr<HttpServer>> servers;
    for (int host = 0; host < c.hosts; ++host) {
        auto server = std::make_unique<HttpServer>();
        server->server().set_keep_alive_max_count(1000);
        server->server().Get(
            R"(/page/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
                std::this_thread::sleep_for(2ms); // long enough for transfers to overlap
                response.set_content(pageText(std::stoi(request.matches[1])), "text/plain");
            });
        server->countConnections();
        server->start();
        servers.push_back(std::move(server));
    }
    // Round-robin: every host comes round again only after all the others.
    std::vector<std::string> addresses;
    // For example, 17 hosts with 10 pages each give 170 pages, and page n goes to host n % 17.
    const int pages = c.hosts * c.pagesEach;
    for (int number = 0; number < pages; ++number) {
        addresses.push_back(servers[static_cast<std::size_t>(number % c.hosts)]->url(
            "/page/" + std::to_string(number)));
    }

    FetchEngine engine(EngineSettings{16, 4, {}});
    const std::vector<FetchResult> results = fetchAll(engine, addresses);

    for (int number = 0; number < pages; ++number) {
        EXPECT_EQ(results[static_cast<std::size_t>(number)].body, pageText(number)) << number;
    }
    std::size_t connections = 0;
    for (const auto& server : servers) {
        EXPECT_LE(server->connectionsSeen(), 4u);
        connections += server->connectionsSeen();
    }
    EXPECT_LE(connections, static_cast<std::size_t>(c.hosts) * 4);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ConnectionsKept,
                         testing::Values(ManyHostsCase{17, 10}, ManyHostsCase{40, 6}));

// Pages are submitted from 10 down to 1, so a server order equal to the list shows that submit
// order is kept rather than sorted. With one slot, all ten must share a single connection.
TEST(FetchEngineTest, OneAtATimeUsesOneConnectionInListOrder) {
    CountingServer server("127.0.0.1", 1ms);
    std::vector<std::string> addresses;
    std::vector<int> expected;
    for (int number = 10; number > 0; --number) {
        addresses.push_back(server.url(number));
        expected.push_back(number);
    }
    FetchEngine engine(EngineSettings{1, 1, {}});
    fetchAll(engine, addresses);

    EXPECT_EQ(server.order(), expected);
    EXPECT_EQ(server.maxActive(), 1);
    EXPECT_EQ(server.connections(), 1u);
}

// Two requests to the slow host share its one per-host slot, so the second waits behind the first.
// The third, to another host, must take the engine's other slot in the meantime.
TEST(FetchEngineTest, BusyHostDoesNotHoldBackOtherHosts) {
    std::atomic<bool> released = false;
    HttpServer slow;
    slow.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!released && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        response.set_content("slow", "text/plain");
    });
    slow.start("127.0.0.1");
    HttpServer quick;
    quick.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("quick", "text/plain");
    });
    quick.start("127.0.0.2");

    FetchEngine engine(EngineSettings{2, 1, {}});
    const auto first = engine.submit(slow.url("/"));
    const auto second = engine.submit(slow.url("/"));
    const auto third = engine.submit(quick.url("/"));
    // The third page comes while the slow host still holds its only allowed transfer.
    EXPECT_EQ(engine.wait(third).body, "quick");
    // Checked before release, so the slow handler is still holding its answer at this point.
    EXPECT_FALSE(engine.finished(first));
    released = true;
    EXPECT_EQ(engine.wait(first).body, "slow");
    EXPECT_EQ(engine.wait(second).body, "slow");
}

// wait runs the caller's function between pumps of the given 5 ms step. The handler holds its
// answer until the fifth call, so the page arriving proves the function ran at least five times.
TEST(FetchEngineTest, WaitingRunsTheCallerBetweenPumps) {
    std::atomic<bool> released = false;
    HttpServer http;
    http.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!released && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(2ms);
        }
        response.set_content("at last", "text/plain");
    });
    http.start();

    FetchEngine engine;
    int calls = 0;
    // The page can only come once the caller has been given its turn five times.
    const FetchResult page = engine.wait(
        engine.submit(http.url("/")),
        [&] {
            if (++calls == 5) {
                released = true;
            }
            return true;
        },
        5ms);
    EXPECT_EQ(page.body, "at last");
    EXPECT_GE(calls, 5);
}

TEST(FetchEngineTest, CallerMayGiveUpTheWait) {
    std::atomic<bool> released = false;
    HttpServer http;
    http.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!released && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(2ms);
        }
        response.set_content("too late", "text/plain");
    });
    http.start();

    FetchEngine engine;
    const auto ticket = engine.submit(http.url("/"));
    int calls = 0;
    const auto started = std::chrono::steady_clock::now();
    const FetchResult page = engine.wait(
        ticket, [&] { return ++calls < 3; }, 5ms);
    // Far below the handler's 10 s hold, so the wait really stopped when the caller gave up rather
    // than when the server answered.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    released = true;
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(page.body, "");
    EXPECT_FALSE(page.complete);
    EXPECT_EQ(engine.pending(), 0u);
    EXPECT_FALSE(engine.finished(ticket));
}

// Held bytes count bodies finished but not yet taken: 1000 + 300000 + 20000 = 321000. Cancelling
// the large page removes 300000, and each wait then removes its own page's size.
TEST(FetchEngineTest, HeldBytesCountPagesNotYetTaken) {
    HttpServer http;
    http.server().Get(
        R"(/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.matches[1]), 'b'), "text/plain");
        });
    http.start();

    FetchEngine engine;
    const auto small = engine.submit(http.url("/1000"));
    const auto large = engine.submit(http.url("/300000"));
    const auto middle = engine.submit(http.url("/20000"));
    // Pumps until all three have finished, so that every body is held at once before anything is
    // taken.
    while (!engine.finished(small) || !engine.finished(large) || !engine.finished(middle)) {
        engine.pump(100ms);
    }
    EXPECT_EQ(engine.bytesHeld(), 321000u);
    engine.cancel(large);
    EXPECT_EQ(engine.bytesHeld(), 21000u);
    EXPECT_EQ(engine.wait(middle).body.size(), 20000u);
    EXPECT_EQ(engine.bytesHeld(), 1000u);
    EXPECT_EQ(engine.wait(small).body, std::string(1000, 'b'));
    EXPECT_EQ(engine.bytesHeld(), 0u);
    EXPECT_EQ(engine.pending(), 0u);
    // A ticket that was cancelled or used up brings nothing.
    EXPECT_EQ(engine.wait(large).body, "");
}

// With 2 at once, the 5 ms pump has the first pages running while the rest wait. Cancelling one
// running and one queued ticket must leave the six others whole, and the queued page 5 must never
// reach the server.
TEST(FetchEngineTest, CancelledTransferLeavesTheOthersWhole) {
    CountingServer server("127.0.0.1", 20ms);
    FetchEngine engine(EngineSettings{2, 2, {}});
    std::vector<FetchEngine::Ticket> tickets;
    for (int number = 0; number < 8; ++number) {
        tickets.push_back(engine.submit(server.url(number)));
    }
    engine.pump(5ms);
    engine.cancel(tickets[0]); // running
    engine.cancel(tickets[5]); // still queued
    for (const int number : {1, 2, 3, 4, 6, 7}) {
        const FetchResult page = engine.wait(tickets[static_cast<std::size_t>(number)]);
        EXPECT_TRUE(page.complete) << number;
        EXPECT_EQ(page.body, pageText(number)) << number;
    }
    const std::vector<int> seen = server.order();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 5), 0);
    EXPECT_EQ(engine.pending(), 0u);
}

} // namespace
} // namespace korvane::net
