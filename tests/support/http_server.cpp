#include "http_server.h"

#include <stdexcept>

namespace korvane::test {

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::start() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    }
    // The socket already listens after the bind, so clients may connect before the thread runs.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // A stop() that came before the thread entered its loop would be lost and join() would hang.
    while (!m_server.is_running()) {
        std::this_thread::yield();
    }
}

void HttpServer::stop() {
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

} // namespace korvane::test
