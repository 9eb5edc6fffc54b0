#pragma once

#include "net/page_fetcher.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace korvane::scan {

// The validators a site's request may send, from its address and its check value in the list.
using ValidatorLookup =
    std::function<net::Validators(const std::string& address, const std::string& checkValue)>;

// Where a scan pass gets its pages: asked once per site, in list order, for the address the site
// holds at its turn.
class PageSource {
public:
    virtual ~PageSource() = default;

    // The pass is about to walk sites 1 to count.
    virtual void passStarted(int count) { (void)count; }

    // Where requests may find validators to ask for a page only if it changed; a source that
    // makes plain requests only ignores it.
    virtual void lookUpValidators(ValidatorLookup lookup) { (void)lookup; }

    virtual net::FetchResult take(int number, const std::string& address) = 0;

    // Another copy of a page, fetched beside the pass no sooner than notBefore: a ticket for
    // takeAgain, or 0 when this source cannot fetch beside the pass (the pass fetches it then).
    virtual std::uint64_t fetchAgain(const std::string& address,
                                     std::chrono::steady_clock::time_point notBefore) {
        (void)address;
        (void)notBefore;
        return 0;
    }
    // Whether the copy is there, so that takeAgain will not wait.
    virtual bool arrived(std::uint64_t ticket) {
        (void)ticket;
        return true;
    }
    // The copy, waiting for it; empty when the wait was given up.
    virtual net::FetchResult takeAgain(std::uint64_t ticket) {
        (void)ticket;
        return {};
    }
    // The copy is no longer wanted.
    virtual void dropAgain(std::uint64_t ticket) { (void)ticket; }
};

using FetchFunction = std::function<net::FetchResult(const std::string& address)>;

// Fetches each page with a fetch function at its site's turn, nothing ahead.
class FetchAtTurn : public PageSource {
public:
    explicit FetchAtTurn(FetchFunction fetch) : m_fetch(std::move(fetch)) {}
    net::FetchResult take(int, const std::string& address) override { return m_fetch(address); }

private:
    FetchFunction m_fetch;
};

} // namespace korvane::scan
