#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane::store {

// An INI profile file: "[section]" lines followed by "key=value" lines.
//
// Section and key names match without regard to case, a missing file, section or key reads as
// the empty text, and every line that is not touched by a write is kept as it was. The parsed
// file is cached until it changes on disk, so reading every key of a large file costs one parse.
// Every write rewrites the file atomically: a crash or a full disk leaves the old file or the new
// one, never a mix.
class ProfileFile {
public:
    // Values come back whole up to this many characters; longer ones are cut.
    static constexpr std::size_t kMaxValueLength = 4999;

    using Entry = std::pair<std::string, std::string>;

    explicit ProfileFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    std::string read(std::string_view section, std::string_view key) const;

    // Sets one key, creating the file and the section when missing; a new key goes after the
    // existing keys of its section. Returns false, leaving the file as it was, when the file
    // could not be rewritten.
    bool write(std::string_view section, std::string_view key, std::string_view value);

    // Sets many keys of one section with a single rewrite.
    bool writeBatch(std::string_view section, const std::vector<Entry>& entries);

    // Replaces the whole file with one section holding these keys, in one atomic rewrite: the
    // result of deleting the file and writing the keys anew, without a moment in which the file
    // is missing.
    bool replaceWith(std::string_view section, const std::vector<Entry>& entries);

    // Deletes the file. A missing file is no error.
    bool remove();

private:
    struct Line {
        std::string text;     // the line as it stands in the file, without its line end
        std::string key;      // lower-case key of a "key=value" line, empty for other lines
        std::size_t section;  // index into m_sections of the section the line belongs to
    };
    struct Section {
        std::string name;  // lower-case
    };
    struct Stamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::int64_t mtime = 0;
        std::uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };

    static std::string indexKey(std::string_view section, std::string_view key);
    void refresh() const;
    void parse(std::string_view content) const;
    Stamp stampOnDisk() const;
    bool commit(std::vector<Line> lines) const;

    std::filesystem::path m_path;
    mutable bool m_loaded = false;
    mutable Stamp m_stamp;
    mutable std::vector<Line> m_lines;
    mutable std::vector<Section> m_sections;
    mutable std::unordered_map<std::string, std::size_t> m_index; // section and key -> line

};

} // namespace korvane::store
