/*
 * Checks the fetch engine's conditional requests against a loopback server. Validators given to
 * submit must go out as If-None-Match and If-Modified-Since, and a 304 answer to them must come
 * back as a complete, empty result marked notModified. A 304 to a plain request is not so marked.
 * Each test starts its own ValidatingServer and fetches once through a fresh engine, then reads
 * back the headers the server noted. With conditional requests switched off, or with a validator
 * holding a line break, the engine must send the plain request unchanged.
 */
#include "net/fetch_engine.h"

#include "http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::net {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;

constexpr const char* kTag = "\"v1-abc\"";
constexpr const char* kDate = "Wed, 21 Oct 2026 07:28:00 GMT";

// A loopback server with a page behind validators: it answers 304 when the request names the
// current ETag or date, and notes every request's headers. "/always304" answers 304 to anything.
class ValidatingServer {
public:
    ValidatingServer() {
        m_http.server().Get("/page",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                note(request);
                                response.set_header("ETag", kTag);
                                response.set_header("Last-Modified", kDate);
                                // The tag wins when both are sent: the date only counts when no
                                // If-None-Match came at all, so a stale tag sent with the current
                                // date still brings the full page.
                                if (request.get_header_value("If-None-Match") == kTag ||
                                    (!request.has_header("If-None-Match") &&
                                     request.get_header_value("If-Modified-Since") == kDate)) {
                                    // No body is set, so the client gets a 304 with an empty body.
                                    response.status = 304;
                                    return;
                                }
                                response.set_content("<p>the page</p>", "text/html");
                            });
        m_http.server().Get("/always304",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                note(request);
                                response.status = 304;
                            });
        m_http.start();
    }

    std::string url(const std::string& path) const { return m_http.url(path); }

    // Returns a copy taken under the lock, because handlers append from the server's own threads
    // while tests read.
    std::vector<std::multimap<std::string, std::string>> requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Kept as a multimap so that a header sent twice shows as two entries, which the
    // header-for-header comparisons would then see.
    void note(const httplib::Request& request) {
        std::multimap<std::string, std::string> headers;
        for (const auto& [name, value] : request.headers) {
            // The server's own notes about the connection, not what the client sent.
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT") {
                headers.emplace(name, value);
            }
        }
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(headers));
    }

    HttpServer m_http;
    std::mutex m_mutex;
    std::vector<std::multimap<std::string, std::string>> m_requests;
};

// A new engine for every call, so no kept connection or state carries over between fetches. wait
// gets an empty caller step and pumps in 100 ms steps.
FetchResult fetchOnce(const EngineSettings& settings, const std::string& address,
                      const Validators& validators = {}) {
    FetchEngine engine(settings);
    return engine.wait(engine.submit(address, validators), {}, 100ms);
}

TEST(ConditionalRequestTest, AnswerCarriesItsValidators) {
    ValidatingServer server;
    const FetchResult page = fetchOnce({}, server.url("/page"));
    EXPECT_TRUE(page.complete);
    EXPECT_EQ(page.body, "<p>the page</p>");
    EXPECT_EQ(page.etag, kTag);
    EXPECT_EQ(page.lastModified, kDate);
    EXPECT_FALSE(page.notModified);
}

// One parametrised case: the validators to submit, and the header and value the server must then
// have received.
struct Asked {
    const char* what;
    Validators validators;
    const char* header;
    const char* value;
};

class ConditionalAnswer : public testing::TestWithParam<Asked> {};

TEST_P(ConditionalAnswer, SentAndAnsweredNotModified) {
    ValidatingServer server;
    const FetchResult page = fetchOnce({}, server.url("/page"), GetParam().validators);
    EXPECT_TRUE(page.notModified);
    EXPECT_TRUE(page.complete);
    EXPECT_TRUE(page.body.empty());
    EXPECT_EQ(page.status, 304);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto sent = requests[0].find(GetParam().header);
    ASSERT_NE(sent, requests[0].end());
    EXPECT_EQ(sent->second, GetParam().value);
}

// In the "both" case only If-None-Match is checked, because the server decides on the tag alone
// whenever it is present.
INSTANTIATE_TEST_SUITE_P(EachValidator, ConditionalAnswer,
                         testing::Values(Asked{"etag", {kTag, ""}, "If-None-Match", kTag},
                                         Asked{"date", {"", kDate}, "If-Modified-Since", kDate},
                                         Asked{"both", {kTag, kDate}, "If-None-Match", kTag}),
                         [](const testing::TestParamInfo<Asked>& info) {
                             return std::string(info.param.what);
                         });

// Validators that match nothing are still sent; the server answers 200, so the result carries the
// page and its current ETag.
TEST(ConditionalRequestTest, StaleValidatorsBringThePage) {
    ValidatingServer server;
    const FetchResult page =
        fetchOnce({}, server.url("/page"), {"\"v0-old\"", "Mon, 01 Jan 2024 00:00:00 GMT"});
    EXPECT_FALSE(page.notModified);
    EXPECT_EQ(page.body, "<p>the page</p>");
    EXPECT_EQ(page.etag, kTag);
}

// A 304 that nothing asked for is taken as a complete empty page, not as notModified, since no
// validator went out.
TEST(ConditionalRequestTest, NotModifiedToAPlainRequestIsAnEmptyPage) {
    ValidatingServer server;
    const FetchResult page = fetchOnce({}, server.url("/always304"));
    EXPECT_FALSE(page.notModified);
    EXPECT_TRUE(page.complete);
    EXPECT_TRUE(page.body.empty());
    EXPECT_EQ(page.status, 304);
}

// The switched-off fetch, given both validators, must produce exactly the same headers as a plain
// fetch; any added header would make the two requests differ.
TEST(ConditionalRequestTest, SwitchedOffSendsThePlainRequestExactly) {
    ValidatingServer server;
    EngineSettings off;
    off.conditional = false;
    const FetchResult withValidators = fetchOnce(off, server.url("/page"), {kTag, kDate});
    const FetchResult plain = fetchOnce({}, server.url("/page"));
    EXPECT_FALSE(withValidators.notModified);
    EXPECT_EQ(withValidators.body, "<p>the page</p>");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_EQ(requests[0].count("If-None-Match"), 0U);
    EXPECT_EQ(requests[0].count("If-Modified-Since"), 0U);
}

// A validator holding CR LF is left out entirely rather than sent. Neither the injected line nor
// If-None-Match reaches the server, and the full page comes back.
TEST(ConditionalRequestTest, ValidatorWithLineBreakIsNotSent) {
    ValidatingServer server;
    const FetchResult page =
        fetchOnce({}, server.url("/page"), {std::string(kTag) + "\r\nX-Injected: 1", ""});
    EXPECT_FALSE(page.notModified);
    EXPECT_EQ(page.body, "<p>the page</p>");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].count("X-Injected"), 0U);
    EXPECT_EQ(requests[0].count("If-None-Match"), 0U);
}

} // namespace
} // namespace korvane::net
