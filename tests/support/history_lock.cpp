#include "history_lock.h"

#include <sqlite3.h>

namespace korvane::test {

HistoryLock::HistoryLock(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
        return;
    }
    // A write under the exclusive locking mode keeps the file locked against readers until the
    // connection lets go, even in WAL mode.
    m_held = sqlite3_exec(m_db,
                          "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                          "UPDATE sites SET reason = reason;",
                          nullptr, nullptr, nullptr) == SQLITE_OK;
}

HistoryLock::~HistoryLock() {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
}

} // namespace korvane::test
