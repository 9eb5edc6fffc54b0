#pragma once

#include "net/fetch_engine.h"
#include "scan/page_source.h"
#include "store/site_list_file.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace korvane::scan {

// Fetches the pages of the sites after the current one while the pass works on it, in list order,
// on a fetch engine. How far it runs ahead is bounded by a number of sites and by the bytes of
// pages fetched and not yet taken, so memory stays bounded however slow one site is. A page
// fetched ahead is handed out only if its site still holds the same address at its turn (the list
// may be edited while the pass yields); otherwise the page is fetched anew.
class FetchAhead : public PageSource {
public:
    struct Window {
        int sites = 64;                            // the current site included
        std::size_t bytes = std::size_t{16} << 20; // no new fetch starts beyond this many
    };

    // The window that suits an engine: with one transfer at a time nothing is fetched ahead, so
    // the pass fetches one page after the other, each at its site's turn.
    static Window windowFor(const net::EngineSettings& settings);

    // whileWaiting runs between two pumps of at most step each, while the pass waits for a page.
    // It returns false when the pass is ending: from then on no page is fetched, and this one and
    // every later one come back empty at once.
    FetchAhead(const store::SiteListFile& sites, net::FetchEngine& engine, Window window,
               std::function<bool()> whileWaiting = {},
               std::chrono::milliseconds step = std::chrono::milliseconds(1000));
    ~FetchAhead() override;
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    void passStarted(int count) override;
    void lookUpValidators(ValidatorLookup lookup) override { m_validators = std::move(lookup); }
    net::FetchResult take(int number, const std::string& address) override;
    // On the same engine as the pages, under the same limits and on the same connections.
    std::uint64_t fetchAgain(const std::string& address,
                             std::chrono::steady_clock::time_point notBefore) override;
    bool arrived(std::uint64_t ticket) override;
    net::FetchResult takeAgain(std::uint64_t ticket) override;
    void dropAgain(std::uint64_t ticket) override { m_engine.cancel(ticket); }

private:
    struct Ahead {
        int number = 0;
        std::string address;
        net::FetchEngine::Ticket ticket = 0;
    };

    // Starts the fetches the window allows, for sites up to last.
    void fill(int last);
    // Waits for ticket's page, reading ahead up to site last meanwhile; an empty page when the
    // wait was given up, and then nothing read ahead is kept.
    net::FetchResult waitFilling(std::uint64_t ticket, int last);
    void cancelAll();
    std::size_t unfinished() const;

    const store::SiteListFile& m_sites;
    net::FetchEngine& m_engine;
    Window m_window;
    std::function<bool()> m_whileWaiting;
    ValidatorLookup m_validators;
    bool m_gaveUp = false;
    std::chrono::milliseconds m_step;
    int m_count = 0;
    int m_next = 1;    // the next site whose record is read ahead
    int m_current = 1; // the site whose page the pass took last
    std::chrono::steady_clock::time_point m_lastPump;
    std::deque<Ahead> m_ahead;
};

} // namespace korvane::scan
