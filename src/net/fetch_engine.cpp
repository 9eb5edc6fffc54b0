#include "net/fetch_engine.h"

#include "net/curl_setup.h"
#include "store/text.h"

#include <curl/curl.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace korvane::net {

namespace {

// libcurl's text for a transfer that failed, except where it misleads: libcurl caps each reply
// header line (and all of them together) and reports a server that goes past the cap as running
// out of memory, which says nothing of what happened. Before any of the page has arrived, that
// code can only come from the headers.
std::string failureReason(int code, bool nothingReceived) {
    const bool tooLarge = code == CURLE_OUT_OF_MEMORY
#if LIBCURL_VERSION_NUM >= 0x080600
                          || code == CURLE_TOO_LARGE
#endif
        ;
    if (tooLarge && nothingReceived) {
        return "reply headers too large";
    }
    return curl_easy_strerror(static_cast<CURLcode>(code));
}

constexpr const char* kUserAgent = "vb wininet";

// Larger reads than libcurl's 16 KiB default: a big page then costs fewer callbacks and appends.
constexpr long kReceiveBufferSize = 256 * 1024;

// Idle connections kept for hosts that come round again. A list over thousands of hosts would
// otherwise hold one open file per connection, so the cache also stays well inside the process's
// limit on open files (the rest is for the program's own files and the running transfers).
constexpr long kMostCachedConnections = 4096;
constexpr long kFilesKeptFree = 256;

long connectionCacheSize(long parallel) {
    long most = kMostCachedConnections;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        most = std::min<long>(most, static_cast<long>(files.rlim_cur) - kFilesKeptFree);
    }
    return std::max(most, parallel);
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct TextCleanup {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextCleanup>;

} // namespace

std::string hostKey(const std::string& wire) {
    const std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, wire.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return wire;
    }
    char* host = nullptr;
    char* port = nullptr;
    const bool ok = curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                    curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    const CurlText hostText(host);
    const CurlText portText(port);
    if (!ok) {
        return wire;
    }
    return store::asciiLowered(hostText.get()) + ':' + portText.get();
}

namespace {

struct HeaderListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A validator as it may go into a request header: one kept from an earlier answer may have been
// edited in the history file, and a line break in it would add headers of its own.
bool fitsHeader(const std::string& value) {
    return !value.empty() && value.size() <= 1024 &&
           std::none_of(value.begin(), value.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7F;
           });
}

// A header of the last answer (after redirects), empty when it sent none.
std::string lastAnswerHeader(CURL* curl, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        header == nullptr || header->value == nullptr) {
        return {};
    }
    std::string value(header->value);
    return fitsHeader(value) ? value : std::string();
}

} // namespace

struct FetchEngine::Transfer {
    FetchEngine* engine = nullptr;
    std::string wire;
    std::string host;
    Validators ifChanged;
    // Declared before the handle, so it outlives it. Set: the request asked.
    std::unique_ptr<curl_slist, HeaderListCleanup> conditions;
    EasyPtr easy;
    FetchResult result;
    std::chrono::steady_clock::time_point notBefore{};
    bool inMulti = false;
    bool done = false;
    bool sized = false;
};

void FetchEngine::MultiCleanup::operator()(void* multi) const {
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

void FetchEngine::ShareCleanup::operator()(void* share) const {
    curl_share_cleanup(static_cast<CURLSH*>(share));
}

FetchEngine::FetchEngine(EngineSettings settings) : m_settings(settings) {
    ensureCurlReady();
    m_settings.parallel = std::max(1, m_settings.parallel);
    m_settings.perHost = std::clamp(m_settings.perHost, 1, m_settings.parallel);
    // TLS sessions and name look-ups are shared by the engine's transfers (all on this thread, so
    // no locking); cookies are not.
    m_share.reset(curl_share_init());
    if (m_share) {
        curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    m_multi.reset(curl_multi_init());
    if (m_multi) {
        // The engine itself runs at most `parallel` transfers, each on one connection at a time.
        // The connections a host has, busy or idle, stay within perHost, redirects included; the
        // idle ones wait in the cache for the host's next page, however many other hosts come in
        // between. Were the cache only `parallel` long, a list with more hosts than that would
        // close each connection before its host came round again.
        const long cache = connectionCacheSize(m_settings.parallel);
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, cache);
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, cache);
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(m_settings.perHost));
    }
}

