#include "scan/fetch_ahead.h"

#include <algorithm>

namespace korvane::scan {

FetchAhead::Window FetchAhead::windowFor(const net::EngineSettings& settings) {
    Window window;
    // Enough sites that every transfer slot stays busy while earlier pages wait to be taken.
    window.sites = settings.parallel <= 1 ? 1 : std::min(4 * settings.parallel, 256);
    return window;
}

FetchAhead::FetchAhead(const store::SiteListFile& sites, net::FetchEngine& engine, Window window,
                       std::function<bool()> whileWaiting, std::chrono::milliseconds step)
    : m_sites(sites), m_engine(engine), m_window(window), m_whileWaiting(std::move(whileWaiting)),
      m_step(step) {
    m_window.sites = std::max(1, m_window.sites);
}

FetchAhead::~FetchAhead() {
    cancelAll();
}

void FetchAhead::cancelAll() {
    for (const Ahead& ahead : m_ahead) {
        m_engine.cancel(ahead.ticket);
    }
    m_ahead.clear();
}

void FetchAhead::passStarted(int count) {
    cancelAll();
    m_gaveUp = false;
    m_count = count;
    m_next = 1;
    m_current = 1;
}

std::size_t FetchAhead::unfinished() const {
    return static_cast<std::size_t>(
        std::count_if(m_ahead.begin(), m_ahead.end(),
                      [this](const Ahead& ahead) { return !m_engine.finished(ahead.ticket); }));
}

void FetchAhead::fill(int last) {
    last = std::min(last, m_count);
    // Transfers beyond what the engine runs at once would only wait in its queue; starting them
    // later lets the byte bound see the pages that came meanwhile.
    const auto slots = static_cast<std::size_t>(m_engine.settings().parallel);
    std::size_t running = unfinished();
    while (m_next <= last && running < slots && m_engine.bytesHeld() < m_window.bytes) {
        const int number = m_next++;
        const store::SiteRead read = m_sites.read(number);
        if (read.state != store::RecordState::Ok) {
            continue; // the pass skips it, or reads it anew at its turn
        }
        const net::Validators validators =
            m_validators ? m_validators(read.record.address, read.record.checkValue)
                         : net::Validators{};
        m_ahead.push_back(
            {number, read.record.address, m_engine.submit(read.record.address, validators)});
        ++running;
    }
}

net::FetchResult FetchAhead::take(int number, const std::string& address) {
    if (m_gaveUp) {
        return {};
    }
    // Pages of sites the pass has gone past (skipped, or the pass stopped) are not wanted.
    while (!m_ahead.empty() && m_ahead.front().number < number) {
        m_engine.cancel(m_ahead.front().ticket);
        m_ahead.pop_front();
    }
    m_next = std::max(m_next, number);
    m_current = number;
    fill(number);

    net::FetchEngine::Ticket ticket = 0;
    if (!m_ahead.empty() && m_ahead.front().number == number &&
        m_ahead.front().address == address) {
        ticket = m_ahead.front().ticket;
    } else {
        // The site holds another address than when it was read ahead: its page is fetched now.
        if (!m_ahead.empty() && m_ahead.front().number == number) {
            m_engine.cancel(m_ahead.front().ticket);
        } else {
            m_ahead.push_front({});
        }
        m_ahead.front() = {number, address, m_engine.submit(address)};
        ticket = m_ahead.front().ticket;
    }

    const int last = number + m_window.sites - 1;
    // Transfers move on only when pumped: here without waiting, then while waiting. A pump looks
    // at every transfer, too much to spend on each of thousands of pages that are already in: the
    // pages ahead move on at least once a millisecond.
    const auto now = std::chrono::steady_clock::now();
    if (!m_engine.finished(ticket) || now - m_lastPump >= std::chrono::milliseconds(1)) {
        m_engine.pump(std::chrono::milliseconds(0));
        m_lastPump = now;
    }
    fill(last);
    net::FetchResult page = waitFilling(ticket, last);
    if (m_gaveUp) {
        return {};
    }
    m_ahead.pop_front();
    fill(last);
    return page;
}

net::FetchResult FetchAhead::waitFilling(std::uint64_t ticket, int last) {
    net::FetchResult page = m_engine.wait(
        ticket,
        [this, last] {
            fill(last);
            m_gaveUp = m_whileWaiting && !m_whileWaiting();
            return !m_gaveUp;
        },
        m_step);
    if (m_gaveUp) {
        // The ticket is used up by the wait; the rest read ahead is not wanted either.
        cancelAll();
        return {};
    }
    return page;
}

std::uint64_t FetchAhead::fetchAgain(const std::string& address,
                                     std::chrono::steady_clock::time_point notBefore) {
    // A plain request: the copy is compared with the page just fetched, never "not modified".
    return m_engine.submitAt(address, notBefore);
}

bool FetchAhead::arrived(std::uint64_t ticket) {
    if (!m_engine.finished(ticket)) {
        m_engine.pump(std::chrono::milliseconds(0));
    }
    return m_engine.finished(ticket);
}

net::FetchResult FetchAhead::takeAgain(std::uint64_t ticket) {
    if (m_gaveUp) {
        m_engine.cancel(ticket);
        return {};
    }
    return waitFilling(ticket, m_current + m_window.sites - 1);
}

} // namespace korvane::scan
