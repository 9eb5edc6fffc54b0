#include "scan_pass.h"

#include "store/settings_file.h"

#include <optional>
#include <ostream>

namespace korvane::scan {

namespace {

constexpr const char* kPrefix = "korvane: ";

// Changed addresses are the result and go to out, one a line, so that a script can read them;
// everything else is a problem and goes to err.
class ConsoleObserver : public ScanObserver {
public:
    ConsoleObserver(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    void siteChanged(const std::string& address) override {
        m_out << address << '\n' << std::flush;
    }

    void siteSkipped(int number, const std::string& address, SkipReason reason) override {
        switch (reason) {
        case SkipReason::BrokenRecord:
            m_err << kPrefix << "site " << number << " in the site list is missing or broken\n";
            break;
        case SkipReason::NoContent:
            m_err << kPrefix << "could not fetch " << address << '\n';
            break;
        case SkipReason::CutOff:
            m_err << kPrefix << "transfer cut off, not compared: " << address << '\n';
            break;
        case SkipReason::KeyReused:
            m_err << kPrefix << "site list changed during the scan, not stored: " << address
                  << '\n';
            break;
        }
    }

    void logWriteFailed() override { m_err << "Error writing to log file!\n"; }

    void hashFailed(const net::HashError& error) override { reportHashError(m_err, error); }

    static void reportHashError(std::ostream& err, const net::HashError& error) {
        err << kPrefix << "error " << error.number() << " (" << error.source()
            << "): " << error.description() << '\n';
    }

private:
    std::ostream& m_out;
    std::ostream& m_err;
};

net::FetchResult fetchPage(const std::string& address) {
    return net::readUrl(address);
}

} // namespace

int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err) {
    return runHeadlessScan(folder, out, err, &fetchPage);
}

int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                    const FetchFunction& fetch) {
    ConsoleObserver observer(out, err);
    std::optional<net::MD5Hash> hasher;
    try {
        hasher.emplace();
    } catch (const net::HashError& error) {
        ConsoleObserver::reportHashError(err, error);
        return 1;
    }

    store::SiteListFile sites(folder);
    ChangeLog log(folder);
    ScanPass::Settings settings;
    settings.logEnabled = store::SettingsFile(folder).read().logEnabled;

    ScanPass pass(sites, fetch, *hasher, log, observer, settings);
    const PassSummary summary = pass.run();
    // A pass that a hash error ended did not check every site, and must not look like one that did.
    return summary.hashFailed ? 1 : 0;
}

} // namespace korvane::scan
