/*
 * Two ways to run the same loopback server. LoopbackSites binds one listener per address on a port
 * the kernel picks, and starts an acceptor thread that polls every listener and starts a serving
 * thread for each accepted connection. Connection and request counters are atomics shared by those
 * threads and read by the caller at any time. The destructor sets m_stop, which every thread
 * checks at least every 50 ms. ChildSites runs a LoopbackSites in a forked child, gets its base
 * addresses over one pipe, and stops it by closing a second pipe.
 */
#pragma once

// A small HTTP/1.1 server for the benchmarks: listens on 127.0.0.1 to 127.0.0.N (one port each,
// all on this machine), answers every GET after a fixed delay with a page the caller makes, keeps
// connections alive, sends each answer with one write (no small-packet delay on kept
// connections) and counts the connections open at once, in all and per address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::bench {

class LoopbackSites {
public:
    using PageFunction = std::function<std::string(const std::string& path)>;

    // The address has a zero port, so bind takes a free port from the kernel and getsockname reads
    // back which one. A failure at any step throws, naming the address.
    LoopbackSites(int hosts, PageFunction page) : m_page(std::move(page)) {
        for (int host = 1; host <= hosts; ++host) {
            Listener listener;
            listener.address = "127.0.0." + std::to_string(host);
            listener.fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            ::inet_pton(AF_INET, listener.address.c_str(), &address.sin_addr);
            // Used as the input size for bind and as the in/out size for getsockname.
            socklen_t length = sizeof(address);
            const int yes = 1;
            ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            if (listener.fd < 0 ||
                ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                ::listen(listener.fd, 512) != 0 ||
                ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                throw std::runtime_error("cannot listen on " + listener.address);
            }
            listener.port = ntohs(address.sin_port);
            m_listeners.push_back(listener);
        }
        // The counter vectors are sized once, after all listeners exist, and are never resized,
        // because atomics cannot be moved. Index i matches m_listeners[i] and the pollfd index in
        // acceptLoop.
        m_perHostOpen = std::vector<std::atomic<int>>(m_listeners.size());
        m_perHostMost = std::vector<std::atomic<int>>(m_listeners.size());
        // Started last, so the thread sees complete listeners and counter vectors.
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    // The acceptor is joined before the connection list is walked, so no thread is added during
    // the walk. Joins end once each serving thread finishes its current answer, including any
    // delay, and then sees m_stop.
    ~LoopbackSites() {
        m_stop = true;
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (std::thread& connection : m_connections) {
            connection.join();
        }
        for (const Listener& listener : m_listeners) {
            ::close(listener.fd);
        }
    }

    LoopbackSites(const LoopbackSites&) = delete;
    LoopbackSites& operator=(const LoopbackSites&) = delete;

    // Read once per request, so a change applies to requests parsed after it.
    void setDelay(std::chrono::milliseconds delay) { m_delayMs = static_cast<int>(delay.count()); }

    // "http://127.0.0.H:PORT" + path, H counted from 1.
    std::string url(int host, const std::string& path) const {
        const Listener& listener = m_listeners.at(static_cast<std::size_t>(host - 1));
        return "http://" + listener.address + ':' + std::to_string(listener.port) + path;
    }

    // Open connections: the most at once since the last reset, in all and at any one address.
    void resetCounts() {
        // The peaks restart from the number open now, not from zero, so connections still open
        // keep counting.
        m_most = m_open.load();
        for (std::size_t i = 0; i < m_perHostMost.size(); ++i) {
            m_perHostMost[i] = m_perHostOpen[i].load();
        }
        m_accepted = 0;
        m_requests = 0;
    }
    int mostOpen() const { return m_most; }
    int mostOpenAtOneHost() const {
        int most = 0;
        for (const auto& host : m_perHostMost) {
            most = std::max(most, host.load());
        }
        return most;
    }
    int accepted() const { return m_accepted; }
    int requests() const { return m_requests; }

private:
    struct Listener {
        std::string address;
        int fd = -1;
        int port = 0;
    };

    // On failure, compare_exchange_weak reloads seen, so the loop ends once the stored peak is at
    // least value. Example: the peak is 3 and two threads raise it to 4 and 5 at once; it ends at
    // 5 whichever stores first.
    static void raise(std::atomic<int>& most, int value) {
        int seen = most.load();
        while (value > seen && !most.compare_exchange_weak(seen, value)) {
        }
    }

    void acceptLoop() {
        std::vector<pollfd> waiting;
        for (const Listener& listener : m_listeners) {
            waiting.push_back({listener.fd, POLLIN, 0});
        }
        while (!m_stop) {
            // The 50 ms timeout bounds how late m_stop is noticed.
            if (::poll(waiting.data(), waiting.size(), 50) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                if ((waiting[i].revents & POLLIN) == 0) {
                    continue;
                }
                const int client = ::accept(waiting[i].fd, nullptr, nullptr);
                if (client < 0) {
                    continue;
                }
                const int yes = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
                // Counted before the serving thread starts, so its decrements never come first.
                ++m_accepted;
                raise(m_most, ++m_open);
                raise(m_perHostMost[i], ++m_perHostOpen[i]);
                std::lock_guard lock(m_mutex);
                m_connections.emplace_back([this, client, i] { serve(client, i); });
            }
        }
    }

    // Each pass either reads more bytes or answers one complete request head. Bytes after a head
    // stay in buffer as the start of the next request, and any request body is not read.
    void serve(int client, std::size_t host) {
        std::string buffer;
        char chunk[16384];
        bool open = true;
        while (open && !m_stop) {
            const std::size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 50) <= 0) {
                    continue;
                }
                const auto got = ::recv(client, chunk, sizeof(chunk), 0);
                if (got <= 0) {
                    break;
                }
                buffer.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            const std::string head = buffer.substr(0, end);
            // Drops the head and its four-character blank line.
            buffer.erase(0, end + 4);
            ++m_requests;
            // The path is the text between the first two spaces of the request line. Example: for
            // "GET /7 HTTP/1.1", pathStart is 4 and the next space is at 6, giving "/7".
            const std::size_t pathStart = head.find(' ') + 1;
            const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
            std::string lower = head;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Matched anywhere in the lower-cased head. The answer is still sent, and the loop
            // ends afterwards.
            open = lower.find("connection: close") == std::string::npos;
            if (m_delayMs > 0) {
                // Sleeps only this connection's thread, so delays on different connections
                // overlap.
                std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs.load()));
            }
            const std::string body = m_page(path);
            // Header and body go into one buffer, so one send usually carries the whole answer.
            // The loop covers partial sends.
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
            answer += body;
            std::size_t sent = 0;
            while (sent < answer.size()) {
                const auto put =
                    ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) {
                    open = false;
                    break;
                }
                sent += static_cast<std::size_t>(put);
            }
        }
        ::close(client);
        // The peaks are left as they are; only the counts open now go down.
        --m_open;
        --m_perHostOpen[host];
    }

    PageFunction m_page;
    std::vector<Listener> m_listeners;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_delayMs = 0;
    std::atomic<int> m_open = 0;
    std::atomic<int> m_most = 0;
    std::atomic<int> m_accepted = 0;
    std::atomic<int> m_requests = 0;
    std::vector<std::atomic<int>> m_perHostOpen;
    std::vector<std::atomic<int>> m_perHostMost;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<std::thread> m_connections;
};

