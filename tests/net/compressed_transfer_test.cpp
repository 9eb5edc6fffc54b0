#include "net/fetch_engine.h"
#include "net/md5_hash.h"
#include "net/page_fetcher.h"

#include "http_server.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::net {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;

// An HTML page with some of everything a digest must see: repeats that compress well, bytes of
// every value (zero bytes included) and more than one of the decoder's pieces.
std::string plainPage() {
    std::string page = "<html><body>\n";
    for (int line = 0; line < 4000; ++line) {
        page += "<p>line " + std::to_string(line) + " of the page</p>\n";
    }
    for (int byte = 0; byte < 256; ++byte) {
        page += static_cast<char>(byte);
    }
    return page + "</body></html>\n";
}

enum class Wrapper { Gzip, Zlib, Raw };

int windowBits(Wrapper wrapper) {
    switch (wrapper) {
    case Wrapper::Gzip:
        return 15 + 16;
    case Wrapper::Zlib:
        return 15;
    case Wrapper::Raw:
        return -15;
    }
    return 15;
}

// Compresses text in one stream; with flush Z_SYNC_FLUSH the stream stays open for more.
class Compressor {
public:
    explicit Compressor(Wrapper wrapper) {
        if (deflateInit2(&m_stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits(wrapper), 9,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("no compressor");
        }
    }
    ~Compressor() { deflateEnd(&m_stream); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    std::string add(const std::string& text, int flush) {
        std::string out;
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        m_stream.avail_in = static_cast<uInt>(text.size());
        unsigned char buffer[16384];
        do {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof(buffer);
            deflate(&m_stream, flush);
            out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - m_stream.avail_out);
        } while (m_stream.avail_out == 0);
        return out;
    }

private:
    z_stream m_stream{};
};

std::string compress(const std::string& text, Wrapper wrapper) {
    return Compressor(wrapper).add(text, Z_FINISH);
}

std::string md5(const std::string& bytes) {
    return MD5Hash().hashBytes(bytes);
}

// A loopback server that answers "/" with body under the given Content-Encoding (none when empty)
// and keeps the headers of the last request.
class EncodingServer {
public:
    EncodingServer(std::string body, std::string encoding)
        : m_body(std::move(body)), m_encoding(std::move(encoding)) {
        m_http.server().Get("/",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                {
                                    const std::lock_guard lock(m_mutex);
                                    m_headers.clear();
                                    for (const auto& [name, value] : request.headers) {
                                        // The server's own notes about the connection are no
                                        // request headers.
                                        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" &&
                                            name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
                                            m_headers[name] = value;
                                        }
                                    }
                                }
                                // Not a text type: the server would otherwise compress it again by
                                // itself.
                                response.set_content(m_body, "application/octet-stream");
                                if (!m_encoding.empty()) {
                                    response.set_header("Content-Encoding", m_encoding);
                                }
                            });
        m_http.start();
    }

    std::string url() const { return m_http.url("/"); }
    std::map<std::string, std::string> headers() {
        const std::lock_guard lock(m_mutex);
        return m_headers;
    }

private:
    std::string m_body;
    std::string m_encoding;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_headers;
    HttpServer m_http; // last: it stops before what its handler uses goes
};

FetchResult fetchWith(const std::string& address, bool compressed, const FetchLimits& limits = {}) {
    FetchEngine engine(EngineSettings{1, 1, limits, compressed});
    return engine.wait(engine.submit(address));
}

struct EncodedCase {
    const char* name;
    Wrapper wrapper;
    const char* encoding; // as the server names it
};

class EncodedPage : public testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedPage, DigestIsThatOfThePlainPage) {
    const EncodedCase& c = GetParam();
    const std::string page = plainPage();
    const std::string sent = compress(page, c.wrapper);
    ASSERT_LT(sent.size() * 4, page.size()); // it is really compressed
    EncodingServer server(sent, c.encoding);

    const FetchResult result = readUrl(server.url());

