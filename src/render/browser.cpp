/*
 * Runs pages' scripts in a headless Chromium, driven over its remote-debugging pipe, and returns
 * each page's document once it has settled. submit gives a ticket and queues the page until the
 * parallel and per-host limits and its notBefore time allow it to start. Each page then gets its
 * own browser context, target and session, has its requests held to http and https, and has its
 * network requests counted. pump reads the browser's NUL-ended JSON messages, routes replies by id
 * to the command that sent them and events by session to their page, and checks deadlines and
 * quiet. Every page ends Done, holding a document or an error, and wait hands that result back; a
 * browser that ends fails each page it was drawing, and the next start launches a new one.
 */
#include "render/browser.h"

#include "net/fetch_engine.h"
#include "store/text.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <vector>

// Passed to posix_spawn, so the browser starts with this process's environment.
extern char** environ;

namespace korvane::render {

using json = nlohmann::json;

namespace {

// Set on every new document before its own scripts run: the time since the document last
// changed, for the wait until the page has settled.
constexpr std::string_view kWatchChanges = R"js((() => {
  let last = performance.now();
  const seen = () => { last = performance.now(); };
  new MutationObserver(seen).observe(document,
      {subtree: true, childList: true, attributes: true, characterData: true});
  Object.defineProperty(window, '__korvaneQuiet', {value: () => performance.now() - last});
})();)js";

// Run in the page by a probe: the milliseconds since the document last changed. Where the watcher
// is missing, the large number lets the page count as settled.
constexpr std::string_view kQuietFor =
    "typeof window.__korvaneQuiet === 'function' ? window.__korvaneQuiet() : 1e9";

// Gives a string even for an empty document (the doctype, a newline, then the root element's
// markup), so a Capture reply that is not a string means the evaluation itself went wrong.
constexpr std::string_view kDocument =
    "(document.doctype ? new XMLSerializer().serializeToString(document.doctype) + '\\n' : '') + "
    "(document.documentElement ? document.documentElement.outerHTML : '')";

// How often a page that looks settled is asked whether its document still changes.
constexpr std::chrono::milliseconds kProbeEvery{100};
// Opening a page (the browser's start included) has a limit of its own, so that a short limit
// on the scripts does not fail the first page of a browser that is still starting.
constexpr std::chrono::milliseconds kOpeningLimit{30000};
// Browser.close is given this long before the browser is killed.
constexpr std::chrono::milliseconds kCloseGrace{2000};
// A message from the browser longer than this ends it: the largest page plus its quoting.
constexpr std::size_t kMostMessageBytes = (std::size_t{256} << 20) * 2;

// The captured body is a JavaScript string, which comes back in JSON and so reaches the result as
// UTF-8.
constexpr const char* kRenderedType = "text/html; charset=utf-8";

std::string_view schemeOf(std::string_view address) {
    const std::size_t colon = address.find(':');
    return colon == std::string_view::npos ? std::string_view() : address.substr(0, colon);
}

