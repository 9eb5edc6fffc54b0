#pragma once

#include <httplib.h>

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace korvane::test {

// A real HTTP server on a loopback address (127.0.0.1 unless told) with a port the system chooses,
// serving on a thread of its own until it goes out of scope. Register handlers on server() before
// start().
class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& server() { return m_server; }
    void start(const std::string& host = "127.0.0.1");
    void stop();

    int port() const { return m_port; }
    std::string url(const std::string& path) const; // "http://HOST:PORT" + path

    // From then on, notes the client's port of every request (with a pre-routing handler, so call
    // it before start() and set no other): connectionsSeen() is then the number of connections
    // that carried a request. A client port is not reused while its old connection lingers.
    void countConnections();
    std::size_t connectionsSeen() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::string m_host;
    int m_port = 0;
    mutable std::mutex m_portsMutex;
    std::set<int> m_clientPorts;
};

} // namespace korvane::test
