#pragma once

#include <filesystem>

struct sqlite3;

namespace korvane::test {

// Another program's connection to a page history that holds the whole file, for reading as well
// as for writing (exclusive locking mode, an open exclusive transaction), for as long as it lives.
class HistoryLock {
public:
    // The file must exist and hold the history's tables.
    explicit HistoryLock(const std::filesystem::path& file);
    ~HistoryLock();
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

    bool held() const { return m_held; }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

} // namespace korvane::test