// A file descriptor moved above the ones the child gets (3 and 4), closed on exec.
int highFd(int fd) {
    // The lowest free descriptor at or above 10. The adddup2 steps onto 3 and 4 then cannot
    // overwrite another pipe end, and close-on-exec keeps the parent's ends out of the browser.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Writes all of text to a pipe whose reader may have gone: then false, without the signal that
// would end this process.
bool writeAll(int fd, std::string_view text) {
    // SIGPIPE is blocked for this thread only while writing, so a browser that has gone turns into
    // EPIPE rather than ending the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to somebody else; the one this write raises
    // merges with it and is left alone.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    bool ok = true;
    while (!text.empty()) {
        // A pipe may take fewer bytes than asked; the rest is written on the next turn.
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            if (errno == EPIPE && !alreadyPending) {
                const timespec none{};
                // Takes the SIGPIPE this write raised without waiting (zero timeout), so that
                // restoring the mask does not deliver it.
                sigtimedwait(&pipeSignal, nullptr, &none);
            }
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

// Missing, null or non-string values all become the empty string, so absent fields simply compare
// unequal to real ids.
std::string text(const json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

} // namespace

std::string unfinishedReason(std::chrono::milliseconds limit) {
    // Rounded up, so 1500 ms reads "2 s" and the reason never names less than the limit.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return "scripts did not finish in " + std::to_string(seconds) + " s";
}

bool isRenderReason(std::string_view reason) {
    // Recognises the reasons this file gives for pages whose scripts were needed; rfind at 0 is a
    // prefix test.
    return reason == kNeedsChromium || reason.rfind("scripts did not finish in ", 0) == 0 ||
           reason.rfind("the page's scripts ", 0) == 0;
}

bool requestAllowed(std::string_view address) {
    const std::string scheme = store::asciiLowered(std::string(schemeOf(address)));
    return scheme == "http" || scheme == "https";
}

std::filesystem::path findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    // Only bare program names are searched; an empty name, a name with a slash or an unset PATH
    // give an empty path.
    if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos) {
        return {};
    }
    std::string_view folders = path;
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry is the current folder, which is never searched for a program to run.
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            std::error_code error;
            // The error_code overload does not throw; a candidate that cannot be inspected is
            // simply passed over.
            if (std::filesystem::is_regular_file(candidate, error) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        folders.remove_prefix(colon + 1);
    }
}

// Tags each request sent so that its reply knows which step of a page it answers; replies to Other
// are ignored.
enum class Browser::Command {
    Other,
    CreateContext,
    CreateTarget,
    Attach,
    Navigate,
    Probe,
    Capture
};

// One submitted page and its progress: Queued in m_queue, Opening while its context, target and
// session are made, Loading from navigation until its document is captured, then Done with its
// result.
struct Browser::Page {
    enum class State { Queued, Opening, Loading, Done };
    Ticket ticket = 0;
    std::string address;
    std::string host;
    State state = State::Queued;
    // The earliest time startQueued may start the page.
    std::chrono::steady_clock::time_point notBefore{};
    std::chrono::steady_clock::time_point deadline{};
    // The time of the page's last network or page event; probing waits until it lies quiet long
    // ago.
    std::chrono::steady_clock::time_point lastActivity{};
    std::chrono::steady_clock::time_point lastProbe{};
    std::string context;
    std::string target;
    std::string session;
    std::vector<std::string> sessions; // its own and those of its frames and workers
    // Keys are "session requestId", so ids from the page's several sessions stay apart.
    std::set<std::string> inFlight;
    std::string document; // the request of the page's own document, in inFlight's terms
    bool loaded = false;
    bool probing = false;
    bool capturing = false;
    net::FetchResult result;
};

Browser::Browser(RenderSettings settings) : m_settings(std::move(settings)) {
    // At least one, or startQueued could never start anything.
    m_settings.parallel = std::max(1, m_settings.parallel);
    m_settings.perHost = std::max(1, m_settings.perHost);
    m_lastBusy = now();
}

Browser::~Browser() {
    stop();
}

Browser::Ticket Browser::submit(const std::string& address,
                                std::chrono::steady_clock::time_point notBefore) {
    auto page = std::make_unique<Page>();
    page->ticket = m_nextTicket++;
    page->address = net::wireAddress(address);
    page->host = net::hostKey(page->address);
    page->notBefore = notBefore;
    const Ticket ticket = page->ticket;
    m_pages.emplace(ticket, std::move(page));
    m_queue.push_back(ticket);
    // A page that is due and has a free slot starts here already, before submit returns.
    startQueued();
    return ticket;
}

Browser::Page* Browser::pageOf(Ticket ticket) {
    const auto found = m_pages.find(ticket);
    return found == m_pages.end() ? nullptr : found->second.get();
}

void Browser::cancel(Ticket ticket) {
    Page* page = pageOf(ticket);
    if (page == nullptr) {
        return;
    }
    // A queued page has no slot or context yet; any other page not yet Done is finished, which
    // frees its slot and disposes of its context without touching its result.
    if (page->state == Page::State::Queued) {
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), ticket));
    } else if (page->state != Page::State::Done) {
        finish(*page);
    }
    m_pages.erase(ticket);
    // The cancelled page may have freed a slot for a queued one.
    startQueued();
}

