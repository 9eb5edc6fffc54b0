#pragma once

#include "net/page_fetcher.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace korvane::net {

struct EngineSettings {
    int parallel = 16; // transfers at once, in all
    int perHost = 4;   // transfers at once to one host (name and port as written)
    FetchLimits limits;
    // Offer the server every compression libcurl can undo; the body is always the page as the
    // server would send it uncompressed. Off, the request carries no Accept-Encoding at all.
    bool compressed = true;
    // Send the validators a submission brings (If-None-Match, If-Modified-Since). Off, every
    // request is a plain one, whatever was submitted with it.
    bool conditional = true;
    // The time a delayed transfer waits for; empty: the steady clock. Tests drive it by hand.
    std::function<std::chrono::steady_clock::time_point()> clock = {};
};

// Runs many page fetches at once on the calling thread (libcurl's multi interface), each exactly
// as readUrl would make it. Idle connections are kept for as long as the engine lives, for every
// host it has seen (up to perHost each), so many pages of one site cost one handshake however many
// other hosts come in between; a new connection to a host resumes its TLS session. Nothing else
// (cookies above all) passes from one transfer to the next. Transfers start in the order they were
// submitted, as far as the limits allow. Nothing runs between calls: the owner drives the transfers
// with pump() or wait().
// The host the per-host limit counts: name and port as the wire address gives them (the port
// filled in from the scheme when missing). An address that does not parse counts as a host of its
// own; its fetch fails at once anyway.
std::string hostKey(const std::string& wire);

class FetchEngine {
public:
    using Ticket = std::uint64_t;

    explicit FetchEngine(EngineSettings settings = {});
    ~FetchEngine();
    FetchEngine(const FetchEngine&) = delete;
    FetchEngine& operator=(const FetchEngine&) = delete;

    const EngineSettings& settings() const { return m_settings; }

    // With validators (and conditional on), the request asks for the page only if it changed
    // since; a 304 answer then comes back as notModified.
    Ticket submit(const std::string& address, const Validators& ifChanged = {});
    // The same, its request starting no sooner than notBefore (by the settings' clock): a page
    // fetched again after a wait, the wait spent on the other transfers.
    Ticket submitAt(const std::string& address, std::chrono::steady_clock::time_point notBefore);

    // Drops a transfer whose page is no longer wanted; its bytes are freed at once.
    void cancel(Ticket ticket);

    bool finished(Ticket ticket) const;

    // Moves the transfers on, waiting at most maxWait for something to happen on the network.
    void pump(std::chrono::milliseconds maxWait);

    // The page of a submitted transfer, pumping until it is there; between two pumps of at most
    // step each, whileWaiting runs (the window paints there) and may give up the wait by
    // returning false: the transfer is then dropped and the result is empty. The ticket is used
    // up either way.
    FetchResult wait(Ticket ticket, const std::function<bool()>& whileWaiting = {},
                     std::chrono::milliseconds step = std::chrono::milliseconds(1000));

    // Bytes received by transfers whose page has not been taken yet.
    std::size_t bytesHeld() const { return m_bytesHeld; }

    // Transfers submitted and not yet taken or cancelled.
    std::size_t pending() const { return m_transfers.size(); }

private:
    struct Transfer;
    struct MultiCleanup {
        void operator()(void* multi) const;
    };
    struct ShareCleanup {
        void operator()(void* share) const;
    };

    // A time point of zero starts it as soon as the limits allow.
    Ticket enqueue(const std::string& address, const Validators& ifChanged,
                   std::chrono::steady_clock::time_point notBefore);
    void startQueued();
    std::chrono::steady_clock::time_point now() const;
    // How long until the first delayed transfer in the queue is due; none when none is delayed.
    std::optional<std::chrono::milliseconds> untilDue() const;
    void start(Transfer& transfer);
    void appendConditions(Transfer& transfer);
    void collectFinished();
    void finish(Transfer& transfer, int code);    // code: libcurl's result
    bool decodes(const Transfer& transfer) const; // the reply's body arrives compressed
    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* user);

    EngineSettings m_settings;
    // Declared before the multi handle, so it goes after it: the connections the multi handle
    // closes last may still reach the TLS sessions.
    std::unique_ptr<void, ShareCleanup> m_share;
    std::unique_ptr<void, MultiCleanup> m_multi;
    std::unordered_map<Ticket, std::unique_ptr<Transfer>> m_transfers;
    std::deque<Ticket> m_queue; // submitted, not started, in order
    std::unordered_map<std::string, int> m_runningPerHost;
    int m_running = 0;
    Ticket m_nextTicket = 1;
    std::size_t m_bytesHeld = 0;
};

} // namespace korvane::net
