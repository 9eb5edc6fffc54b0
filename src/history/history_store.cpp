#include "history_store.h"

#include "page/page_compression.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <utility>

namespace korvane::history {

namespace {

// A URI that opens the file read-only with no locking and no shared-memory file; the path's
// characters that mean something in a URI are escaped.
std::string immutableUri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(file).string()) {
        if (c == '?' || c == '#' || c == '%' || static_cast<unsigned char>(c) < 0x21 ||
            static_cast<unsigned char>(c) > 0x7e) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 0x0f];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

// Long enough for the other process's batch to finish, short enough that a stuck holder does not
// stall a pass noticeably.
constexpr int kBusyTimeoutMs = 5000;
constexpr std::chrono::milliseconds kBusyPatience{kBusyTimeoutMs};

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sites(
    id INTEGER PRIMARY KEY,
    address TEXT NOT NULL UNIQUE,
    outcome INTEGER NOT NULL,
    reason TEXT NOT NULL,
    checked_at INTEGER NOT NULL,
    succeeded_at INTEGER
);
CREATE TABLE IF NOT EXISTS versions(
    id INTEGER PRIMARY KEY,
    site_id INTEGER NOT NULL REFERENCES sites(id),
    digest TEXT NOT NULL,
    fetched_at INTEGER NOT NULL,
    size INTEGER NOT NULL,
    compressed_size INTEGER NOT NULL,
    content_type TEXT NOT NULL DEFAULT '',
    etag TEXT NOT NULL DEFAULT '',
    last_modified TEXT NOT NULL DEFAULT '',
    compared TEXT NOT NULL DEFAULT '',
    reported INTEGER NOT NULL DEFAULT 1,
    logged INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS versions_by_site ON versions(site_id, id);
CREATE TABLE IF NOT EXISTS pages(
    version_id INTEGER PRIMARY KEY REFERENCES versions(id),
    body BLOB NOT NULL
);
)sql";

std::int64_t toMillis(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
Clock::time_point fromMillis(std::int64_t ms) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms)));
}

// When a version was fetched, in UTC, for a message naming it.
std::string keptTime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    char text[32];
    if (gmtime_r(&seconds, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) {
        return std::to_string(ms);
    }
    return text;
}

} // namespace