bool Browser::finished(Ticket ticket) const {
    const auto found = m_pages.find(ticket);
    return found != m_pages.end() && found->second->state == Page::State::Done;
}

void Browser::startQueued() {
    const auto present = now();
    // i advances only past pages that must wait; erasing moves the next page into slot i. With
    // parallel 2, perHost 1 and a queue of a.com, a.com, b.com, the first and third start and the
    // second stays.
    for (std::size_t i = 0; i < m_queue.size() && m_drawing < m_settings.parallel;) {
        Page& page = *m_pages.at(m_queue[i]);
        if (m_drawingPerHost[page.host] >= m_settings.perHost || page.notBefore > present) {
            ++i;
            continue;
        }
        m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(i));
        start(page);
    }
}

void Browser::start(Page& page) {
    // Counted before any check, because finish gives the slot back for every page that is not
    // Queued, failures here included.
    ++m_drawing;
    ++m_drawingPerHost[page.host];
    page.state = Page::State::Opening;
    // The longer of the two: a 5 s script limit still gives 30 s to open. Attach replaces it with
    // the script limit alone.
    page.deadline = now() + std::max(kOpeningLimit, m_settings.timeLimit);
    if (!requestAllowed(page.address)) {
        fail(page, "the page's scripts are run only for http and https pages");
        return;
    }
    // A failed launch fails every Opening page, this one among them.
    if (m_pid <= 0 && !launch()) {
        return; // launch failed the page
    }
    // First step of the chain continued in handleReply: context, then target, then attach, then
    // navigate.
    send("Target.createBrowserContext", R"({"disposeOnDetach":true})", {}, Command::CreateContext,
         page.ticket);
}

bool Browser::launch() {
    // Resolved once and kept across launches; an empty result makes every later launch fail with
    // kNeedsChromium.
    if (!m_program) {
        m_program = m_settings.program.empty() ? findOnPath("chromium") : m_settings.program;
    }
    const auto failStarting = [this](const std::string& reason) {
        std::vector<Page*> starting;
        for (auto& [ticket, page] : m_pages) {
            if (page->state == Page::State::Opening) {
                starting.push_back(page.get());
            }
        }
        for (Page* page : starting) {
            fail(*page, reason);
        }
        return false;
    };
    if (m_program->empty()) {
        return failStarting(std::string(kNeedsChromium));
    }
    std::error_code error;
    std::string profile =
        (std::filesystem::temp_directory_path(error) / "korvane-chromium-XXXXXX").string();
    // mkdtemp fills in the X's of the string in place, which is why the profile string is passed
    // writable.
    if (error || ::mkdtemp(profile.data()) == nullptr) {
        return failStarting("the page's scripts cannot run: no temporary folder for the browser");
    }
    m_profile = profile;

    int toBrowser[2];
    int fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0) {
        std::filesystem::remove_all(m_profile, error);
        return failStarting("the page's scripts cannot run: no pipe for the browser");
    }
    if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
        ::close(toBrowser[0]);
        ::close(toBrowser[1]);
        std::filesystem::remove_all(m_profile, error);
        return failStarting("the page's scripts cannot run: no pipe for the browser");
    }
    // The child's ends, later placed on 3 and 4, and this process's ends, with the read end made
    // non-blocking so readMessages can drain it until EAGAIN.
    int childIn = highFd(toBrowser[0]);
    int childOut = highFd(fromBrowser[1]);
    m_toBrowser = highFd(toBrowser[1]);
    m_fromBrowser = highFd(fromBrowser[0]);
    ::fcntl(m_fromBrowser, F_SETFL, ::fcntl(m_fromBrowser, F_GETFL) | O_NONBLOCK);

    // With --remote-debugging-pipe, Chromium reads commands from descriptor 3 and writes replies
    // and events to 4. The profile folder keeps each launch's state apart.
    std::vector<std::string> args = {
        m_program->string(),
        "--headless",
        "--remote-debugging-pipe",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-default-apps",
        "--disable-extensions",
        "--deny-permission-prompts",
        "--mute-audio",
        "--js-flags=--max-old-space-size=" + std::to_string(m_settings.heapMiB),
        "--user-data-dir=" + m_profile.string(),
    };
    if (::geteuid() == 0) {
        // Chromium refuses to start its sandbox as root; only tests run this way.
        args.emplace_back("--no-sandbox");
        std::cerr << "korvane: running as root: the page's scripts run in Chromium without its "
                     "sandbox\n";
    }
    args.emplace_back("about:blank");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser's own output is thrown away rather than mixed into this process's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, childIn, 3);
    posix_spawn_file_actions_adddup2(&actions, childOut, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that its helper processes end with it; signals as on a fresh start.
    sigset_t none;
    // The spawned process would inherit this thread's signal mask and ignored signals; an empty
    // mask and default actions undo both.
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    // Group 0 makes the browser lead a group of its own, which browserEnded ends with kill(-pid).
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childIn);
    ::close(childOut);
    // posix_spawn returns its error number rather than setting errno. The child's ends are closed
    // first either way, so the read end sees end of file once the browser ends.
    if (spawned != 0) {
        closeFd(m_toBrowser);
        closeFd(m_fromBrowser);
        std::filesystem::remove_all(m_profile, error);
        m_profile.clear();
        return failStarting("the page's scripts cannot run: Chromium could not be started (" +
                            std::string(std::strerror(spawned)) + ")");
    }
    m_pid = pid;
    ++m_launches;
    // Leftover bytes from an earlier browser would corrupt the first message of this one.
    m_inbox.clear();
    // Refuses downloads in the default context; each page's own context gets the same at
    // CreateContext.
    send("Browser.setDownloadBehavior", R"({"behavior":"deny"})");
    // Workers that outlive a page's session are held to the same refusals as the page.
    send("Target.setAutoAttach",
         R"({"autoAttach":true,"waitForDebuggerOnStart":true,"flatten":true,)"
         R"("filter":[{"type":"service_worker"},{"type":"shared_worker"},{"exclude":true}]})");
    return true;
}

