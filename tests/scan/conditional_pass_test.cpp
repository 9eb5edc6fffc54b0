// Passes that ask for each page only if it changed since the answer kept in the history.
#include "cli/headless_scan.h"
#include "history/history_store.h"
#include "history/site_status.h"
#include "scan/scan_pass.h"
#include "scan_fixture.h"
#include "store/site_list_file.h"

#include "http_server.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::HttpServer;
using korvane::test::TempFolder;
using test::kAdded;

// One page behind validators the test sets; it answers 304 when the request names them, as a
// server does, and notes the conditions each request carried.
class ValidatingPage {
public:
    // What one request to /page carried: the two condition headers, empty when absent, and every
    // header sent, for comparing whole requests.
    struct Request {
        std::string ifNoneMatch;
        std::string ifModifiedSince;
        std::string allHeaders; // every header the client sent, in order
    };

    ValidatingPage() {
        m_http.server().Get(
            "/page", [this](const httplib::Request& request, httplib::Response& response) {
                // The server answers on its own threads, so every access to the recorded requests
                // and to the page state goes under m_mutex.
                const std::lock_guard lock(m_mutex);
                Request seen{request.get_header_value("If-None-Match"),
                             request.get_header_value("If-Modified-Since"),
                             {}};
                for (const auto& [name, value] : request.headers) {
                    // httplib adds REMOTE_ and LOCAL_ entries that describe the connection rather
                    // than what the client sent; they would differ between requests, so they are
                    // left out.
                    if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0) {
                        seen.allHeaders += name + ": " + value + "\n";
                    }
                }
                m_requests.push_back(seen);
                // Validators are sent on every answer, 304 included, so the client can keep them;
                // an empty value means the page has none of that kind.
                if (!m_etag.empty()) {
                    response.set_header("ETag", m_etag);
                }
                if (!m_date.empty()) {
                    response.set_header("Last-Modified", m_date);
                }
                // If-None-Match takes precedence: when it is present the date is not looked at. A
                // request carrying the default etag therefore gets 304 even if its date differs.
                const bool unchanged = request.has_header("If-None-Match")
                                           ? !m_etag.empty() && seen.ifNoneMatch == m_etag
                                           : !m_date.empty() && seen.ifModifiedSince == m_date;
                if (unchanged) {
                    response.status = 304;
                    return;
                }
                response.set_content(m_content, "text/html");
            });
        m_http.start();
    }

    // Changes what later requests see; an empty etag or date makes the page stop sending that
    // validator.
    void set(const std::string& content, const std::string& etag, const std::string& date) {
        const std::lock_guard lock(m_mutex);
        m_content = content;
        m_etag = etag;
        m_date = date;
    }
    std::string url() const { return m_http.url("/page"); }
    Request last() {
        const std::lock_guard lock(m_mutex);
        // An empty Request when nothing has been asked for yet.
        return m_requests.empty() ? Request{} : m_requests.back();
    }
    std::size_t requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

private:
    HttpServer m_http;
    std::mutex m_mutex;
    // The defaults give the page both validators from the start, so the first pass already has
    // them to keep.
    std::string m_content = "<p>first</p>";
    std::string m_etag = "\"one\"";
    std::string m_date = "Tue, 01 Dec 2026 10:00:00 GMT";
    std::vector<Request> m_requests;
};

class ConditionalPass : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_TIME, "C");
        // A single site, Page, with the check value kAdded, so the first scan prints its address.
        test::writeSites(m_folder, {"Page^" + m_page.url() + "!" + kAdded});
    }

    // One --scan pass; what it printed as changed.
    std::string scan() {
        std::ostringstream out;
        std::ostringstream err;
        // Each pass must return 0 and write nothing to err; only changed addresses reach out, one
        // per line.
        EXPECT_EQ(cli::runHeadlessScan(m_folder.path(), out, err), 0) << err.str();
        EXPECT_EQ(err.str(), "");
        return out.str();
    }
    // The check value stored for the first record of the site list by the last pass.
    std::string checkValue() {
        return store::SiteListFile(m_folder.path()).read(1).record.checkValue;
    }
    std::string outcome() {
        // A fresh HistoryStore is opened each time so it reads what the scan wrote.
        history::HistoryStore store(m_folder.file(history::HistoryStore::kFileName));
        return history::outcomeWords(store.siteState(m_page.url()));
    }

    TempFolder m_folder;
    ValidatingPage m_page;
};

