#pragma once

#include "net/page_fetcher.h"

#include <nlohmann/json_fwd.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane::render {

// What a site that runs its page's scripts reads when no browser can be found.
inline constexpr std::string_view kNeedsChromium = "needs Chromium: install the package chromium";

// The reason of a page whose scripts ran past the limit: "scripts did not finish in 15 s".
std::string unfinishedReason(std::chrono::milliseconds limit);

// Whether a fetch's reason is one of the browser's own, which a user reads as it is.
bool isRenderReason(std::string_view reason);

// Whether a page being drawn may make a request to address: only web addresses, as the fetch
// engine fetches them; a local file, the browser's own pages and every other scheme are refused.
bool requestAllowed(std::string_view address);

// The full path of the program name in the folders of PATH; empty when it is in none of them.
std::filesystem::path findOnPath(std::string_view name);

struct RenderSettings {
    // A page whose scripts have not settled by then is a failed fetch.
    std::chrono::milliseconds timeLimit{15000};
    // Settled: loaded, no request in flight and no change to the document for this long.
    std::chrono::milliseconds quiet{500};
    int parallel = 2; // pages drawn at once
    int perHost = 4;  // pages of one host drawn at once
    // The script heap of one page; a page that needs more crashes and fails.
    int heapMiB = 512;
    // The browser ends once no page has been drawn for this long.
    std::chrono::milliseconds idleLimit{30000};
    // The browser to run; empty: "chromium" on PATH, looked up when it is first needed.
    std::filesystem::path program;
};

// Draws pages in the system's Chromium, run headless as a child process that is started at the
// first page and driven over its DevTools pipe (file descriptors 3 and 4), never over a port
// another local program could reach. Each page gets a browser context of its own (no cookies or
// storage pass from one page to the next), every request it makes is checked by requestAllowed,
// downloads are denied and permission prompts refused. A page is taken as the browser has drawn it
// once it has settled, or fails when it has not within the time limit, when its renderer crashes
// or the browser ends. The browser ends when idle, on stop() and with this object.
//
// Like the fetch engine, nothing runs between calls: the owner moves the pages on with pump()
// or wait(), on one thread.
class Browser {
public:
    using Ticket = std::uint64_t;

    explicit Browser(RenderSettings settings = {});
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    const RenderSettings& settings() const { return m_settings; }

    // Queues a page, drawn no sooner than notBefore.
    Ticket submit(const std::string& address, std::chrono::steady_clock::time_point notBefore = {});
    void cancel(Ticket ticket);
    bool finished(Ticket ticket) const;
    // Moves the pages on, waiting at most maxWait for the browser.
    void pump(std::chrono::milliseconds maxWait);
    // The drawn page, pumping until it is there; whileWaiting runs between pumps of at most step
    // and may give the wait up by returning false (the result is then empty). The ticket is used
    // up.
    net::FetchResult wait(Ticket ticket, const std::function<bool()>& whileWaiting = {},
                          std::chrono::milliseconds step = std::chrono::milliseconds(200));

    // Starts the browser ahead of its first page, so that its start overlaps other work; a
    // browser that cannot start is told to the first page.
    void prepare();
    // Whether a browser process runs now.
    bool running() const { return m_pid > 0; }
    // How many browsers this object has started.
    int launches() const { return m_launches; }
    // Ends the browser now if no page is queued or being drawn and it has been idle long enough.
    void stopIfIdle();
    // Ends the browser; pages being drawn fail.
    void stop();

private:
    struct Page;
    enum class Command;
    struct Sent {
        Command command;
        Ticket ticket = 0;
    };

    bool launch();
    void startQueued();
    void start(Page& page);
    int send(const std::string& method, const std::string& paramsJson,
             const std::string& session = {}, Command command = {}, Ticket ticket = 0);
    void readMessages(bool wait, std::chrono::milliseconds maxWait);
    void handle(const std::string& text);
    void handleReply(const Sent& sent, const nlohmann::json& message);
    void handleEvent(const nlohmann::json& message);
    void checkPages();
    void fail(Page& page, std::string reason);
    void finish(Page& page);
    void browserEnded();
    Page* pageOf(Ticket ticket);
    std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

    RenderSettings m_settings;
    std::optional<std::filesystem::path> m_program;
    pid_t m_pid = -1;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    std::filesystem::path m_profile;
    std::string m_inbox;
    int m_nextId = 1;
    int m_launches = 0;
    Ticket m_nextTicket = 1;
    std::map<int, Sent> m_sent;
    std::unordered_map<Ticket, std::unique_ptr<Page>> m_pages;
    std::unordered_map<std::string, Ticket> m_sessions;
    std::deque<Ticket> m_queue;
    int m_drawing = 0;
    std::unordered_map<std::string, int> m_drawingPerHost;
    std::chrono::steady_clock::time_point m_lastBusy;
};

} // namespace korvane::render