int Browser::send(const std::string& method, const std::string& paramsJson,
                  const std::string& session, Command command, Ticket ticket) {
    // Ids only grow, so a late reply can never match a newer request.
    const int id = m_nextId++;
    // Method and session are quoted through json; paramsJson is put in as it stands and must be a
    // JSON object. The NUL is the message boundary the pipe protocol uses.
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + json(method).dump() +
                          ",\"params\":" + paramsJson;
    if (!session.empty()) {
        message += ",\"sessionId\":" + json(session).dump();
    }
    message += '}';
    message += '\0';
    // Recorded before writing so the reply can be matched; when the write fails, the record is
    // dropped and the page waits for a deadline or the pipe's end.
    m_sent[id] = Sent{command, ticket};
    if (m_toBrowser < 0 || !writeAll(m_toBrowser, message)) {
        // Its end is read as the pipe closing; the reply never comes.
        m_sent.erase(id);
    }
    return id;
}

void Browser::pump(std::chrono::milliseconds maxWait) {
    startQueued();
    checkPages();
    // While any page is opening or loading, the wait is cut to kProbeEvery, so deadlines and
    // probes are checked at least that often.
    if (m_pid > 0) {
        // A page whose wait ends sooner shortens it.
        for (const auto& [ticket, page] : m_pages) {
            if (page->state == Page::State::Loading || page->state == Page::State::Opening) {
                maxWait = std::min(maxWait, kProbeEvery);
            }
        }
        readMessages(true, maxWait);
    } else if (maxWait.count() > 0 && !m_queue.empty()) {
        // Only pages not due yet: their time is waited for here.
        ::poll(nullptr, 0, static_cast<int>(std::min(maxWait, kProbeEvery).count()));
    }
    checkPages();
    startQueued();
}