TEST_F(ConditionalPass, SecondPassAsksAndNotModifiedIsUnchanged) {
    EXPECT_EQ(scan(), m_page.url() + "\n");
    EXPECT_EQ(m_page.last().ifNoneMatch, ""); // nothing kept yet: a plain request
    const std::string stored = checkValue();

    // The second pass sends both validators kept in the history and gets 304, so nothing is
    // printed and the check value stays.
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(m_page.last().ifNoneMatch, "\"one\"");
    EXPECT_EQ(m_page.last().ifModifiedSince, "Tue, 01 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(checkValue(), stored);
    EXPECT_EQ(outcome(), "not modified");
    history::HistoryStore store(m_folder.file(history::HistoryStore::kFileName));
    // A 304 adds no version: the history still holds only the first fetch.
    EXPECT_EQ(store.versionCount(m_page.url()), 1);
    const std::optional<history::SiteState> state = store.siteState(m_page.url());
    ASSERT_TRUE(state);
    // Not modified counts as a good outcome, not a failure.
    EXPECT_FALSE(history::failing(*state));
}

TEST_F(ConditionalPass, DateAloneIsAskedWithIfModifiedSince) {
    // Without an ETag the request carries only If-Modified-Since, and the server matches on the
    // date.
    m_page.set("<p>first</p>", "", "Tue, 01 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(scan(), m_page.url() + "\n");
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(m_page.last().ifNoneMatch, "");
    EXPECT_EQ(m_page.last().ifModifiedSince, "Tue, 01 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(outcome(), "not modified");
}

TEST_F(ConditionalPass, ChangedPageBehindNewValidatorsIsReported) {
    EXPECT_EQ(scan(), m_page.url() + "\n");
    const std::string first = checkValue();
    // New content behind new validators: the request still carries the old ones, the server sees
    // no match and sends the page.
    m_page.set("<p>second</p>", "\"two\"", "Wed, 02 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(scan(), m_page.url() + "\n");
    EXPECT_EQ(m_page.last().ifNoneMatch, "\"one\"");
    EXPECT_NE(checkValue(), first);
    EXPECT_EQ(outcome(), "fetched");

    // The new page's validators are the ones asked with next.
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(m_page.last().ifNoneMatch, "\"two\"");
    EXPECT_EQ(outcome(), "not modified");
}

TEST_F(ConditionalPass, EditedCheckValueMakesThePlainRequest) {
    EXPECT_EQ(scan(), m_page.url() + "\n");
    // The user edits the check value: the page must be fetched and compared, not taken on trust.
    test::writeSites(m_folder, {"Page^" + m_page.url() + "!" + kAdded});
    // The page is fetched whole and reported as changed, since kAdded differs from its digest.
    EXPECT_EQ(scan(), m_page.url() + "\n");
    EXPECT_EQ(m_page.last().ifNoneMatch, "");
    EXPECT_EQ(m_page.last().ifModifiedSince, "");
    EXPECT_EQ(outcome(), "fetched");
}

TEST_F(ConditionalPass, LostHistoryMakesThePlainRequest) {
    EXPECT_EQ(scan(), m_page.url() + "\n");
    // The database and its -wal and -shm side files are all removed, so no kept validators remain.
    for (const char* end : {"", "-wal", "-shm"}) {
        std::filesystem::remove(m_folder.path() /
                                (std::string(history::HistoryStore::kFileName) + end));
    }
    // Without history the page is fetched whole, but its digest equals the stored check value, so
    // nothing is printed.
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(m_page.last().ifNoneMatch, "");
    EXPECT_EQ(outcome(), "fetched");
}

TEST_F(ConditionalPass, SwitchedOffMakesTodaysRequestExactly) {
    // CONDITIONAL=0 under [FETCH] in kv.ini turns conditional requests off.
    m_folder.write("kv.ini", "[FETCH]\r\nCONDITIONAL=0\r\n");
    EXPECT_EQ(scan(), m_page.url() + "\n");
    const std::string first = m_page.last().allHeaders;
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(m_page.requests(), 2U);
    // With conditions off, the second request must match the first header for header, not just
    // lack the conditions, and both passes must reach the server.
    EXPECT_EQ(m_page.last().allHeaders, first);
    EXPECT_EQ(m_page.last().ifNoneMatch, "");
    EXPECT_EQ(outcome(), "fetched");
}

} // namespace
} // namespace korvane::scan
