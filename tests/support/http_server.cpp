#include "http_server.h"

#include <stdexcept>

namespace korvane::test {

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::start(const std::string& host) {
    m_host = host;
    m_port = m_server.bind_to_any_port(host);
    if (m_port <= 0) {
        throw std::runtime_error("cannot bind a port on " + host);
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

void HttpServer::countConnections() {
    m_server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        const std::lock_guard lock(m_portsMutex);
        m_clientPorts.insert(request.remote_port);
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

std::size_t HttpServer::connectionsSeen() const {
    const std::lock_guard lock(m_portsMutex);
    return m_clientPorts.size();
}

std::string HttpServer::url(const std::string& path) const {
    return "http://" + m_host + ':' + std::to_string(m_port) + path;
}

} // namespace korvane::test