FetchEngine::~FetchEngine() {
    for (auto& [ticket, transfer] : m_transfers) {
        if (transfer->inMulti) {
            curl_multi_remove_handle(m_multi.get(), transfer->easy.get());
        }
    }
}

FetchEngine::Ticket FetchEngine::submit(const std::string& address, const Validators& ifChanged) {
    return enqueue(address, m_settings.conditional ? ifChanged : Validators{}, {});
}

FetchEngine::Ticket FetchEngine::submitAt(const std::string& address,
                                          std::chrono::steady_clock::time_point notBefore) {
    return enqueue(address, {}, notBefore);
}

FetchEngine::Ticket FetchEngine::enqueue(const std::string& address, const Validators& ifChanged,
                                         std::chrono::steady_clock::time_point notBefore) {
    const Ticket ticket = m_nextTicket++;
    auto transfer = std::make_unique<Transfer>();
    transfer->engine = this;
    transfer->ifChanged = ifChanged;
    transfer->notBefore = notBefore;
    transfer->wire = wireAddress(address);
    transfer->host = hostKey(transfer->wire);
    m_transfers.emplace(ticket, std::move(transfer));
    m_queue.push_back(ticket);
    startQueued();
    return ticket;
}

std::chrono::steady_clock::time_point FetchEngine::now() const {
    return m_settings.clock ? m_settings.clock() : std::chrono::steady_clock::now();
}

std::optional<std::chrono::milliseconds> FetchEngine::untilDue() const {
    // One already due waits for a free slot, which a finishing transfer wakes the wait for: it
    // must not shorten the wait to nothing, or the pass would spin until a slot frees.
    const auto present = now();
    std::optional<std::chrono::steady_clock::time_point> first;
    for (const Ticket ticket : m_queue) {
        const auto notBefore = m_transfers.at(ticket)->notBefore;
        if (notBefore != std::chrono::steady_clock::time_point{} && notBefore > present &&
            (!first || notBefore < *first)) {
            first = notBefore;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    // Rounded up, so that a wait never ends just before the transfer is due.
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(*first - present));
}

void FetchEngine::cancel(Ticket ticket) {
    const auto found = m_transfers.find(ticket);
    if (found == m_transfers.end()) {
        return;
    }
    Transfer& transfer = *found->second;
    if (transfer.inMulti) {
        curl_multi_remove_handle(m_multi.get(), transfer.easy.get());
        --m_running;
        --m_runningPerHost[transfer.host];
    } else if (!transfer.done) {
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), ticket));
    }
    m_bytesHeld -= transfer.result.body.size();
    m_transfers.erase(found);
    startQueued();
}

bool FetchEngine::finished(Ticket ticket) const {
    const auto found = m_transfers.find(ticket);
    return found != m_transfers.end() && found->second->done;
}

void FetchEngine::startQueued() {
    std::optional<std::chrono::steady_clock::time_point> time;
    for (std::size_t i = 0; i < m_queue.size() && m_running < m_settings.parallel;) {
        Transfer& transfer = *m_transfers.at(m_queue[i]);
        if (m_runningPerHost[transfer.host] >= m_settings.perHost) {
            ++i; // its host is busy: a later page of another host may go first
            continue;
        }
        if (transfer.notBefore != std::chrono::steady_clock::time_point{}) {
            if (!time) {
                time = now();
            }
            if (transfer.notBefore > *time) {
                ++i; // not due yet: the pages behind it go first
                continue;
            }
        }
        m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(i));
        start(transfer);
    }
}

