/*
 * Pages of sites that the drawn predicate picks come from a browser; every other page comes from
 * the fetched source unchanged. take first trims stale read-ahead entries, then starts drawing
 * pages ahead within a window of the list. It still takes the fetched page, so an unreachable site
 * fails without waiting for the browser. Second-copy tickets carry the top bit when the browser
 * owns them, which routes arrived, takeAgain and dropAgain to the right source. Once whileWaiting
 * returns false, every later page comes back empty.
 */
#include "scan/rendered_pages.h"

#include <algorithm>
#include <utility>

namespace korvane::scan {

namespace {

// How far down the list pages are drawn ahead of the pass.
constexpr int kDrawAheadSites = 32;
// Tickets of second copies drawn by the browser, told apart from the fetched source's.
constexpr std::uint64_t kDrawnCopy = std::uint64_t{1} << 63;

} // namespace

RenderedPages::RenderedPages(PageSource& fetched, const store::SiteListFile& sites, Wanted drawn,
                             render::RenderSettings settings, std::function<bool()> whileWaiting)
    : m_fetched(fetched), m_sites(sites), m_drawn(std::move(drawn)), m_browser(std::move(settings)),
      m_whileWaiting(std::move(whileWaiting)) {}

RenderedPages::~RenderedPages() {
    dropAhead();
}

// Draws still in the browser are cancelled, so that nothing from an earlier pass or a given-up
// wait stays running.
void RenderedPages::dropAhead() {
    for (const Ahead& ahead : m_ahead) {
        m_browser.cancel(ahead.ticket);
    }
    m_ahead.clear();
}

void RenderedPages::passStarted(int count) {
    dropAhead();
    m_gaveUp = false;
    m_count = count;
    m_readAhead = 1;
    m_fetched.passStarted(count);
    // It takes a second or two to start: meanwhile the pass fetches.
    m_browser.prepare();
}

void RenderedPages::lookUpValidators(ValidatorLookup lookup) {
    if (!lookup) {
        m_fetched.lookUpValidators({});
        return;
    }
    // The shell of a drawn page may stay the same while what its scripts draw changes: its
    // request is always a plain one.
    m_fetched.lookUpValidators([this, lookup = std::move(lookup)](const std::string& address,
                                                                  const std::string& checkValue) {
        return m_drawn(address) ? net::Validators{} : lookup(address, checkValue);
    });
}

// Only unfinished tickets count against the parallel limit; finished ones wait in m_ahead until
// their turn. For example, number 5 with count 100 gives last = 36.
void RenderedPages::drawAhead(int number) {
    const auto drawing = [this] {
        return static_cast<int>(
            std::count_if(m_ahead.begin(), m_ahead.end(),
                          [this](const Ahead& a) { return !m_browser.finished(a.ticket); }));
    };
    // m_readAhead never moves back, so each record is looked at no more than once per pass.
    m_readAhead = std::max(m_readAhead, number);
    const int last = std::min(m_count, number + kDrawAheadSites - 1);
    while (m_readAhead <= last && drawing() < m_browser.settings().parallel) {
        const int site = m_readAhead++;
        const store::SiteRead read = m_sites.read(site);
        // Broken records and sites that are not drawn are passed over, but they still advance
        // m_readAhead.
        if (read.state == store::RecordState::Ok && m_drawn(read.record.address)) {
            m_ahead.push_back({site, read.record.address, m_browser.submit(read.record.address)});
        }
    }
}

net::FetchResult RenderedPages::waitFor(render::Browser::Ticket ticket) {
    net::FetchResult page = m_browser.wait(ticket, [this] {
        // The wait is given up only when a hook exists and it returns false.
        m_gaveUp = m_whileWaiting && !m_whileWaiting();
        return !m_gaveUp;
    });
    if (m_gaveUp) {
        dropAhead();
        return {};
    }
    return page;
}

net::FetchResult RenderedPages::take(int number, const std::string& address) {
    if (m_gaveUp) {
        return {};
    }
    // These entries belong to sites the pass has already gone past, so their draws are cancelled.
    while (!m_ahead.empty() && m_ahead.front().number < number) {
        m_browser.cancel(m_ahead.front().ticket);
        m_ahead.pop_front();
    }
    if (!m_drawn(address)) {
        m_browser.stopIfIdle();
        return m_fetched.take(number, address);
    }
    drawAhead(number);
    render::Browser::Ticket ticket = 0;
    // The address must match too, because a list edited since the read-ahead may hold another site
    // under this number.
    if (!m_ahead.empty() && m_ahead.front().number == number &&
        m_ahead.front().address == address) {
        ticket = m_ahead.front().ticket;
        m_ahead.pop_front();
    } else {
        // Edited since it was read ahead, or beyond the window: drawn now.
        if (!m_ahead.empty() && m_ahead.front().number == number) {
            m_browser.cancel(m_ahead.front().ticket);
            m_ahead.pop_front();
        }
        ticket = m_browser.submit(address);
    }
    // The fetched page is taken even for a drawn site, so its outcome decides whether the drawing
    // is used.
    net::FetchResult fetched = m_fetched.take(number, address);
    if (!fetched.complete && fetched.body.empty() && !fetched.notModified) {
        // Unreachable, or given up for a stop: that is the site's result, browser or not.
        m_browser.cancel(ticket);
        drawAhead(number + 1);
        return fetched;
    }
    net::FetchResult page = waitFor(ticket);
    if (!m_gaveUp) {
        drawAhead(number + 1);
    }
    return page;
}

std::uint64_t RenderedPages::fetchAgain(const std::string& address,
                                        std::chrono::steady_clock::time_point notBefore) {
    if (!m_drawn(address)) {
        return m_fetched.fetchAgain(address, notBefore);
    }
    // The top bit marks the ticket as the browser's and is masked off before any browser call.
    return kDrawnCopy | m_browser.submit(address, notBefore);
}

bool RenderedPages::arrived(std::uint64_t ticket) {
    if ((ticket & kDrawnCopy) == 0) {
        return m_fetched.arrived(ticket);
    }
    // A zero-length pump lets transfers move on without blocking this check.
    m_browser.pump(std::chrono::milliseconds(0));
    return m_browser.finished(ticket & ~kDrawnCopy);
}

net::FetchResult RenderedPages::takeAgain(std::uint64_t ticket) {
    if ((ticket & kDrawnCopy) == 0) {
        return m_fetched.takeAgain(ticket);
    }
    // After a give-up, the draw is cancelled instead of waited for.
    if (m_gaveUp) {
        m_browser.cancel(ticket & ~kDrawnCopy);
        return {};
    }
    return waitFor(ticket & ~kDrawnCopy);
}

void RenderedPages::dropAgain(std::uint64_t ticket) {
    if ((ticket & kDrawnCopy) == 0) {
        m_fetched.dropAgain(ticket);
    } else {
        m_browser.cancel(ticket & ~kDrawnCopy);
    }
}

} // namespace korvane::scan
