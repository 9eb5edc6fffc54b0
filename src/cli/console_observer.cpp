/*
 * Reports a scan pass on two streams: each changed address, and its text diff when a judge is set,
 * goes to out, while skips, failures and warnings go to err behind kPrefix. pageFetched and
 * siteSkipped share m_renderFailures, so a browser failure noted when a page arrives incomplete
 * becomes the message when that site is later skipped for having no content. Text from pages and
 * addresses passes through terminalText before it is written, while the raw address stays the key
 * for lookups. The static helpers let commands that run no pass refuse an unusable folder with the
 * same line.
 */
#include "console_observer.h"

#include "cli/headless_diff.h"
#include "diff/line_diff.h"
#include "render/browser.h"
#include "store/terminal_text.h"

#include <optional>
#include <ostream>

namespace korvane::cli {

// Only incomplete pages whose error the browser module recognises are noted; any other fetch
// failure falls back to the generic "could not fetch" line in siteSkipped.
void ConsoleObserver::pageFetched(const std::string& address, const net::FetchResult& page) {
    if (!page.complete && render::isRenderReason(page.error)) {
        m_renderFailures[address] = page.error;
    }
}

void ConsoleObserver::siteChanged(const std::string& address, const net::FetchResult& page) {
    m_out << store::terminalText(address) << '\n';
    if (m_judge != nullptr) {
        printDiff(address, page);
    }
    // Flushed once per site, so a script reading the pipe sees each address as it is found rather
    // than when the buffer fills.
    m_out << std::flush;
}

void ConsoleObserver::siteSkipped(int number, const std::string& rawAddress,
                                  scan::SkipReason reason) {
    const std::string address = store::terminalText(rawAddress);
    switch (reason) {
    case scan::SkipReason::BrokenRecord:
        m_err << kPrefix << "site " << number << " in the site list is missing or broken\n";
        break;
    case scan::SkipReason::NoContent:
        // Looked up by the raw address, as pageFetched stored it; erasing the entry stops a later
        // skip of the same address from reusing an old reason.
        if (const auto failure = m_renderFailures.find(rawAddress);
            failure != m_renderFailures.end()) {
            m_err << kPrefix << failure->second << ", not compared: " << address << '\n';
            m_renderFailures.erase(failure);
        } else {
            m_err << kPrefix << "could not fetch " << address << '\n';
        }
        break;
    case scan::SkipReason::CutOff:
        m_err << kPrefix << "transfer cut off, not compared: " << address << '\n';
        break;
    case scan::SkipReason::TooLarge:
        m_err << kPrefix << "page too large, cut off, not compared: " << address << '\n';
        break;
    case scan::SkipReason::KeyReused:
        m_err << kPrefix << "site list changed during the scan, not stored: " << address << '\n';
        break;
    }
}

// True once out is in a failed state, for instance after a write to a closed pipe has failed.
bool ConsoleObserver::stopRequested() {
    return !m_out;
}

void ConsoleObserver::logWriteFailed() {
    m_err << "Error writing to log file!\n";
}

// With count 1 this reads "1 change could not be saved ... reports it again"; any other count uses
// "changes" and "them".
void ConsoleObserver::changesNotStored(int count, const store::Failure& why) {
    m_err << kPrefix << count << (count == 1 ? " change" : " changes")
          << " could not be saved in the site list (" << why.detail << "). " << store::describe(why)
          << " Not logged, the next scan reports " << (count == 1 ? "it" : "them") << " again.\n";
}

void ConsoleObserver::hashFailed(const net::HashError& error) {
    m_err << kPrefix << "error " << error.number() << " (" << error.source()
          << "): " << error.description() << '\n';
}

std::string ConsoleObserver::unusableFilterLine(std::string_view address,
                                                std::string_view problem) {
    return std::string(kPrefix) + "the filter of " + store::terminalText(address) +
           " cannot be used (" + store::terminalText(problem) +
           "); the whole page is compared until it is mended\n";
}

std::string ConsoleObserver::unusableFileLine(const scan::UnusableFile& file) {
    return std::string(kPrefix) + store::terminalText(file.file.string()) +
           " cannot be read: " + store::terminalText(file.reason) + '\n';
}

bool ConsoleObserver::refuseUnusableFile(const std::filesystem::path& folder, std::ostream& err) {
    const std::optional<scan::UnusableFile> unusable = scan::unusableFile(folder);
    if (unusable) {
        err << unusableFileLine(*unusable) << std::flush;
    }
    return unusable.has_value();
}

// The judge gets the raw address and only the printed copy is made terminal-safe; the markup-only
// and no-earlier notes go to err, so out holds only addresses and diff text.
void ConsoleObserver::printDiff(const std::string& rawAddress, const net::FetchResult& page) {
    const history::LatestChange change = m_judge->changeTo(rawAddress, page.body, page.contentType);
    const std::string address = store::terminalText(rawAddress);
    switch (change.state) {
    case history::LatestChange::State::TextChanged:
        m_out << terminalDiff(change.hunks);
        break;
    case history::LatestChange::State::MarkupOnly:
        m_err << kPrefix << "only the markup changed, the text is the same: " << address << '\n';
        break;
    case history::LatestChange::State::NothingKept:
    case history::LatestChange::State::NoEarlier:
        m_err << kPrefix << "no earlier version kept to compare with: " << address << '\n';
        break;
    }
}

} // namespace korvane::cli