void FetchEngine::start(Transfer& transfer) {
    transfer.easy.reset(curl_easy_init());
    CURL* curl = transfer.easy.get();
    if (curl == nullptr || !m_multi) {
        transfer.done = true;
        transfer.result.error = "no transfer could be set up";
        return;
    }
    const FetchLimits& limits = m_settings.limits;
    curl_easy_setopt(curl, CURLOPT_URL, transfer.wire.c_str());
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &FetchEngine::receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // Signals (libcurl's DNS time-out) are not safe where the owner runs other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (m_share) {
        curl_easy_setopt(curl, CURLOPT_SHARE, m_share.get());
    }
    if (m_settings.compressed) {
        // "" offers every encoding this libcurl can decode; the write callback then sees the
        // decoded page, so its digest is that of the page as served uncompressed.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    }
    appendConditions(transfer);

    // Always a direct connection: the empty proxy and the "*" exception list make libcurl ignore
    // http_proxy, ALL_PROXY and friends in the environment.
    connectDirectly(curl);

    // Watched pages are web or ftp pages; a redirect may lead only to another web page, never to
    // a local file or some other scheme.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
    // Sites that set a cookie and redirect until it comes back need cookies for the redirects.
    // The empty file name keeps them in this handle's memory, which goes with the transfer.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // A bare answer without status line or headers is the page itself.
    curl_easy_setopt(curl, CURLOPT_HTTP09_ALLOWED, 1L);

    // A stalled server must not hold a scan forever.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);

    // Status codes are deliberately not examined (no CURLOPT_FAILONERROR): an error page is the
    // page. Whatever arrived before a failure stays in the body.
    if (curl_multi_add_handle(m_multi.get(), curl) != CURLM_OK) {
        transfer.easy.reset();
        transfer.done = true;
        transfer.result.error = "no transfer could be set up";
        return;
    }
    transfer.inMulti = true;
    ++m_running;
    ++m_runningPerHost[transfer.host];
}

void FetchEngine::appendConditions(Transfer& transfer) {
    curl_slist* list = nullptr;
    const auto add = [&list](const std::string& line) {
        if (curl_slist* longer = curl_slist_append(list, line.c_str())) {
            list = longer;
        }
    };
    if (fitsHeader(transfer.ifChanged.etag)) {
        add("If-None-Match: " + transfer.ifChanged.etag);
    }
    if (fitsHeader(transfer.ifChanged.lastModified)) {
        add("If-Modified-Since: " + transfer.ifChanged.lastModified);
    }
    transfer.conditions.reset(list);
    if (list != nullptr) {
        curl_easy_setopt(transfer.easy.get(), CURLOPT_HTTPHEADER, list);
    }
}

std::size_t FetchEngine::receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::size_t limit = transfer.engine->m_settings.limits.maxBodyBytes;
    std::string& body = transfer.result.body;
    if (!transfer.sized) {
        // Room for what the server announces, set aside once, so a large page is not copied
        // over and over as it grows. A compressed reply announces its compressed length, which
        // says nothing about the page: its decoded bytes are counted as they come.
        transfer.sized = true;
        curl_off_t announced = -1;
        if (!transfer.engine->decodes(transfer) &&
            curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                              &announced) == CURLE_OK &&
            announced > 0) {
            if (static_cast<std::uintmax_t>(announced) > limit) {
                transfer.result.tooLarge = true;
                return 0;
            }
            try {
                body.reserve(static_cast<std::size_t>(announced));
            } catch (const std::exception&) {
                // No room for what the server promised: let the body grow as bytes come instead.
            }
        }
    }
    // The limit counts decoded bytes, so a small compressed reply that unpacks without end is
    // cut off like an endless one; libcurl decodes in small pieces, so memory stays bounded.
    if (bytes > limit - body.size()) {
        transfer.result.tooLarge = true;
        return 0; // fewer bytes taken than offered: libcurl ends the transfer
    }
    try {
        body.append(data, bytes);
    } catch (const std::exception&) {
        return 0;
    }
    transfer.engine->m_bytesHeld += bytes;
    return bytes;
}

