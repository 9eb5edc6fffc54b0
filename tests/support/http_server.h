#pragma once

#include <httplib.h>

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

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::string m_host;
    int m_port = 0;
};

} // namespace korvane::test