// LoopbackSites in a child process, so that the memory it uses is not counted as the caller's.
// Made before the caller starts any thread.
class ChildSites {
public:
    // The up pipe carries the child's base addresses, one per line. The child blocks on the down
    // pipe until the parent closes its end.
    ChildSites(int hosts, const LoopbackSites::PageFunction& page) {
        int up[2];
        int down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) {
            throw std::runtime_error("no pipe");
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(up[0]);
            ::close(down[1]);
            {
                // The inner scope makes the LoopbackSites destructor join its threads before
                // _exit, which runs no destructors.
                LoopbackSites sites(hosts, page);
                std::string bases;
                for (int host = 1; host <= hosts; ++host) {
                    bases += sites.url(host, "") + '\n';
                }
                [[maybe_unused]] const auto written = ::write(up[1], bases.data(), bases.size());
                ::close(up[1]);
                char byte = 0;
                // Returns only at end of file, that is, when the parent closes m_toChild or exits.
                while (::read(down[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_toChild = down[1];
        std::string received;
        char buffer[4096];
        // Reading ends at end of file, which needs both ends of up's write side closed: the
        // parent's copy above, and the child's after writing. A child that throws while starting
        // dies and gives zero lines.
        for (ssize_t got = 0; (got = ::read(up[0], buffer, sizeof(buffer))) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(up[0]);
        std::istringstream lines(received);
        for (std::string line; std::getline(lines, line);) {
            m_bases.push_back(line);
        }
        // Fewer lines than hosts, for example from a short write, count as a failed start.
        if (m_bases.size() != static_cast<std::size_t>(hosts)) {
            throw std::runtime_error("the server did not start");
        }
    }
    // Closing the pipe ends the child's wait. waitpid then returns after the child's server has
    // shut down.
    ~ChildSites() {
        ::close(m_toChild);
        ::waitpid(m_child, nullptr, 0);
    }
    ChildSites(const ChildSites&) = delete;
    ChildSites& operator=(const ChildSites&) = delete;

    std::string url(int host, const std::string& path) const {
        return m_bases.at(static_cast<std::size_t>(host - 1)) + path;
    }

private:
    pid_t m_child = -1;
    int m_toChild = -1;
    std::vector<std::string> m_bases;
};

} // namespace korvane::bench
