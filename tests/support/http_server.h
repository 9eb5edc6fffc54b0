#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace korvane::test {

// A real HTTP server on 127.0.0.1 with a port the system chooses, serving on a thread of its own
// until it goes out of scope. Register handlers on server() before start().
class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& server() { return m_server; }
    void start();
    void stop();

    int port() const { return m_port; }
    std::string url(const std::string& path) const; // "http://127.0.0.1:PORT" + path

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace korvane::test
