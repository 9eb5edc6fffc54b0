#pragma once

#include "net/md5_hash.h"
#include "net/page_fetcher.h"
#include "scan/change_judge.h"
#include "scan/scan_observer.h"
#include "scan/unusable_file.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane::cli {

// What a pass without a display says. Changed addresses are the result and go to out, one a
// line, so that a script can read them; everything else is a problem and goes to err.
class ConsoleObserver : public scan::ScanObserver {
public:
    // Begins every line this observer writes to err.
    static constexpr const char* kPrefix = "korvane: ";

    ConsoleObserver(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    // After each changed address, the diff of its visible text against the version kept before.
    void printDiffs(scan::ChangeJudge& judge) { m_judge = &judge; }

    void pageFetched(const std::string& address, const net::FetchResult& page) override;
    void siteChanged(const std::string& address, const net::FetchResult& page) override;
    void siteSkipped(int number, const std::string& rawAddress, scan::SkipReason reason) override;
    // Once nobody reads the output any more (`korvane --scan | head -n1`), the pass ends early;
    // what it stored stays stored.
    bool stopRequested() override;
    void logWriteFailed() override;
    void changesNotStored(int count, const store::Failure& why) override;
    void hashFailed(const net::HashError& error) override;

    // The line on err saying that the site's page filter cannot be used, for the problem
    // filter::unusableFilter names, and that the whole page is compared until it is mended.
    static std::string unusableFilterLine(std::string_view address, std::string_view problem);

    // The line on err naming a file of the folder that cannot be used, and why.
    static std::string unusableFileLine(const scan::UnusableFile& file);
    // Writes that line when a file of the folder cannot be used, which makes every command exit
    // with status 1 before it reads anything; true when one could not.
    static bool refuseUnusableFile(const std::filesystem::path& folder, std::ostream& err);

private:
    void printDiff(const std::string& rawAddress, const net::FetchResult& page);

    std::ostream& m_out;
    std::ostream& m_err;
    scan::ChangeJudge* m_judge = nullptr;
    // Why a page drawn by the browser failed, by address, until its site's result is told.
    std::unordered_map<std::string, std::string> m_renderFailures;
};

} // namespace korvane::cli