void Browser::readMessages(bool wait, std::chrono::milliseconds maxWait) {
    if (m_fromBrowser < 0) {
        return;
    }
    pollfd ready{m_fromBrowser, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error; either way there is nothing to read.
    if (::poll(&ready, 1, wait ? static_cast<int>(maxWait.count()) : 0) <= 0) {
        return;
    }
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(m_fromBrowser, buffer, sizeof buffer);
        if (got > 0) {
            m_inbox.append(buffer, static_cast<std::size_t>(got));
            // A message that has outgrown the largest page without ending is not waited for any
            // longer.
            if (m_inbox.size() > kMostMessageBytes && m_inbox.find('\0') == std::string::npos) {
                browserEnded();
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Non-blocking read: EAGAIN means the pipe is drained for now.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // The browser closed its end: it ended, or is ending.
        std::size_t end = 0;
        // End of file or a read error: complete messages still waiting are handled before the
        // browser is cleaned up.
        while ((end = m_inbox.find('\0')) != std::string::npos) {
            const std::string message = m_inbox.substr(0, end);
            m_inbox.erase(0, end + 1);
            handle(message);
        }
        browserEnded();
        return;
    }
    std::size_t start = 0;
    std::size_t end = 0;
    // Messages are handled in place and the handled prefix erased once, rather than shifting the
    // buffer after each message.
    while ((end = m_inbox.find('\0', start)) != std::string::npos) {
        handle(m_inbox.substr(start, end - start));
        start = end + 1;
        // handle may have ended the browser, which clears m_inbox; erasing the old prefix from it
        // would then be out of range.
        if (m_fromBrowser < 0) {
            return; // the browser was ended meanwhile
        }
    }
    m_inbox.erase(0, start);
}

void Browser::handle(const std::string& message) {
    // Parsing without exceptions; malformed text becomes a discarded value and is ignored.
    const json parsed = json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return;
    }
    // A message with an id is a reply; replies whose ids are no longer recorded (a failed write, a
    // browser that ended) are dropped.
    if (const auto id = parsed.find("id"); id != parsed.end() && id->is_number_integer()) {
        const auto sent = m_sent.find(id->get<int>());
        if (sent != m_sent.end()) {
            const Sent what = sent->second;
            m_sent.erase(sent);
            handleReply(what, parsed);
        }
        return;
    }
    handleEvent(parsed);
}

void Browser::handleReply(const Sent& sent, const json& message) {
    Page* page = pageOf(sent.ticket);
    // Replies for cancelled pages, finished pages or untracked commands change nothing.
    if (sent.command == Command::Other || page == nullptr || page->state == Page::State::Done) {
        return;
    }
    if (const auto error = message.find("error"); error != message.end()) {
        // A failed probe only clears its flag, so checkPages can send the next one; any other
        // failed step fails the page.
        if (sent.command == Command::Probe) {
            page->probing = false;
            return;
        }
        const json& words = error->is_object() ? error->value("message", json()) : json();
        fail(*page, "the page's scripts could not run (" + text(words) + ")");
        return;
    }
    const json result = message.value("result", json::object());
    switch (sent.command) {
    case Command::Other:
        return;
    case Command::CreateContext:
        // Downloads are refused in the new context too, before any page exists in it.
        page->context = text(result.value("browserContextId", json()));
        send("Browser.setDownloadBehavior",
             json{{"behavior", "deny"}, {"browserContextId", page->context}}.dump());
        send("Target.createTarget",
             json{{"url", "about:blank"}, {"browserContextId", page->context}}.dump(), {},
             Command::CreateTarget, page->ticket);
        return;
    case Command::CreateTarget:
        page->target = text(result.value("targetId", json()));
        send("Target.attachToTarget", json{{"targetId", page->target}, {"flatten", true}}.dump(),
             {}, Command::Attach, page->ticket);
        return;
    case Command::Attach: {
        page->session = text(result.value("sessionId", json()));
        page->sessions.push_back(page->session);
        // Events carry only a session id; this map leads them back to the page.
        m_sessions[page->session] = page->ticket;
        const std::string& session = page->session;
        // Fetch with the pattern "*" pauses every request for the check in handleEvent; the watch
        // script is installed before navigating, so it runs before the page's own scripts.
        send("Fetch.enable", R"({"patterns":[{"urlPattern":"*"}]})", session);
        send("Network.enable", "{}", session);
        send("Page.enable", "{}", session);
        send("Page.addScriptToEvaluateOnNewDocument", json{{"source", kWatchChanges}}.dump(),
             session);
        // Frames and workers wait on their start until attachedToTarget has enabled Fetch for
        // them.
        send("Target.setAutoAttach",
             R"({"autoAttach":true,"waitForDebuggerOnStart":true,"flatten":true})", session);
        send("Page.navigate", json{{"url", page->address}}.dump(), session, Command::Navigate,
             page->ticket);
        page->state = Page::State::Loading;
        // From here the script limit counts, replacing the longer opening limit.
        page->deadline = now() + m_settings.timeLimit;
        page->lastActivity = now();
        return;
    }
    case Command::Navigate:
        // A navigation that fails outright reports it in errorText, which becomes the page's error
        // as Chromium words it.
        if (const std::string error = text(result.value("errorText", json())); !error.empty()) {
            fail(*page, error);
        }
        return;
    case Command::Probe: {
        page->probing = false;
        const json value = result.value("result", json::object()).value("value", json());
        // With quiet at 500 ms, a reply of 620 captures the document if nothing is in flight; a
        // reply of 80 leaves the page to be probed again.
        if (value.is_number() &&
            value.get<double>() >= static_cast<double>(m_settings.quiet.count()) &&
            page->inFlight.empty() && !page->capturing) {
            page->capturing = true;
            send("Runtime.evaluate",
                 json{{"expression", kDocument}, {"returnByValue", true}}.dump(), page->session,
                 Command::Capture, page->ticket);
        }
        return;
    }
    case Command::Capture: {
        const json value = result.value("result", json::object()).value("value", json());
        if (!value.is_string()) {
            fail(*page, "the page's scripts left no document");
            return;
        }
        // The status seen in responseReceived stays; only body, completeness and type are filled
        // in.
        page->result.body = value.get<std::string>();
        page->result.complete = true;
        page->result.contentType = kRenderedType;
        finish(*page);
        return;
    }
    }
}

void Browser::handleEvent(const json& message) {
    const std::string method = text(message.value("method", json()));
    const std::string session = text(message.value("sessionId", json()));
    const json params = message.value("params", json::object());
    if (method == "Fetch.requestPaused") {
        // Every request of a page, its frames and workers stops here first.
        const std::string id = text(params.value("requestId", json()));
        const std::string url = text(params.value("request", json::object()).value("url", json()));
        // Each paused request is answered in the session that paused it, allowed only for http and
        // https.
        if (requestAllowed(url)) {
            send("Fetch.continueRequest", json{{"requestId", id}}.dump(), session);
        } else {
            send("Fetch.failRequest",
                 json{{"requestId", id}, {"errorReason", "AccessDenied"}}.dump(), session);
        }
        return;
    }
    if (method == "Target.attachedToTarget") {
        const std::string child = text(params.value("sessionId", json()));
        const std::string context =
            text(params.value("targetInfo", json::object()).value("browserContextId", json()));
        Ticket owner = 0;
        // A frame or worker attached under a known session belongs to that session's page; service
        // and shared workers attached at browser level are matched by their browser context
        // instead.
        if (const auto found = m_sessions.find(session); found != m_sessions.end()) {
            owner = found->second;
        } else {
            for (const auto& [ticket, page] : m_pages) {
                if (!context.empty() && page->context == context) {
                    owner = ticket;
                }
            }
        }
        m_sessions[child] = owner;
        if (Page* page = pageOf(owner)) {
            page->sessions.push_back(child);
        }
        send("Fetch.enable", R"({"patterns":[{"urlPattern":"*"}]})", child);
        send("Network.enable", "{}", child);
        send("Target.setAutoAttach",
             R"({"autoAttach":true,"waitForDebuggerOnStart":true,"flatten":true})", child);
        // Resumes the new target, which waited only so that its requests could be intercepted
        // first.
        send("Runtime.runIfWaitingForDebugger", "{}", child);
        return;
    }
    const auto owner = m_sessions.find(session);
    Page* page = owner == m_sessions.end() ? nullptr : pageOf(owner->second);
    if (method == "Target.detachedFromTarget") {
        const std::string gone = text(params.value("sessionId", json()));
        const auto found = m_sessions.find(gone);
        if (found != m_sessions.end()) {
            Page* closed = pageOf(found->second);
            m_sessions.erase(found);
            // Only the loss of the page's own session fails it; a frame or worker that detaches is
            // just forgotten.
            if (closed != nullptr && closed->session == gone &&
                closed->state != Page::State::Done) {
                fail(*closed, "the page's scripts closed the page");
            }
        }
        return;
    }
    if (page == nullptr || page->state == Page::State::Done) {
        return;
    }
    // Built for every event, though only Network events use it as an inFlight key.
    const std::string request = session + ' ' + text(params.value("requestId", json()));
    if (method == "Network.requestWillBeSent") {
        page->inFlight.insert(request);
        if (text(params.value("type", json())) == "Document" && session == page->session &&
            text(params.value("frameId", json())) == page->target) {
            page->document = request;
        }
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
        page->inFlight.erase(request);
    } else if (method == "Network.responseReceived") {
        if (text(params.value("type", json())) == "Document" && session == page->session &&
            text(params.value("frameId", json())) == page->target) {
            const json status = params.value("response", json::object()).value("status", json());
            if (status.is_number()) {
                page->result.status = status.get<long>();
            }
        }
    } else if (method == "Page.loadEventFired") {
        if (session == page->session) {
            page->loaded = true;
        }
    } else if (method == "Page.frameStoppedLoading") {
        // Chromium does not always tell the end of a compressed document's transfer, nor fire
        // the load event after it; the frame's own end of loading says the same.
        if (session == page->session && text(params.value("frameId", json())) == page->target) {
            page->loaded = true;
            page->inFlight.erase(page->document);
        }
    } else if (method == "Page.javascriptDialogOpening") {
        // Nobody is there to answer it, and the page waits until somebody does.
        send("Page.handleJavaScriptDialog", R"({"accept":false})", session);
    } else if (method == "Inspector.targetCrashed") {
        fail(*page, "the page's scripts crashed it");
        return;
    } else if (method.rfind("Network.", 0) != 0) {
        // Other events neither change the page nor count as activity; the Network events not named
        // above still do.
        return;
    }
    page->lastActivity = now();
}

void Browser::checkPages() {
    const auto present = now();
    std::vector<Page*> late;
    for (auto& [ticket, page] : m_pages) {
        if ((page->state == Page::State::Opening || page->state == Page::State::Loading) &&
            present >= page->deadline) {
            // Pages past their deadline are gathered first and failed afterwards.
            late.push_back(page.get());
        }
    }
    bool unanswered = false;
    for (Page* page : late) {
        unanswered = unanswered || page->state == Page::State::Opening;
        // A page still Opening is blamed on the browser, a Loading one on its scripts.
        fail(*page, page->state == Page::State::Loading
                        ? unfinishedReason(m_settings.timeLimit)
                        : std::string("the page's scripts could not run: the browser did not "
                                      "answer"));
    }
    // Ending the browser also fails every other page it was still drawing.
    if (unanswered) {
        // A browser that cannot even open a page is ended; the next page starts a new one.
        browserEnded();
    }
    for (auto& [ticket, page] : m_pages) {
        // A probe is asked for only once the page has loaded, no request is open, none is pending,
        // the quiet time has passed since the last event and kProbeEvery since the last probe.
        if (page->state == Page::State::Loading && page->loaded && page->inFlight.empty() &&
            !page->probing && !page->capturing &&
            present - page->lastActivity >= m_settings.quiet &&
            present - page->lastProbe >= kProbeEvery) {
            page->probing = true;
            page->lastProbe = present;
            send("Runtime.evaluate",
                 json{{"expression", kQuietFor}, {"returnByValue", true}}.dump(), page->session,
                 Command::Probe, page->ticket);
        }
    }
}

void Browser::fail(Page& page, std::string reason) {
    // A fresh result, so nothing captured before the failure, status included, is reported with
    // the error.
    page.result = net::FetchResult{};
    page.result.error = std::move(reason);
    finish(page);
}

void Browser::finish(Page& page) {
    // Finishing twice would give a slot back twice.
    if (page.state == Page::State::Done) {
        return;
    }
    if (page.state != Page::State::Queued) {
        --m_drawing;
        --m_drawingPerHost[page.host];
    }
    page.state = Page::State::Done;
    // Sessions are forgotten so that late events for this page find no owner and are ignored.
    for (const std::string& session : page.sessions) {
        m_sessions.erase(session);
    }
    page.sessions.clear();
    page.inFlight.clear();
    // Skipped when the browser is gone; browserEnded clears each context for that reason before
    // failing the page.
    if (!page.context.empty() && m_pid > 0) {
        // Closes its page and drops whatever it stored.
        send("Target.disposeBrowserContext", json{{"browserContextId", page.context}}.dump());
    }
    m_lastBusy = now();
}

void Browser::browserEnded() {
    if (m_pid <= 0) {
        return;
    }
    closeFd(m_toBrowser);
    closeFd(m_fromBrowser);
    // The group first, while the browser is not yet reaped and its group cannot be another's.
    ::kill(-m_pid, SIGKILL);
    // The group is killed while the browser is still unreaped, so its id cannot have passed to
    // another group; waitpid then reaps it, retrying on EINTR.
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    std::error_code error;
    std::filesystem::remove_all(m_profile, error);
    m_profile.clear();
    m_inbox.clear();
    // Replies and sessions of the old browser can never arrive; a new browser starts from empty
    // tables.
    m_sent.clear();
    m_sessions.clear();
    std::vector<Page*> drawing;
    for (auto& [ticket, page] : m_pages) {
        if (page->state == Page::State::Opening || page->state == Page::State::Loading) {
            drawing.push_back(page.get());
        }
    }
    for (Page* page : drawing) {
        page->context.clear();
        // Context cleared so that finish sends nothing to the closed pipe.
        fail(*page, "the page's scripts ended the browser");
    }
    m_lastBusy = now();
}

void Browser::stop() {
    if (m_pid <= 0) {
        return;
    }
    send("Browser.close", "{}");
    // Closing writes its profile; the pipe closes when it is done.
    const auto giveUp = now() + kCloseGrace;
    // The browser writes its profile while closing; its replies are read and thrown away until the
    // pipe closes or the grace runs out, and browserEnded kills whatever is left.
    while (m_fromBrowser >= 0 && now() < giveUp) {
        pollfd ready{m_fromBrowser, POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - now());
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[65536];
        const ssize_t got = ::read(m_fromBrowser, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    browserEnded();
}

void Browser::prepare() {
    // Starts the browser ahead of the first page; m_lastBusy is reset so that stopIfIdle does not
    // end it at once.
    if (m_pid <= 0) {
        launch();
        m_lastBusy = now();
    }
}

void Browser::stopIfIdle() {
    // Ends the browser once nothing is drawing or queued and idleLimit has passed since the last
    // page finished.
    if (m_pid > 0 && m_drawing == 0 && m_queue.empty() &&
        now() - m_lastBusy >= m_settings.idleLimit) {
        stop();
    }
}

net::FetchResult Browser::wait(Ticket ticket, const std::function<bool()>& whileWaiting,
                               std::chrono::milliseconds step) {
    while (true) {
        // An unknown or cancelled ticket gives an empty result.
        Page* page = pageOf(ticket);
        if (page == nullptr) {
            return {};
        }
        if (page->state == Page::State::Done) {
            // The result leaves with the page: after this call the ticket is unknown.
            net::FetchResult result = std::move(page->result);
            m_pages.erase(ticket);
            return result;
        }
        pump(step);
        // whileWaiting returning false cancels the page and gives an empty result; it is asked
        // after each pump of at most step.
        if (whileWaiting && !whileWaiting()) {
            cancel(ticket);
            return {};
        }
    }
}

} // namespace korvane::render