// A prepared statement that is finalised however the function using it ends. Every value is
// bound, never spliced into the SQL text.
class HistoryStore::Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (db != nullptr) {
            m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr && m_rc == SQLITE_OK; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, std::string_view text) {
        sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void bindBlob(int index, std::string_view bytes) {
        sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
    void bindNull(int index) { sqlite3_bind_null(m_stmt, index); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return m_stmt != nullptr ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string text(int column) const {
        const auto* p = sqlite3_column_blob(m_stmt, column);
        const int n = sqlite3_column_bytes(m_stmt, column);
        return p != nullptr ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                            : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// A write transaction that rolls back however the function holding it ends, unless committed.
class HistoryStore::Transaction {
public:
    explicit Transaction(HistoryStore& store)
        : m_store(store), m_open(store.exec("BEGIN IMMEDIATE")) {}
    ~Transaction() {
        if (m_open) {
            m_store.exec("ROLLBACK");
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool begun() const { return m_open; }
    // A commit that fails (the file busy or full) leaves the transaction open: it is rolled back.
    bool commit() {
        if (m_open && m_store.exec("COMMIT")) {
            m_open = false;
            return true;
        }
        return false;
    }

private:
    HistoryStore& m_store;
    bool m_open;
};

HistoryStore::HistoryStore(const std::filesystem::path& file, Access access)
    : m_patience(std::make_shared<LockPatience>()) {
    open(file, access);
}

HistoryStore::HistoryStore(const std::filesystem::path& file,
                           std::shared_ptr<LockPatience> patience)
    : m_patience(patience ? std::move(patience) : std::make_shared<LockPatience>()) {
    open(file, Access::ReadWrite);
}

HistoryStore::HistoryStore(const std::filesystem::path& file, Limits limits)
    : m_limits(limits), m_patience(std::make_shared<LockPatience>()) {
    open(file, Access::ReadWrite);
}

HistoryStore::~HistoryStore() {
    sqlite3_close_v2(m_db);
}

namespace {

// What the user can do about an SQLite failure: the system's errno where SQLite met one, else its
// own code.
store::Reason reasonOf(sqlite3* db) {
    const store::Reason fromSystem = store::reasonOfErrno(sqlite3_system_errno(db));
    if (fromSystem != store::Reason::Other) {
        return fromSystem;
    }
    switch (sqlite3_errcode(db)) {
    case SQLITE_FULL:
        return store::Reason::DiskFull;
    case SQLITE_READONLY:
        return store::Reason::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return store::Reason::LockBusy;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return store::Reason::NotAllowed;
    default:
        return store::Reason::Other;
    }
}

} // namespace

bool HistoryStore::fail(std::string_view what) {
    if (!m_failure) {
        std::string detail(what);
        const store::Reason reason = m_db != nullptr ? reasonOf(m_db) : store::Reason::Other;
        if (reason == store::Reason::LockBusy && m_patience->gaveUp) {
            detail += ": ";
            detail += kHeldElsewhere;
            detail += " (gave up waiting after " + std::to_string(kBusyTimeoutMs / 1000) + " s)";
        } else if (m_db != nullptr) {
            detail += ": ";
            detail += sqlite3_errmsg(m_db);
        }
        m_failure = store::Failure{reason, std::move(detail)};
    }
    return false;
}

int HistoryStore::waitWhileBusy(void* self, int count) {
    auto& store = *static_cast<HistoryStore*>(self);
    // Once another program held the file for the whole of one wait, it is not waited for again:
    // each of a pass's many reads and writes would otherwise wait as long, and a pass of a few
    // dozen sites would stand still for minutes. What needs the file fails at once from then on,
    // unless the file is free by then.
    if (store.m_patience->gaveUp) {
        return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        store.m_busySince = now;
    }
    const auto waited = now - store.m_busySince;
    if (waited >= kBusyPatience) {
        store.m_patience->gaveUp = true;
        return 0;
    }
    // Short naps at first, as most clashes with another pass's batch end within moments.
    const auto nap = std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(count < 10 ? 2 : 20), kBusyPatience - waited);
    std::this_thread::sleep_for(nap);
    return 1;
}

bool HistoryStore::damaged(std::string what) {
    if (!m_failure) {
        m_failure = store::Failure{store::Reason::Other, std::move(what)};
    }
    return false;
}

bool HistoryStore::hasColumn(const char* table, const char* column) {
    Statement q(m_db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    if (!q.ok()) {
        return false;
    }
    q.bind(1, std::string_view(table));
    q.bind(2, std::string_view(column));
    const int rc = q.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // A failed look is no answer that the column is missing.
        return fail("cannot read the page history");
    }
    return rc == SQLITE_ROW;
}

// A file from before content types were kept gains their column, empty for the versions in it.
// Under the write lock, as the other process may be doing the same.
bool HistoryStore::migrate() {
    if (hasColumn("versions", "content_type")) {
        return true;
    }
    Transaction transaction(*this);
    return transaction.begun() &&
           (hasColumn("versions", "content_type") ||
            exec("ALTER TABLE versions ADD COLUMN content_type TEXT NOT NULL DEFAULT ''")) &&
           transaction.commit();
}

bool HistoryStore::exec(const char* sql) {
    return m_db != nullptr && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool HistoryStore::open(const std::filesystem::path& file, Access access) {
    const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY
                                                 : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(file.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        fail("cannot open " + file.string());
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_handler(m_db, &HistoryStore::waitWhileBusy, this);
    if (access == Access::ReadOnly && !exec("SELECT 1 FROM sqlite_master LIMIT 1") &&
        ::access(file.parent_path().empty() ? "." : file.parent_path().c_str(), W_OK) != 0) {
        // On a read-only mount SQLite cannot make the shared-memory file that reading a WAL
        // database needs; nobody can write there, so the file is read as it stands.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        if (sqlite3_open_v2(immutableUri(file).c_str(), &m_db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            fail("cannot open " + file.string());
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return false;
        }
    }
    if (access == Access::ReadOnly) {
        // Read as it is: a file from before content types were kept reads them as unknown.
        m_hasContentType = hasColumn("versions", "content_type");
        m_hasReported = hasColumn("versions", "reported");
        m_hasNoiseStreak = hasColumn("sites", "noise_streak");
        return true;
    }
    // WAL lets a reader look while the other process writes; NORMAL syncing keeps the file sound
    // after a crash and may lose only the last passes' outcomes on a power cut.
    // The write-ahead log is checkpointed and cut back at half the part of the cap that the pages
    // leave free, so with one batch on top the two files together stay within the cap.
    const auto setUp = [this] {
        return exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") &&
               exec(("PRAGMA journal_size_limit=" + std::to_string(walAllowance() / 2)).c_str()) &&
               exec(("PRAGMA wal_autocheckpoint=" + std::to_string(walAllowance() / 2 / 4096))
                        .c_str()) &&
               exec(kSchema) && migrate() && addStatusColumn() && addValidatorColumns() &&
               addNoiseStreakColumn();
    };
    // Switching a new file to WAL while the other process does the same can report "locked"
    // without waiting on the busy timeout; such a clash is over within moments.
    bool ready = setUp();
    for (int attempt = 0; !ready && !m_patience->gaveUp && attempt < kBusyTimeoutMs / 20;
         ++attempt) {
        const int rc = sqlite3_errcode(m_db);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ready = setUp();
    }
    if (!ready) {
        fail("cannot use " + file.string());
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

// The HTTP status came later than the first files: added to a file that lacks it. Another process
// may add it at the same moment; the column is then there all the same.
bool HistoryStore::addStatusColumn() {
    const auto present = [this] {
        return Statement(m_db, "SELECT http_status FROM sites").ok();
    };
    return present() ||
           exec("ALTER TABLE sites ADD COLUMN http_status INTEGER NOT NULL DEFAULT 0") || present();
}

// The places of time-driven noise came last, added as the status is.
bool HistoryStore::addNoiseStreakColumn() {
    const auto present = [this] {
        return Statement(m_db, "SELECT noise_streak FROM sites").ok();
    };
    return present() ||
           exec("ALTER TABLE sites ADD COLUMN noise_streak TEXT NOT NULL DEFAULT ''") || present();
}

// The validators came later still, and the compared text's summary after them; added as the
// content type is, under the write lock.
bool HistoryStore::addValidatorColumns() {
    // Versions kept before hidden changes were told apart were each compared with the next.
    // Versions kept before their log lines were tracked were logged with them.
    constexpr const char* kColumns[] = {"etag", "last_modified", "compared", "reported", "logged"};
    const auto present = [this, &kColumns] {
        return std::all_of(std::begin(kColumns), std::end(kColumns),
                           [this](const char* column) { return hasColumn("versions", column); });
    };
    if (present()) {
        return true;
    }
    Transaction transaction(*this);
    if (!transaction.begun()) {
        return false;
    }
    for (const char* column : kColumns) {
        if (!hasColumn("versions", column) &&
            !exec(("ALTER TABLE versions ADD COLUMN " + std::string(column) +
                   (std::string_view(column) == "reported" || std::string_view(column) == "logged"
                        ? " INTEGER NOT NULL DEFAULT 1"
                        : " TEXT NOT NULL DEFAULT ''"))
                      .c_str())) {
            return false;
        }
    }
    return transaction.commit();
}

// The statements of one write, prepared once for all its results.
struct HistoryStore::WriteStatements {
    explicit WriteStatements(sqlite3* db)
        : upsert(db, "INSERT INTO sites(address, outcome, reason, checked_at, succeeded_at, "
                     "http_status, noise_streak) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(address) DO UPDATE SET "
                     "outcome = excluded.outcome, reason = excluded.reason, "
                     "http_status = excluded.http_status, "
                     "noise_streak = excluded.noise_streak, "
                     "checked_at = excluded.checked_at, "
                     "succeeded_at = coalesce(excluded.succeeded_at, sites.succeeded_at) "
                     "RETURNING id"),
          latest(db, "SELECT digest FROM versions WHERE site_id = ?1 ORDER BY id DESC LIMIT 1"),
          addVersion(db, "INSERT INTO versions(site_id, digest, fetched_at, size, "
                         "compressed_size, content_type, etag, last_modified, compared, "
                         "reported, logged) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
          // An unchanged page's answer may bring other validators than the one that kept it: the
          // latest ones go with the version, as long as it is still the page's.
          renewValidators(db, "UPDATE versions SET etag = ?3, last_modified = ?4 WHERE id = "
                              "(SELECT max(id) FROM versions WHERE site_id = ?1) AND digest = ?2 "
                              "AND (etag <> ?3 OR last_modified <> ?4)"),
          // A hidden change judged again under an edited filter: its new summary, and reported
          // once the filter lets it through.
          rejudge(db, "UPDATE versions SET compared = ?3, reported = max(reported, ?4) WHERE id = "
                      "(SELECT max(id) FROM versions WHERE site_id = ?1) AND digest = ?2"),
          addPage(db, "INSERT INTO pages(version_id, body) VALUES(?1, ?2)") {}

    bool ok() const {
        return upsert.ok() && latest.ok() && addVersion.ok() && renewValidators.ok() &&
               rejudge.ok() && addPage.ok();
    }

    Statement upsert;
    Statement latest;
    Statement addVersion;
    Statement renewValidators;
    Statement rejudge;
    Statement addPage;
};

store::Result HistoryStore::failed(std::string_view what) {
    fail(what);
    return *m_failure;
}

store::Result HistoryStore::write(const std::vector<SiteResult>& results) {
    if (m_db == nullptr) {
        return failed("the page history is not open");
    }
    std::vector<std::string> compressed = compressNewPages(results);
    Transaction transaction(*this);
    if (!transaction.begun()) {
        return failed("cannot write the page history");
    }
    WriteStatements statements(m_db);
    // Room is made before the new pages go in, so the file never grows past the cap: the pages
    // that dropped versions free are reused.
    std::int64_t incoming = 0;
    for (const std::string& page : compressed) {
        incoming += page.empty() ? 0 : static_cast<std::int64_t>(page.size()) + 4096;
    }
    bool ok = statements.ok() && (incoming == 0 || makeRoom(incoming));
    std::vector<std::int64_t> touched;
    for (std::size_t i = 0; ok && i < results.size(); ++i) {
        ok = recordResult(statements, results[i], compressed[i], touched);
    }
    if (ok && !touched.empty()) {
        ok = pruneSites(touched) && makeRoom(0);
    }
    if (!ok || !transaction.commit()) {
        return failed("cannot write the page history");
    }
    return {};
}

// Compressed outside the transaction, so the other process waits on the disk only. A page whose
// digest is already the latest kept is not compressed at all: its place stays empty.
std::vector<std::string> HistoryStore::compressNewPages(const std::vector<SiteResult>& results) {
    std::vector<std::string> compressed(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const SiteResult& r = results[i];
        if (r.outcome == FetchOutcome::Fetched && r.pageIncluded &&
            latestDigest(r.address) != r.digest) {
            compressed[i] = page::compressPage(r.page);
        }
    }
    return compressed;
}

bool HistoryStore::recordResult(WriteStatements& statements, const SiteResult& r,
                                std::string& compressed, std::vector<std::int64_t>& touched) {
    const std::optional<std::int64_t> siteId = recordOutcome(statements.upsert, r);
    if (!siteId) {
        return false;
    }
    if (r.outcome != FetchOutcome::Fetched) {
        return true;
    }
    if (r.pageIncluded) {
        // Looked at again under the write lock: the other process may have kept this page
        // since the look before the transaction.
        Statement& latest = statements.latest;
        latest.bind(1, *siteId);
        const int rc = latest.step();
        const bool same = rc == SQLITE_ROW && latest.text(0) == r.digest;
        latest.reset();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return false;
        }
        if (!same) {
            return addVersion(statements, *siteId, r, compressed, touched);
        }
    }
    if (r.rejudged) {
        Statement& rejudge = statements.rejudge;
        rejudge.bind(1, *siteId);
        rejudge.bind(2, r.digest);
        rejudge.bind(3, r.compared);
        rejudge.bind(4, std::int64_t{r.reported ? 1 : 0});
        const bool rejudged = rejudge.step() == SQLITE_DONE;
        rejudge.reset();
        if (!rejudged) {
            return false;
        }
    }
    Statement& renew = statements.renewValidators;
    renew.bind(1, *siteId);
    renew.bind(2, r.digest);
    renew.bind(3, r.etag);
    renew.bind(4, r.lastModified);
    const bool done = renew.step() == SQLITE_DONE;
    renew.reset();
    return done;
}

// The site's latest outcome, and its last success; gives the site's row.
std::optional<std::int64_t> HistoryStore::recordOutcome(Statement& upsert, const SiteResult& r) {
    const bool succeeded =
        r.outcome == FetchOutcome::Fetched || r.outcome == FetchOutcome::NotModified;
    upsert.bind(1, r.address);
    upsert.bind(2, static_cast<std::int64_t>(r.outcome));
    upsert.bind(3, r.reason);
    upsert.bind(4, toMillis(r.fetchedAt));
    if (succeeded) {
        upsert.bind(5, toMillis(r.fetchedAt));
    } else {
        upsert.bindNull(5);
    }
    upsert.bind(6, static_cast<std::int64_t>(r.httpStatus));
    upsert.bind(7, r.noiseStreak);
    std::optional<std::int64_t> siteId;
    if (upsert.step() == SQLITE_ROW) {
        siteId = upsert.integer(0);
        if (upsert.step() != SQLITE_DONE) {
            siteId.reset();
        }
    }
    upsert.reset();
    return siteId;
}

bool HistoryStore::addVersion(WriteStatements& statements, std::int64_t siteId, const SiteResult& r,
                              std::string& compressed, std::vector<std::int64_t>& touched) {
    if (compressed.empty()) {
        compressed = page::compressPage(r.page);
    }
    if (compressed.empty() && !r.page.empty()) {
        return false;
    }
    Statement& version = statements.addVersion;
    version.bind(1, siteId);
    version.bind(2, r.digest);
    version.bind(3, toMillis(r.fetchedAt));
    version.bind(4, static_cast<std::int64_t>(r.page.size()));
    version.bind(5, static_cast<std::int64_t>(compressed.size()));
    version.bind(6, r.contentType);
    version.bind(7, r.etag);
    version.bind(8, r.lastModified);
    version.bind(9, r.compared);
    version.bind(10, std::int64_t{r.reported ? 1 : 0});
    version.bind(11, std::int64_t{r.logPending ? 0 : 1});
    const bool added = version.step() == SQLITE_DONE;
    version.reset();
    if (!added) {
        return false;
    }
    Statement& page = statements.addPage;
    page.bind(1, sqlite3_last_insert_rowid(m_db));
    page.bindBlob(2, compressed);
    const bool kept = page.step() == SQLITE_DONE;
    page.reset();
    touched.push_back(siteId);
    return kept;
}

bool HistoryStore::dropVersions(const std::vector<std::int64_t>& ids) {
    Statement dropVersion(m_db, "DELETE FROM versions WHERE id = ?1");
    Statement dropPage(m_db, "DELETE FROM pages WHERE version_id = ?1");
    if (!dropVersion.ok() || !dropPage.ok()) {
        return false;
    }
    for (const std::int64_t id : ids) {
        dropPage.bind(1, id);
        dropVersion.bind(1, id);
        const bool done = dropPage.step() == SQLITE_DONE && dropVersion.step() == SQLITE_DONE;
        dropPage.reset();
        dropVersion.reset();
        if (!done) {
            return false;
        }
    }
    return true;
}

bool HistoryStore::pruneSites(const std::vector<std::int64_t>& touchedSites) {
    // The newest reported version stays whatever its age: the next change is judged against it.
    Statement beyond(m_db, "SELECT id FROM versions WHERE site_id = ?1 AND id IS NOT "
                           "(SELECT max(id) FROM versions WHERE site_id = ?1 AND reported = 1) "
                           "AND id < (SELECT id FROM versions WHERE site_id = ?1 "
                           "ORDER BY id DESC LIMIT 1 OFFSET ?2 - 1)");
    if (!beyond.ok()) {
        return false;
    }
    std::vector<std::int64_t> sites = touchedSites;
    std::sort(sites.begin(), sites.end());
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
    std::vector<std::int64_t> old;
    for (const std::int64_t site : sites) {
        beyond.bind(1, site);
        beyond.bind(2, static_cast<std::int64_t>(std::max(m_limits.versionsPerSite, 1)));
        int rc = SQLITE_ROW;
        while ((rc = beyond.step()) == SQLITE_ROW) {
            old.push_back(beyond.integer(0));
        }
        beyond.reset();
        if (rc != SQLITE_DONE) {
            return false;
        }
    }
    return dropVersions(old);
}

bool HistoryStore::makeRoom(std::int64_t incoming) {
    const std::int64_t pageSize = pragma("PRAGMA page_size");
    // A few rounds at most: each drops the oldest versions that should free what is missing,
    // then looks at the file again.
    for (int round = 0; round < 8; ++round) {
        const std::int64_t used = usedBytes();
        if (used < 0 || pageSize <= 0) {
            return false;
        }
        const std::int64_t excess = used + incoming + walAllowance() - m_limits.maxBytes;
        if (excess <= 0) {
            return true;
        }
        // The oldest versions of sites that keep more than their last two go first, so every
        // site keeps its latest change while that fits; only then the oldest of the rest.
        Statement spare(m_db, "SELECT id, compressed_size FROM versions v WHERE EXISTS "
                              "(SELECT 1 FROM versions w WHERE w.site_id = v.site_id "
                              "AND w.id > v.id LIMIT 1 OFFSET 1) AND v.id IS NOT "
                              "(SELECT max(id) FROM versions r WHERE r.site_id = v.site_id "
                              "AND r.reported = 1) ORDER BY id");
        std::vector<std::int64_t> ids;
        std::int64_t freed = 0;
        int rc = SQLITE_ROW;
        while (freed < excess && (rc = spare.step()) == SQLITE_ROW) {
            ids.push_back(spare.integer(0));
            freed += spare.integer(1) + pageSize / 2;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return false;
        }
        if (freed < excess) {
            Statement oldest(m_db, "SELECT id, compressed_size FROM versions ORDER BY id");
            std::sort(ids.begin(), ids.end());
            const std::size_t spareCount = ids.size();
            rc = SQLITE_ROW;
            while (freed < excess && (rc = oldest.step()) == SQLITE_ROW) {
                const std::int64_t id = oldest.integer(0);
                if (std::binary_search(ids.begin(),
                                       ids.begin() + static_cast<std::ptrdiff_t>(spareCount), id)) {
                    continue;
                }
                ids.push_back(id);
                freed += oldest.integer(1) + pageSize / 2;
            }
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                return false;
            }
            if (ids.size() > spareCount && !m_toldCapTooSmall) {
                m_toldCapTooSmall = true;
                damaged("the page history's size limit is too small to keep the latest change of "
                        "every site: the oldest are dropped");
            }
        }
        if (ids.empty()) {
            return true; // nothing left to drop: the newest pages alone are larger than the cap
        }
        if (!dropVersions(ids)) {
            return false;
        }
    }
    return true;
}

std::int64_t HistoryStore::walAllowance() const {
    return std::min<std::int64_t>(8 * 1024 * 1024, m_limits.maxBytes / 16);
}

std::int64_t HistoryStore::pragma(const char* sql) {
    Statement q(m_db, sql);
    if (!q.ok() || q.step() != SQLITE_ROW) {
        fail("cannot read the page history");
        return -1;
    }
    return q.integer(0);
}

std::int64_t HistoryStore::usedBytes() {
    const std::int64_t pageSize = pragma("PRAGMA page_size");
    const std::int64_t pages = pragma("PRAGMA page_count");
    const std::int64_t free = pragma("PRAGMA freelist_count");
    if (pageSize < 0 || pages < 0 || free < 0) {
        return -1;
    }
    return (pages - free) * pageSize;
}

std::int64_t HistoryStore::compressedBytes() {
    Statement sum(m_db, "SELECT total(compressed_size) FROM versions");
    if (!sum.ok() || sum.step() != SQLITE_ROW) {
        fail("cannot read the page history");
        return -1;
    }
    return sum.integer(0);
}

std::optional<std::string> HistoryStore::latestDigest(std::string_view address) {
    Statement q(m_db, "SELECT v.digest FROM versions v JOIN sites s ON s.id = v.site_id "
                      "WHERE s.address = ?1 ORDER BY v.id DESC LIMIT 1");
    if (!q.ok()) {
        fail("cannot read the page history");
        return std::nullopt;
    }
    q.bind(1, address);
    const int rc = q.step();
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) {
            fail("cannot read the page history");
        }
        return std::nullopt;
    }
    return q.text(0);
}

std::optional<std::string> HistoryStore::comparedOf(std::string_view address,
                                                    std::string_view digest) {
    Statement q(m_db, "SELECT v.compared FROM versions v JOIN sites s ON s.id = v.site_id "
                      "WHERE s.address = ?1 AND upper(trim(v.digest)) = upper(trim(?2)) "
                      "ORDER BY v.id DESC LIMIT 1");
    if (!q.ok()) {
        fail("cannot read the page history");
        return std::nullopt;
    }
    q.bind(1, address);
    q.bind(2, digest);
    const int rc = q.step();
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) {
            fail("cannot read the page history");
        }
        return std::nullopt;
    }
    std::string compared = q.text(0);
    if (compared.empty()) {
        return std::nullopt;
    }
    return compared;
}

std::vector<Unlogged> HistoryStore::unlogged() {
    std::vector<Unlogged> found;
    Statement q(m_db, "SELECT s.address, v.digest FROM sites s JOIN versions v ON v.id = "
                      "(SELECT max(id) FROM versions WHERE site_id = s.id) "
                      "WHERE v.logged = 0 AND v.reported = 1 ORDER BY v.id");
    if (!q.ok()) {
        fail("cannot read the page history");
        return found;
    }
    int rc = SQLITE_ROW;
    while ((rc = q.step()) == SQLITE_ROW) {
        found.push_back({q.text(0), q.text(1)});
    }
    if (rc != SQLITE_DONE) {
        fail("cannot read the page history");
    }
    return found;
}

store::Result HistoryStore::markLogged(const std::vector<Unlogged>& changes) {
    if (changes.empty()) {
        return {};
    }
    Transaction transaction(*this);
    Statement mark(m_db, "UPDATE versions SET logged = 1 WHERE logged = 0 AND site_id = "
                         "(SELECT id FROM sites WHERE address = ?1) AND "
                         "upper(trim(digest)) = upper(trim(?2))");
    if (!transaction.begun() || !mark.ok()) {
        return failed("cannot write the page history");
    }
    for (const Unlogged& change : changes) {
        mark.bind(1, change.address);
        mark.bind(2, change.digest);
        const bool done = mark.step() == SQLITE_DONE;
        mark.reset();
        if (!done) {
            return failed("cannot write the page history");
        }
    }
    if (!transaction.commit()) {
        return failed("cannot write the page history");
    }
    return {};
}

std::unordered_map<std::string, KeptValidators> HistoryStore::latestValidators() {
    std::unordered_map<std::string, KeptValidators> kept;
    const std::string sql = std::string("SELECT s.address, v.digest, v.etag, v.last_modified, "
                                        "v.compared, ") +
                            (m_hasReported ? "v.reported, " : "1, ") +
                            (m_hasNoiseStreak ? "s.noise_streak " : "'' ") +
                            "FROM sites s JOIN versions v ON v.id = "
                            "(SELECT max(id) FROM versions WHERE site_id = s.id)";
    Statement q(m_db, sql.c_str());
    if (!q.ok()) {
        fail("cannot read the page history");
        return kept;
    }
    int rc = SQLITE_ROW;
    while ((rc = q.step()) == SQLITE_ROW) {
        kept.emplace(q.text(0), KeptValidators{q.text(1), q.text(2), q.text(3), q.text(4),
                                               q.integer(5) != 0, q.text(6)});
    }
    if (rc != SQLITE_DONE) {
        fail("cannot read the page history");
    }
    return kept;
}

std::vector<Version> HistoryStore::latestVersions(std::string_view address, int count) {
    const std::string sql = std::string("SELECT v.digest, v.fetched_at, v.size, p.body, ") +
                            (m_hasContentType ? "v.content_type, " : "'', ") +
                            (m_hasReported ? "v.reported, " : "1, ") +
                            "v.id FROM versions v JOIN sites s ON s.id = v.site_id "
                            "JOIN pages p ON p.version_id = v.id "
                            "WHERE s.address = ?1 ORDER BY v.id DESC LIMIT ?2";
    Statement q(m_db, sql.c_str());
    if (!q.ok()) {
        fail("cannot read the page history");
        return {};
    }
    q.bind(1, address);
    q.bind(2, static_cast<std::int64_t>(count));
    return readVersions(q, address);
}

std::optional<Version> HistoryStore::reportedVersion(std::string_view address,
                                                     std::int64_t before) {
    // The newest reported one; failing that (the history cut short), the oldest kept.
    const std::string sql =
        std::string("SELECT v.digest, v.fetched_at, v.size, p.body, ") +
        (m_hasContentType ? "v.content_type, " : "'', ") +
        (m_hasReported ? "v.reported, " : "1, ") +
        "v.id FROM versions v JOIN sites s ON s.id = v.site_id "
        "JOIN pages p ON p.version_id = v.id WHERE s.address = ?1 AND v.id < ?2 ORDER BY " +
        (m_hasReported ? "v.reported DESC, " : "") + "CASE WHEN " +
        (m_hasReported ? "v.reported" : "1") + " = 1 THEN -v.id ELSE v.id END LIMIT 1";
    Statement q(m_db, sql.c_str());
    if (!q.ok()) {
        fail("cannot read the page history");
        return std::nullopt;
    }
    q.bind(1, address);
    q.bind(2, before);
    std::vector<Version> versions = readVersions(q, address);
    if (versions.empty()) {
        return std::nullopt;
    }
    return std::move(versions.front());
}

namespace {
std::atomic<std::uint64_t> g_pagesRead{0};
} // namespace

std::uint64_t HistoryStore::pagesRead() {
    return g_pagesRead.load();
}

std::vector<Version> HistoryStore::readVersions(Statement& q, std::string_view address) {
    std::vector<Version> versions;
    int rc = SQLITE_ROW;
    while ((rc = q.step()) == SQLITE_ROW) {
        g_pagesRead.fetch_add(1, std::memory_order_relaxed);
        page::ExpandedPage page = page::expandPage(q.text(3), q.integer(2));
        if (!page.page) {
            // A damaged page ends the walk: what follows would no longer be the previous version.
            damaged("the page of " + std::string(address) + " kept on " + keptTime(q.integer(1)) +
                    " is damaged: " + page.problem);
            return versions;
        }
        versions.push_back(Version{q.text(0), fromMillis(q.integer(1)), std::move(*page.page),
                                   q.text(4), q.integer(5) != 0, q.integer(6)});
    }
    if (rc != SQLITE_DONE) {
        fail("cannot read the page history");
    }
    return versions;
}

std::optional<SiteState> HistoryStore::siteState(std::string_view address) {
    // A file only read, from before the status was kept, has no status column: 0 is read then.
    Statement withStatus(m_db, "SELECT outcome, reason, checked_at, succeeded_at, http_status "
                               "FROM sites WHERE address = ?1");
    Statement without(withStatus.ok() ? nullptr : m_db,
                      "SELECT outcome, reason, checked_at, succeeded_at, 0 FROM sites "
                      "WHERE address = ?1");
    Statement& q = withStatus.ok() ? withStatus : without;
    if (!q.ok()) {
        fail("cannot read the page history");
        return std::nullopt;
    }
    q.bind(1, address);
    const int rc = q.step();
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) {
            fail("cannot read the page history");
        }
        return std::nullopt;
    }
    SiteState state;
    state.outcome = static_cast<FetchOutcome>(q.integer(0));
    state.reason = q.text(1);
    state.checkedAt = fromMillis(q.integer(2));
    state.httpStatus = static_cast<long>(q.integer(4));
    if (!q.isNull(3)) {
        state.lastSuccess = fromMillis(q.integer(3));
    }
    return state;
}

std::optional<Clock::time_point> HistoryStore::lastChangedAt(std::string_view address) {
    // The newest version is the last one added, whatever its time says: a clock set back (or
    // forward, then corrected) leaves versions whose times are not in the order they came in.
    Statement q(m_db, "SELECT (SELECT fetched_at FROM versions WHERE id = newest), total FROM "
                      "(SELECT max(v.id) AS newest, count(*) AS total FROM versions v "
                      "JOIN sites s ON s.id = v.site_id WHERE s.address = ?1)");
    if (!q.ok()) {
        fail("cannot read the page history");
        return std::nullopt;
    }
    q.bind(1, address);
    if (q.step() != SQLITE_ROW) {
        fail("cannot read the page history");
        return std::nullopt;
    }
    if (q.integer(1) < 2) {
        return std::nullopt;
    }
    return fromMillis(q.integer(0));
}

int HistoryStore::versionCount(std::string_view address) {
    Statement q(m_db, "SELECT count(*) FROM versions v JOIN sites s ON s.id = v.site_id "
                      "WHERE s.address = ?1");
    if (!q.ok()) {
        fail("cannot read the page history");
        return 0;
    }
    q.bind(1, address);
    if (q.step() != SQLITE_ROW) {
        fail("cannot read the page history");
        return 0;
    }
    return static_cast<int>(q.integer(0));
}

std::string_view outcomeText(FetchOutcome outcome) {
    switch (outcome) {
    case FetchOutcome::Fetched:
        return "fetched";
    case FetchOutcome::CouldNotFetch:
        return "could not fetch";
    case FetchOutcome::CutOff:
        return "cut off";
    case FetchOutcome::TooLarge:
        return "too large";
    case FetchOutcome::NotModified:
        return "not modified";
    }
    return "unknown";
}

} // namespace korvane::history
