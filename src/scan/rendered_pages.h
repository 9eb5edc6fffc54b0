#pragma once

#include "render/browser.h"
#include "scan/page_source.h"
#include "store/site_list_file.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace korvane::scan {

// The pages of a pass where some sites have their page drawn by a browser: such a site's page is
// the document as Chromium drew it once its scripts settled, in place of the page as fetched;
// every other site's page comes from the pages underneath unchanged, and no browser starts for
// them. The fetched page still comes first: a site that cannot be reached fails as fetched,
// without a browser. Pages are drawn ahead of their turn, as many at once as the browser draws,
// so that the pass waits for about one page at a time. The browser is this pass's: it ends with
// it, or sooner when idle.
class RenderedPages : public PageSource {
public:
    using Wanted = std::function<bool(const std::string& address)>;

    // whileWaiting runs while the pass waits for a drawn page; false gives the wait up (the pass
    // is ending) and every later page comes back empty.
    RenderedPages(PageSource& fetched, const store::SiteListFile& sites, Wanted drawn,
                  render::RenderSettings settings, std::function<bool()> whileWaiting = {});
    ~RenderedPages() override;
    RenderedPages(const RenderedPages&) = delete;
    RenderedPages& operator=(const RenderedPages&) = delete;

    void passStarted(int count) override;
    void lookUpValidators(ValidatorLookup lookup) override;
    net::FetchResult take(int number, const std::string& address) override;
    std::uint64_t fetchAgain(const std::string& address,
                             std::chrono::steady_clock::time_point notBefore) override;
    bool arrived(std::uint64_t ticket) override;
    net::FetchResult takeAgain(std::uint64_t ticket) override;
    void dropAgain(std::uint64_t ticket) override;

    render::Browser& browser() { return m_browser; }

private:
    struct Ahead {
        int number = 0;
        std::string address;
        render::Browser::Ticket ticket = 0;
    };

    // Starts drawing the pages of the sites from number on that want it, as many as are drawn
    // at once, within a window of the list.
    void drawAhead(int number);
    void dropAhead();
    net::FetchResult waitFor(render::Browser::Ticket ticket);

    PageSource& m_fetched;
    const store::SiteListFile& m_sites;
    Wanted m_drawn;
    render::Browser m_browser;
    std::function<bool()> m_whileWaiting;
    bool m_gaveUp = false;
    int m_count = 0;
    int m_readAhead = 1; // the next site whose record is looked at for drawing ahead
    std::deque<Ahead> m_ahead;
};

} // namespace korvane::scan