bool FetchEngine::decodes(const Transfer& transfer) const {
    curl_header* encoding = nullptr;
    return m_settings.compressed && curl_easy_header(transfer.easy.get(), "Content-Encoding", 0,
                                                     CURLH_HEADER, -1, &encoding) == CURLHE_OK;
}

void FetchEngine::finish(Transfer& transfer, int code) {
    if (transfer.inMulti) {
        curl_multi_remove_handle(m_multi.get(), transfer.easy.get());
        transfer.inMulti = false;
        --m_running;
        --m_runningPerHost[transfer.host];
    }
    long status = 0;
    if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
        transfer.result.status = status;
    }
    const char* contentType = nullptr;
    if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK &&
        contentType != nullptr) {
        transfer.result.contentType = contentType;
    }
    transfer.result.etag = lastAnswerHeader(transfer.easy.get(), "ETag");
    transfer.result.lastModified = lastAnswerHeader(transfer.easy.get(), "Last-Modified");
    // Only an answer to a request that asked says "not modified"; to any other, a 304 is an
    // empty page like any other.
    transfer.result.notModified = code == CURLE_OK && status == 304 && transfer.conditions;
    // The handle goes now, and with it the transfer's cookies; its connection stays with the
    // engine for the next page of that host.
    transfer.easy.reset();
    transfer.conditions.reset();
    transfer.done = true;
    transfer.result.complete = code == CURLE_OK && !transfer.result.tooLarge;
    transfer.result.badEncoding = code == CURLE_BAD_CONTENT_ENCODING;
    if (transfer.result.tooLarge) {
        transfer.result.error = "the page is larger than " +
                                std::to_string(m_settings.limits.maxBodyBytes >> 20) + " MiB";
        m_bytesHeld -= transfer.result.body.size();
        std::string().swap(transfer.result.body);
    } else if (code != CURLE_OK) {
        transfer.result.error = failureReason(code, transfer.result.body.empty());
    }
}

void FetchEngine::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        void* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        finish(*static_cast<Transfer*>(owner), static_cast<int>(message->data.result));
    }
}

void FetchEngine::pump(std::chrono::milliseconds maxWait) {
    startQueued();
    // A delayed transfer cuts the wait short when it falls due first.
    const std::optional<std::chrono::milliseconds> due = untilDue();
    if (due && *due < maxWait) {
        maxWait = *due;
    }
    CURLM* multi = m_multi.get();
    const auto waitMs = [](std::chrono::milliseconds wait) {
        return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), INT_MAX));
    };
    if (m_running == 0) {
        if (due && maxWait.count() > 0 && multi != nullptr) {
            // Nothing on the network: the wait is for the delayed transfer alone.
            curl_multi_poll(multi, nullptr, 0, waitMs(maxWait), nullptr);
            startQueued();
        }
        if (m_running == 0) {
            return;
        }
    }
    int active = 0;
    curl_multi_perform(multi, &active);
    const int before = m_running;
    collectFinished();
    if (m_running == before && maxWait.count() > 0) {
        curl_multi_poll(multi, nullptr, 0, waitMs(maxWait), nullptr);
        curl_multi_perform(multi, &active);
        collectFinished();
    }
    startQueued();
}

FetchResult FetchEngine::wait(Ticket ticket, const std::function<bool()>& whileWaiting,
                              std::chrono::milliseconds step) {
    auto found = m_transfers.find(ticket);
    if (found == m_transfers.end()) {
        return {};
    }
    while (!found->second->done) {
        pump(step);
        if (whileWaiting && !whileWaiting()) {
            cancel(ticket);
            return {};
        }
        found = m_transfers.find(ticket);
        if (found == m_transfers.end()) {
            return {}; // cancelled meanwhile
        }
    }
    FetchResult result = std::move(found->second->result);
    m_bytesHeld -= result.body.size();
    m_transfers.erase(found);
    return result;
}

} // namespace korvane::net
