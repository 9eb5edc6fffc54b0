#pragma once

#include "store/atomic_file.h"
#include "store/failure.h"
#include "store/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane::store {

// An INI profile file: "[section]" lines followed by "key=value" lines.
//
// Section and key names match without regard to case, a missing file, section or key reads as
// the empty text, and every line that is not touched by a write is kept as it was. A UTF-8
// byte-order mark before the first line is skipped on reading and kept on rewriting. The parsed
// file is cached until it changes on disk, so reading every key of a large file costs one parse;
// every read looks at the disk (one stat), so a change made by any process or program is seen by
// the next read after it.
// Every write rewrites the file atomically: a crash or a full disk leaves the old file or the new
// one, never a mix. Writers in several processes take turns on a lock file beside the file (its
// name with ".lock" added) from their look at the disk until their rename is done, so none of
// them puts back text that another replaced; a program that writes without the lock (a text
// editor) is caught by a last look just before the rename. A write that cannot get the lock
// within FileLock::kPatience fails.
class ProfileFile {
public:
    // Values come back whole up to this many characters; longer ones are cut.
    static constexpr std::size_t kMaxValueLength = 4999;

    using Entry = std::pair<std::string, std::string>;

    explicit ProfileFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    std::string read(std::string_view section, std::string_view key) const;
    // The values of many keys of one section, all from one look at the disk: one version of the
    // file, and one stat instead of one per key.
    std::vector<std::string> read(std::string_view section,
                                  const std::vector<std::string>& keys) const;

    // Sets one key, creating the file and the section when missing; a new key goes after the
    // existing keys of its section. Fails, leaving the file as it was, when the file could not
    // be read or rewritten, or when a name or the value holds a line break (it would turn into
    // lines of its own).
    Result write(std::string_view section, std::string_view key, std::string_view value);

    // Sets many keys of one section with a single rewrite, as one write after the other would:
    // the last value given for a key wins, and a new key keeps the spelling it was first given.
    Result writeBatch(std::string_view section, const std::vector<Entry>& entries);
    // The same with entries chosen at the moment of writing: entriesNow runs under the lock, with
    // the file as it is then (it may read through this object), and may give none.
    Result writeBatch(std::string_view section,
                      const std::function<std::vector<Entry>()>& entriesNow);

    // Replaces the whole file with one section holding these keys, in one atomic rewrite: the
    // result of deleting the file and writing the keys anew, without a moment in which the file
    // is missing.
    Result replaceWith(std::string_view section, const std::vector<Entry>& entries);
    // The same with entries made at the moment of writing, under the lock, from the file as it is
    // then (entriesNow may read through this object). A file that cannot be read is not replaced.
    Result replaceWith(std::string_view section,
                       const std::function<std::vector<Entry>()>& entriesNow);

    // Every key of a section, in the order of the file, each with the value a read gives; a key
    // that a file holds twice, or that sections of the same name hold, comes once, with the value
    // of its first line.
    std::vector<Entry> readSection(std::string_view section) const;
    // Every key line of every section of that name, in the order of the file, a key held twice
    // included each time: what a file edited by hand holds, for a reader that merges it.
    std::vector<Entry> readSectionLines(std::string_view section) const;
    // How many "[section]" lines of that name the file holds.
    std::size_t sectionCount(std::string_view section) const;

    // Replaces the keys of a section with the entries that entriesNow gives, in one atomic
    // rewrite: entriesNow runs under the lock, with the file as it is then (it may read through
    // this object), and gives nothing to leave the file alone. The section keeps its place and
    // its lines that are not keys (blank lines, notes); no entries remove its keys and its
    // "[section]" line. A missing section is added at the end of the file.
    Result replaceSection(std::string_view section,
                          const std::function<std::optional<std::vector<Entry>>()>& entriesNow);
    // The same for several sections (each named once) in one atomic rewrite: entriesNow gives,
    // in the order of sections, each one's new keys, or none to leave that section alone. Many
    // sections changed at once cost one rewrite of the file, not one each.
    using SectionEntries = std::vector<std::optional<std::vector<Entry>>>;
    Result replaceSections(const std::vector<std::string>& sections,
                           const std::function<SectionEntries()>& entriesNow);

    // Deletes the file. A missing file is no error.
    Result remove();

    std::filesystem::path lockPath() const;

    // Why the file exists yet cannot be read ("Permission denied", "Is a directory", "it is a
    // named pipe, not a file"), from a fresh look at the disk; empty when it can be read or is
    // missing. Such a file reads as empty, so a caller that must not take it for an empty file
    // asks here.
    std::string readProblem() const;
    // Whether the file holds a "[section]" line of that name.
    bool hasSection(std::string_view section) const;
    // Whether the file holds anything but blanks and empty lines.
    bool holdsText() const;

private:
    // The new text of the file and whether only values changed in it (sections, keys and line
    // numbers stand).
    struct Rewrite {
        std::string content;
        bool sameLines = false;
    };

    Result replaceWith(std::string_view section,
                       const std::function<std::vector<Entry>()>& entriesNow, bool fromFile);
    // Every rewrite: under the lock, from the file as it is on disk now, tried again when another
    // program replaces the file meanwhile. plan makes the new text from the cache, or leaves next
    // empty to leave the file alone; needsContent refuses a file that exists but cannot be read.
    Result rewrite(std::string_view section, bool needsContent,
                   const std::function<Result(std::optional<Rewrite>&)>& plan);
    static Result refuseLineBreaks(const std::vector<Entry>& entries);
    static void appendKeys(std::string& content, const std::vector<Entry>& entries);
    static void appendSection(std::string& content, std::string_view section,
                              const std::vector<Entry>& entries);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // A line of m_content, without its line end.
    struct Line {
        std::size_t begin = 0;
        std::size_t length = 0;
    };
    struct Section {
        std::string name;           // lower-case
        std::size_t header = 0;     // line of "[name]"
        std::size_t lastKey = npos; // line of its last "key=value", npos when it has none
    };
    struct Stamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::int64_t mtime = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };

    // Brings the cache up to date with the file.
    void refresh() const;
    void parse() const;
    void splitLines() const;
    std::string_view lineText(std::size_t line) const;
    bool hasByteOrderMark() const;
    Stamp stampOnDisk() const;
    // The new text of the file for writeBatch, from the cache.
    Rewrite batchContent(std::string_view section, const std::vector<Entry>& entries) const;
    // Replaces the file with content unless it changed on disk since the cache was filled
    // (ChangedElsewhere then).
    Result commit(std::string content, bool sameLines) const;

    std::filesystem::path m_path;
    mutable bool m_loaded = false;
    mutable bool m_unreadable = false; // the file exists but could not be read
    mutable std::string m_readFailure; // why, when it could not
    mutable Stamp m_stamp;
    // The file the cache came from, kept open: while it is, its inode number cannot be given to
    // another file, so a file with the same stamp is this very file.
    mutable UniqueFd m_held;
    mutable std::string m_content; // the file as last read or written
    mutable std::vector<Line> m_lines;
    mutable std::vector<Section> m_sections;
    // Lower-case section name, NUL, lower-case key -> line of its first occurrence in the file.
    mutable std::unordered_map<std::string, std::size_t> m_index;
    // The key lines of the sections of a name; onlyFirst keeps just the
    // line a read takes each key's value from.
    std::vector<Entry> sectionEntries(std::string_view section, bool onlyFirst) const;
    // Lower-case section name -> its sections, built by the first readSection after a parse.
    mutable std::unordered_map<std::string, std::vector<std::size_t>> m_sectionIndex;
    mutable bool m_sectionIndexBuilt = false;
};

} // namespace korvane::store
