// A page too large to read into text, sent as a compression bomb (a small gzip body that unpacks
// far beyond the read bound), through the real korvane --scan on a filtered, a text-only and a
// volatile site: the pass finishes, the page is compared by its digest only, and --status says so.
#include "gzip_body.h"
#include "http_server.h"
#include "scan_fixture.h"

#include "page/read_bound.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace korvane::app {
namespace {

using korvane::test::TempFolder;
using scan::test::kAdded;
using scan::test::ProcessRun;

// A page of paragraphs half again as large as the read bound, ending in tail.
std::string bomb(const std::string& tail) {
    const std::string piece = "<p>a</p>";
    const std::size_t times = page::kMaxReadBytes * 3 / 2 / piece.size();
    return korvane::test::gzipRepeated("<!DOCTYPE html><html><body>", piece, times,
                                       tail + "</body></html>");
}

class BombServer {
public:
    BombServer() {
        m_server.server().Get("/bomb", [this](const httplib::Request&, httplib::Response& res) {
            const std::lock_guard lock(m_mutex);
            res.set_header("Content-Encoding", "gzip");
            res.set_content(m_body, "text/html; charset=utf-8");
        });
        m_server.start();
    }
    void serve(std::string body) {
        const std::lock_guard lock(m_mutex);
        m_body = std::move(body);
    }
    std::string url() const { return m_server.url("/bomb"); }

private:
    korvane::test::HttpServer m_server;
    std::mutex m_mutex;
    std::string m_body;
};

struct Site {
    const char* name;
    const char* kv; // kv.ini beside the log switch
    bool filtered;  // with a filter whose rule would drop every line it reads
};

TEST(PageBoundCli, ABombIsComparedByItsDigestOnWhateverKindOfSite) {
    BombServer server;
    const std::string first = bomb("<p>first</p>");
    const std::string second = bomb("<p>second</p>");
    const std::vector<Site> sites{
        {"filtered", "", true},
        {"text-only", "[COMPARE]\r\nTEXTONLY=1\r\n", false},
        {"volatile", "[COMPARE]\r\nVOLATILE=1\r\n", false},
    };
    for (const Site& site : sites) {
        SCOPED_TRACE(site.name);
        const TempFolder folder;
        scan::test::writeSites(folder, {"Bomb^" + server.url() + "!" + kAdded});
        folder.write("kv.ini", std::string("[LOG]\r\nLOG=1\r\n") + site.kv);
        if (site.filtered) {
            // A selector needs the tree, and the rule drops every line of text: read as text,
            // no change of this page could ever show.
            folder.write("filters.ini", "[" + server.url() + "]\r\nSELECT=body\r\nIGNORE1=.\r\n");
        }
        const auto korvane = [&folder](const std::string& command) {
            return scan::test::runProcess(KORVANE_EXE,
                                          {"--folder", folder.path().string(), command});
        };
        const auto logged = [&folder] {
            return scan::test::logEntries(folder.read("log.txt")).size();
        };

        server.serve(first);
        const ProcessRun seen = korvane("--scan");
        ASSERT_EQ(seen.status, 0) << seen.err;
        EXPECT_EQ(logged(), 1u) << "first seen";

        const ProcessRun same = korvane("--scan");
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(logged(), 1u) << "the same bytes are no change";

        server.serve(second);
        const ProcessRun changed = korvane("--scan");
        ASSERT_EQ(changed.status, 0) << changed.err;
        EXPECT_EQ(logged(), 2u) << "other bytes are a change, whatever a filter's rules";

        const ProcessRun status = korvane("--status");
        ASSERT_EQ(status.status, 0) << status.err;
        EXPECT_NE(status.out.find("fetched (larger than 16 MiB, so compared by its digest only)"),
                  std::string::npos)
            << status.out;
    }
}

} // namespace
} // namespace korvane::app