    EXPECT_TRUE(result.complete) << result.error;
    EXPECT_EQ(result.body.size(), page.size());
    EXPECT_EQ(md5(result.body), md5(page));
    const std::string offered = server.headers()["Accept-Encoding"];
    EXPECT_NE(offered.find("gzip"), std::string::npos) << offered;
    EXPECT_NE(offered.find("deflate"), std::string::npos) << offered;
}

INSTANTIATE_TEST_SUITE_P(Encodings, EncodedPage,
                         testing::Values(EncodedCase{"Gzip", Wrapper::Gzip, "gzip"},
                                         EncodedCase{"OldGzipName", Wrapper::Gzip, "x-gzip"},
                                         EncodedCase{"Deflate", Wrapper::Zlib, "deflate"},
                                         EncodedCase{"RawDeflate", Wrapper::Raw, "deflate"}),
                         [](const testing::TestParamInfo<EncodedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CompressedTransferTest, HeldBytesCountThePageNotTheWire) {
    const std::string page = plainPage();
    EncodingServer server(compress(page, Wrapper::Gzip), "gzip");

    FetchEngine engine;
    const FetchEngine::Ticket ticket = engine.submit(server.url());
    while (!engine.finished(ticket)) {
        engine.pump(10ms);
    }
    // What a pass holds ahead is bounded by what it will digest.
    EXPECT_EQ(engine.bytesHeld(), page.size());
    EXPECT_TRUE(engine.wait(ticket).body == page);
    EXPECT_EQ(engine.bytesHeld(), 0u);
}

TEST(CompressedTransferTest, SwitchedOffTheRequestCarriesNoAcceptEncoding) {
    const std::string page = plainPage();
    EncodingServer server(page, "");

    const FetchResult plain = fetchWith(server.url(), false);
    const std::map<std::string, std::string> plainHeaders = server.headers();
    const FetchResult compressed = fetchWith(server.url(), true);
    std::map<std::string, std::string> compressedHeaders = server.headers();

    EXPECT_EQ(plain.body, page);
    EXPECT_EQ(compressed.body, page);
    EXPECT_EQ(plainHeaders.count("Accept-Encoding"), 0u);
    ASSERT_EQ(compressedHeaders.count("Accept-Encoding"), 1u);
    // Otherwise the two requests are the same, header for header.
    compressedHeaders.erase("Accept-Encoding");
    EXPECT_EQ(plainHeaders, compressedHeaders);
    EXPECT_EQ(plainHeaders.at("User-Agent"), "vb wininet");
}

TEST(CompressedTransferTest, SwitchedOffAnUnaskedCompressionIsTakenAsItCame) {
    const std::string sent = compress(plainPage(), Wrapper::Gzip);
    EncodingServer server(sent, "gzip");

    const FetchResult result = fetchWith(server.url(), false);

    EXPECT_TRUE(result.complete) << result.error;
    EXPECT_EQ(result.body, sent);
}

struct LimitCase {
    const char* name;
    std::size_t limit; // relative to the decoded page's size, which is larger than what is sent
    long extra;
    bool whole;
};

class CompressedLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(CompressedLimit, CountsDecodedBytes) {
    const LimitCase& c = GetParam();
    const std::string page = plainPage();
    const std::string sent = compress(page, Wrapper::Gzip);
    EncodingServer server(sent, "gzip");
    FetchLimits limits;
    limits.maxBodyBytes = static_cast<std::size_t>(static_cast<long>(page.size()) + c.extra);
    ASSERT_GT(limits.maxBodyBytes, sent.size()); // the bytes on the wire alone would pass

    const FetchResult result = readUrl(server.url(), limits);

    EXPECT_EQ(result.complete, c.whole) << result.error;
    EXPECT_EQ(result.tooLarge, !c.whole);
    EXPECT_EQ(result.body, c.whole ? page : std::string());
}

INSTANTIATE_TEST_SUITE_P(Limits, CompressedLimit,
                         testing::Values(LimitCase{"ExactlyTheLimit", 0, 0, true},
                                         LimitCase{"OneByteOver", 0, -1, false}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CompressedTransferTest, EndlessExpansionIsCutOffWithBoundedMemory) {
    // Every piece the server sends is a few dozen bytes that unpack to 1 MiB of zeros, forever.
    std::atomic<std::size_t> sentBytes = 0;
    std::atomic<bool> ended = false;
    HttpServer http;
    http.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        auto compressor = std::make_shared<Compressor>(Wrapper::Gzip);
        response.set_chunked_content_provider(
            "application/octet-stream",
            [&, compressor](std::size_t, httplib::DataSink& sink) {
                if (sentBytes > (std::size_t{64} << 20)) {
                    return false; // the client kept reading far too long: give up
                }
                const std::string piece =
                    compressor->add(std::string(std::size_t{1} << 20, '\0'), Z_SYNC_FLUSH);
                sentBytes += piece.size();
                return sink.write(piece.data(), piece.size());
            },
            [&](bool) { ended = true; });
    });
    http.start();

    FetchLimits limits;
    limits.maxBodyBytes = std::size_t{8} << 20;
    limits.totalTimeoutSeconds = 60;
    FetchEngine engine(EngineSettings{1, 1, limits, true});
    const FetchEngine::Ticket ticket = engine.submit(http.url("/"));
    std::size_t mostHeld = 0;
    while (!engine.finished(ticket)) {
        engine.pump(10ms);
        mostHeld = std::max(mostHeld, engine.bytesHeld());
    }
    const FetchResult result = engine.wait(ticket);

    EXPECT_TRUE(result.tooLarge);
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.body.empty());
    EXPECT_NE(result.error.find("larger than 8 MiB"), std::string::npos) << result.error;
    EXPECT_LE(mostHeld, limits.maxBodyBytes);
    EXPECT_EQ(engine.bytesHeld(), 0u);
    // Cut off at the limit, not when the server gave up: far fewer bytes than it would send.
    EXPECT_LT(sentBytes.load(), std::size_t{1} << 20);
}

TEST(CompressedTransferTest, BrokenCompressionIsCutOffNotCompared) {
    const std::string page = plainPage();
    std::string sent = compress(page, Wrapper::Gzip);
    sent[sent.size() - 6] = static_cast<char>(sent[sent.size() - 6] ^ 0x55); // the check sum
    EncodingServer server(sent, "gzip");

    const FetchResult result = readUrl(server.url());

    EXPECT_FALSE(result.complete);
    EXPECT_FALSE(result.tooLarge);
    EXPECT_FALSE(result.error.empty());
    // What was decoded stays, as with any transfer cut off midway: not empty, so not "no page".
    EXPECT_FALSE(result.body.empty());
    EXPECT_TRUE(result.body == page.substr(0, result.body.size()));
    EXPECT_TRUE(result.badEncoding);
}

TEST(CompressedTransferTest, CompressionBrokenMidwayKeepsTheDecodedStart) {
    const std::string page = plainPage();
    const std::string start = page.substr(0, page.size() / 2);
    // A whole first half, then a block of a type that does not exist: the decoder fails there.
    Compressor compressor(Wrapper::Gzip);
    const std::string sent = compressor.add(start, Z_FULL_FLUSH) + std::string(64, '\xFF');
    EncodingServer server(sent, "gzip");

    const FetchResult result = readUrl(server.url());

    EXPECT_FALSE(result.complete);
    EXPECT_FALSE(result.tooLarge);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.body.size(), start.size());
    EXPECT_TRUE(result.body == start);
}

TEST(CompressedTransferTest, BodyThatIsNotWhatItsEncodingSaysIsNotWhole) {
    EncodingServer server(plainPage(), "gzip");

    const FetchResult result = readUrl(server.url());

    EXPECT_FALSE(result.complete);
    EXPECT_FALSE(result.error.empty());
    // Nothing of it decoded, yet a page came: cut off, not "no page".
    EXPECT_TRUE(result.badEncoding);
}

} // namespace
} // namespace korvane::net
