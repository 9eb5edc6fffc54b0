/*
 * Keeps an INI-style file in memory and writes it back whole. The cached text is split into lines,
 * with an index from each trimmed, lower-cased section and key to the first line that sets it; a
 * stamp of size, nanosecond change time, device and inode tells refresh when to read it again.
 * Each reader calls refresh first. Each writer goes through rewrite, which holds the sibling lock
 * file, refreshes, lets a plan build the new text from the cache, and has commit replace the file
 * atomically only if its stamp is unchanged, starting over up to kWriteTries times when it is not.
 */
#include "profile_file.h"

#include "store/file_lock.h"
#include "store/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::store {

namespace {

// Slot 0 of m_sections stands for the lines above the first header; parse indexes no key there, so
// such keys cannot be read or replaced.
constexpr std::size_t kNoSection = 0; // lines before the first "[section]" line

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A write whose file another program keeps replacing between our look and our rename gives up
// after this many tries rather than loop.
constexpr int kWriteTries = 3;

// The index key of a key in a section: both names trimmed and in lower case, NUL between them.
std::string indexKey(std::string_view section, std::string_view key) {
    // For example section " Sites " and key "Count" give "sites", NUL, "count", so lookups ignore
    // case and surrounding blanks.
    section = trimBlanks(section);
    key = trimBlanks(key);
    std::string joined;
    joined.reserve(section.size() + 1 + key.size());
    for (char c : section) {
        joined.push_back(asciiLower(c));
    }
    joined.push_back('\0');
    for (char c : key) {
        joined.push_back(asciiLower(c));
    }
    return joined;
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

// "[name]" gives name; any other line gives nothing.
bool sectionName(std::string_view line, std::string_view& name) {
    // For example "  [ Sites ] ; note" gives "Sites": text after the first "]" is ignored. A line
    // with "[" but no "]" is no header, and it counts as a key line if it holds "=".
    line = trimBlanks(line);
    if (line.size() < 2 || line.front() != '[') {
        return false;
    }
    const auto close = line.find(']');
    if (close == std::string_view::npos) {
        return false;
    }
    name = trimBlanks(line.substr(1, close - 1));
    return true;
}

// The value goes in as given; callers trim the key where they need it to.
std::string keyLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append("=").append(value);
    return line;
}

} // namespace

ProfileFile::ProfileFile(std::filesystem::path path) : m_path(std::move(path)) {}

namespace {

// The change time in nanoseconds, e.g. 5 s and 7 ns give 5000000007. Device and inode make a file
// swapped in by a rename look different even if its size and time match.
template <typename Stamp> Stamp stampOf(const struct stat& info) {
    return {true, static_cast<std::uintmax_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

enum class ReadResult { Ok, Missing, Failed };

// Why a path that is no regular file cannot be read as one.
std::string notARegularFile(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
        return std::strerror(EISDIR);
    }
    if (S_ISFIFO(info.st_mode)) {
        return "it is a named pipe, not a file";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "it is a socket, not a file";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "it is a device, not a file";
    }
    return "it is not a regular file";
}

// Reads the whole file into content and stats the very file that was read, which stays open in
// held. why says what kept a file that exists from being read.
ReadResult readWhole(const std::filesystem::path& path, std::string& content, struct stat& info,
                     UniqueFd& held, std::string& why) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that may never come; a
    // device could be read for ever. Only a regular file is read.
    held.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    const int fd = held.get();
    // Only a missing file counts as Missing; any other open error is a failure of a file that
    // exists.
    if (fd < 0) {
        const int error = errno;
        why = std::strerror(error);
        return error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = notARegularFile(info);
        held.reset();
        return ReadResult::Failed;
    }
    if (ok) {
        // Sized from fstat for one read in the usual case; the loop below still reads to end of
        // file.
        content.resize(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (true) {
            if (filled == content.size()) {
                // For example a file that fstat saw as empty gets a 4096-byte buffer; one of 10000
                // bytes that grew gets room for 10000 + 4096 + 5000.
                content.resize(filled + 4096 + filled / 2); // the file grew while being read
            }
            const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                // A read of 0 bytes is the end of the file; content is then cut back to what was
                // read.
                ok = got == 0;
                if (!ok) {
                    why = std::strerror(errno);
                }
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        content.resize(filled);
    }
    if (!ok) {
        held.reset();
    }
    return ok ? ReadResult::Ok : ReadResult::Failed;
}

} // namespace

// stat follows the path as it stands now; a missing or unreachable file gives a Stamp whose exists
// is false.
ProfileFile::Stamp ProfileFile::stampOnDisk() const {
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0) {
        return {};
    }
    return stampOf<Stamp>(info);
}

// The same "<name>.lock" beside the file that removeLeftoverTemporaries locks, so both exclude
// each other.
std::filesystem::path ProfileFile::lockPath() const {
    return std::filesystem::path(m_path.string() + ".lock");
}

void ProfileFile::refresh() const {
    const Stamp now = stampOnDisk();
    // An unchanged stamp keeps the cache; an unreadable file is tried again on every call.
    if (m_loaded && !m_unreadable && now == m_stamp) {
        return;
    }
    m_content.clear();
    m_unreadable = false;
    m_readFailure.clear();
    m_stamp = {};
    m_held.reset();
    if (now.exists) {
        struct stat info {};
        switch (readWhole(m_path, m_content, info, m_held, m_readFailure)) {
        case ReadResult::Ok:
            m_stamp = stampOf<Stamp>(info);
            break;
        // The file vanished between the stat and the open; it is read as empty, with no failure to
        // report.
        case ReadResult::Missing:
            m_readFailure.clear();
            break;
        case ReadResult::Failed:
            // Reads give "" and writes are refused: rewriting the file from an empty parse would
            // lose what it holds. Replacing it whole is still possible, against this stamp.
            m_content.clear();
            m_unreadable = true;
            // The stamp of the file as seen, so that a replaceWith that does not need the content
            // can still check in commit that nothing replaced it meanwhile.
            m_stamp = now;
            break;
        }
    }
    parse();
    m_loaded = true;
}

std::string ProfileFile::readProblem() const {
    refresh();
    return m_unreadable ? m_readFailure : std::string();
}

bool ProfileFile::hasSection(std::string_view section) const {
    refresh();
    const std::string wanted = asciiLowered(trimBlanks(section));
    // Slot 0, the lines above any header, is no section and is skipped.
    return std::any_of(m_sections.begin() + 1, m_sections.end(),
                       [&wanted](const Section& found) { return found.name == wanted; });
}

bool ProfileFile::holdsText() const {
    refresh();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (!trimBlanks(lineText(i)).empty()) {
            return true;
        }
    }
    return false;
}

// Offsets into m_content: they are valid only for the text they were split from, which is why
// every change to m_content is followed by splitLines or parse.
std::string_view ProfileFile::lineText(std::size_t line) const {
    return std::string_view(m_content).substr(m_lines[line].begin, m_lines[line].length);
}

bool ProfileFile::hasByteOrderMark() const {
    return std::string_view(m_content).substr(0, kByteOrderMark.size()) == kByteOrderMark;
}

// For example "a\r\nb" gives the lines at 0 and 3, each one byte long; a final "\n" adds no empty
// line, since the loop stops when begin reaches the size.
void ProfileFile::splitLines() const {
    m_lines.clear();
    const char* const data = m_content.data();
    const std::size_t size = m_content.size();
    // Some editors put a byte-order mark before the first line; it is no part of that line.
    std::size_t begin = hasByteOrderMark() ? kByteOrderMark.size() : 0;
    while (begin < size) {
        const auto* newline =
            static_cast<const char*>(std::memchr(data + begin, '\n', size - begin));
        const std::size_t end =
            newline != nullptr ? static_cast<std::size_t>(newline - data) : size;
        std::size_t length = end - begin;
        // A "\r" right before the "\n", or as the file's last byte, is no part of the line.
        if (length > 0 && data[end - 1] == '\r') {
            --length;
        }
        m_lines.push_back(Line{begin, length});
        begin = end + 1;
    }
}

void ProfileFile::parse() const {
    splitLines();
    m_index.clear();
    m_index.reserve(m_lines.size());
    // Only slot 0 is left; headers found below are added after it in file order.
    m_sections.assign(1, Section{});
    // The section-name map belongs to the old sections; sectionEntries rebuilds it when next
    // needed.
    m_sectionIndexBuilt = false;
    std::size_t current = kNoSection;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::string_view line = lineText(i);
        std::string_view name;
        // A header is tested first, so "[a=b]" opens a section rather than setting a key.
        if (sectionName(line, name)) {
            m_sections.push_back(Section{asciiLowered(name), i, npos});
            current = m_sections.size() - 1;
        } else if (const auto eq = line.find('=');
                   eq != std::string_view::npos && current != kNoSection) {
            // The first occurrence of a section and key holds the value, as for a reader going
            // down the file.
            m_index.try_emplace(indexKey(m_sections[current].name, line.substr(0, eq)), i);
            m_sections[current].lastKey = i;
        }
    }
}

std::string ProfileFile::read(std::string_view section, std::string_view key) const {
    refresh();
    const auto found = m_index.find(indexKey(section, key));
    if (found == m_index.end()) {
        return {};
    }
    const std::string_view text = lineText(found->second);
    // The index holds only lines with "=", so find always succeeds here. A missing key and an
    // empty value both give "".
    const std::string_view value = trimBlanks(text.substr(text.find('=') + 1));
    return std::string(value.substr(0, kMaxValueLength));
}

// One refresh serves all the keys, so every value comes from the same text.
std::vector<std::string> ProfileFile::read(std::string_view section,
                                           const std::vector<std::string>& keys) const {
    refresh();
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (const std::string& key : keys) {
        const auto found = m_index.find(indexKey(section, key));
        if (found == m_index.end()) {
            values.emplace_back();
            continue;
        }
        const std::string_view text = lineText(found->second);
        const std::string_view value = trimBlanks(text.substr(text.find('=') + 1));
        values.emplace_back(value.substr(0, kMaxValueLength));
    }
    return values;
}

Result ProfileFile::write(std::string_view section, std::string_view key, std::string_view value) {
    return writeBatch(section, {Entry{std::string(key), std::string(value)}});
}

// The list is wrapped in a function that gives it back unchanged on every try.
Result ProfileFile::writeBatch(std::string_view section, const std::vector<Entry>& entries) {
    return writeBatch(section, [&entries] { return entries; });
}

Result ProfileFile::writeBatch(std::string_view section,
                               const std::function<std::vector<Entry>()>& entriesNow) {
    // A write rewrites the whole file from the cache: it must start from what is on disk now.
    return rewrite(section, true, [&](std::optional<Rewrite>& next) -> Result {
        // Asked inside the lock, and again on each try after a refresh, so entries worked out from
        // the file see what it holds now.
        const std::vector<Entry> entries = entriesNow();
        if (Result fit = refuseLineBreaks(entries); !fit) {
            return fit;
        }
        // No entries means nothing to write, and the call succeeds without touching the file.
        if (!entries.empty()) {
            next = batchContent(section, entries);
        }
        return {};
    });
}

Result ProfileFile::rewrite(std::string_view section, bool needsContent,
                            const std::function<Result(std::optional<Rewrite>&)>& plan) {
    // Checked before the lock is taken: a line break would make the header two lines.
    if (hasLineBreak(section)) {
        return Failure{Reason::Other, "a name holds a line break"};
    }
    // The lock stays held through every try, so writers of this program wait for each other and
    // only programs that skip the lock can make a try fail.
    const FileLock lock(lockPath());
    if (!lock.held()) {
        return lock.whyNotHeld();
    }
    for (int attempt = 0; attempt < kWriteTries; ++attempt) {
        refresh();
        if (needsContent && m_unreadable) {
            // A new text made from an empty read would throw away what the file holds.
            return Failure{Reason::Other, "the file cannot be read"};
        }
        std::optional<Rewrite> next;
        if (Result planned = plan(next); !planned) {
            return planned.failure();
        }
        // A plan may decide that nothing needs writing; that counts as done.
        if (!next) {
            return {};
        }
        Result done = commit(std::move(next->content), next->sameLines);
        if (done) {
            return done;
        }
        // Only a file changed between the refresh and the rename is worth another try; a full disk
        // or a denied write would fail the same way again.
        if (done.failure().reason != Reason::ChangedElsewhere) {
            return done.failure();
        }
    }
    return Failure{Reason::ChangedElsewhere, "another program keeps changing the file"};
}

// A break inside a key or value would add lines of its own and change the sections and keys the
// file holds.
Result ProfileFile::refuseLineBreaks(const std::vector<Entry>& entries) {
    for (const auto& [key, value] : entries) {
        if (hasLineBreak(key) || hasLineBreak(value)) {
            return Failure{Reason::Other, "a name or value holds a line break"};
        }
    }
    return {};
}

// The key is trimmed and the value kept as given; each line ends in CR LF, as every line the
// writers here produce does.
void ProfileFile::appendKeys(std::string& content, const std::vector<Entry>& entries) {
    for (const auto& [key, value] : entries) {
        content.append(keyLine(trimBlanks(key), value)).append("\r\n");
    }
}

void ProfileFile::appendSection(std::string& content, std::string_view section,
                                const std::vector<Entry>& entries) {
    content.append("[").append(trimBlanks(section)).append("]\r\n");
    appendKeys(content, entries);
}

ProfileFile::Rewrite ProfileFile::batchContent(std::string_view section,
                                               const std::vector<Entry>& entries) const {
    const std::string wantedSection = asciiLowered(trimBlanks(section));

    // New keys go to the first section of that name.
    std::size_t target = kNoSection;
    for (std::size_t i = 1; i < m_sections.size(); ++i) {
        if (m_sections[i].name == wantedSection) {
            target = i;
            break;
        }
    }

    std::vector<std::pair<std::size_t, std::string>> replaced; // line, its new text
    std::vector<std::string> added;                            // new lines, in order
    std::unordered_map<std::string, std::size_t> addedAt;      // index key -> position in added
    std::size_t extra = 0;
    for (const auto& [key, value] : entries) {
        std::string id = indexKey(wantedSection, key);
        // The index holds the first line that sets the key in any section of that name, so it is
        // that line that is replaced, as read would take it.
        if (const auto found = m_index.find(id); found != m_index.end()) {
            // The key keeps the spelling it has in the file.
            const std::string_view text = lineText(found->second);
            replaced.emplace_back(found->second, keyLine(text.substr(0, text.find('=')), value));
            extra += replaced.back().second.size();
        } else if (const auto again = addedAt.find(id); again != addedAt.end()) {
            std::string& line = added[again->second];
            line = keyLine(std::string_view(line).substr(0, line.find('=')), value);
            extra += line.size();
        } else {
            addedAt.emplace(std::move(id), added.size());
            added.push_back(keyLine(trimBlanks(key), value));
            // The 2 counts the CR LF after the new line.
            extra += added.back().size() + 2;
        }
    }
    // In line order, the last value given for a line winning.
    std::stable_sort(replaced.begin(), replaced.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // npos when nothing is new or the section is not there yet; otherwise new keys follow the
    // section's last key line, or its header when it has none.
    const std::size_t insertAfter =
        added.empty() || target == kNoSection
            ? npos
            : (m_sections[target].lastKey != npos ? m_sections[target].lastKey
                                                  : m_sections[target].header);
    std::string content;
    content.reserve(m_content.size() + m_lines.size() + extra + section.size() + 4);
    if (hasByteOrderMark()) {
        content.append(kByteOrderMark);
    }
    auto next = replaced.begin();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (next != replaced.end() && next->first == i) {
            // Several entries for one line: the sort kept their order, so the last one is written.
            while (next + 1 != replaced.end() && (next + 1)->first == i) {
                ++next;
            }
            content.append(next->second);
            ++next;
        } else {
            content.append(lineText(i));
        }
        // Every line ends in CR LF, whatever ending it had on disk.
        content.append("\r\n");
        if (i == insertAfter) {
            for (const std::string& line : added) {
                content.append(line).append("\r\n");
            }
        }
    }
    // No blank line is put before this new section, unlike in replaceSections.
    if (!added.empty() && target == kNoSection) {
        // A new section goes at the end of the file.
        content.append("[").append(trimBlanks(section)).append("]\r\n");
        for (const std::string& line : added) {
            content.append(line).append("\r\n");
        }
    }
    // Only when no line was added do sections, keys and line numbers stay as they were; commit
    // then only recomputes the offsets.
    const bool sameLines = added.empty();
    return {std::move(content), sameLines};
}

Result ProfileFile::commit(std::string content, bool sameLines) const {
    UniqueFd written;
    // Writers of this program hold the lock; a text editor does not, so the file is looked at
    // once more just before it is replaced.
    Result outcome =
        writeFileAtomically(m_path, content, &written, [this] { return stampOnDisk() == m_stamp; });
    if (!outcome) {
        return outcome; // the file and the cache are as they were
    }
    m_content = std::move(content);
    if (sameLines) {
        // Only values changed: sections, keys and line numbers stand, only the offsets moved.
        splitLines();
    } else {
        parse();
    }
    // The stamp of the file written, not of whatever the path names by now.
    struct stat info {};
    // Taken from the written descriptor, so a file that another program renamed over the path
    // after ours cannot pass as ours at the next refresh.
    m_stamp = ::fstat(written.get(), &info) == 0 ? stampOf<Stamp>(info) : Stamp{};
    m_held = std::move(written);
    m_loaded = true;
    m_unreadable = false;
    return outcome;
}

// The entries do not come from the file, so the file need not be readable: an unreadable one can
// still be replaced.
Result ProfileFile::replaceWith(std::string_view section, const std::vector<Entry>& entries) {
    return replaceWith(
        section, [&entries] { return entries; }, false);
}

// Entries worked out from the file need it readable, or they would be built from an empty read.
Result ProfileFile::replaceWith(std::string_view section,
                                const std::function<std::vector<Entry>()>& entriesNow) {
    return replaceWith(section, entriesNow, true);
}

Result ProfileFile::replaceWith(std::string_view section,
                                const std::function<std::vector<Entry>()>& entriesNow,
                                bool fromFile) {
    // The file is read even when the entries do not come from it, for its byte-order mark.
    return rewrite(section, fromFile, [&](std::optional<Rewrite>& next) -> Result {
        const std::vector<Entry> entries = entriesNow();
        if (Result fit = refuseLineBreaks(entries); !fit) {
            return fit;
        }
        // 4 is "[", "]" and CR LF; each key line adds "=" and CR LF.
        std::size_t size = section.size() + 4 + kByteOrderMark.size();
        for (const auto& [key, value] : entries) {
            size += key.size() + value.size() + 3;
        }
        // Always written: with no entries the file becomes the header line alone.
        next.emplace();
        next->content.reserve(size);
        if (hasByteOrderMark()) {
            next->content.append(kByteOrderMark);
        }
        appendSection(next->content, section, entries);
        return {};
    });
}

// No stamp check: the file goes whatever it holds. A file that is already missing gives no error
// and counts as removed.
Result ProfileFile::remove() {
    const FileLock lock(lockPath());
    if (!lock.held()) {
        return lock.whyNotHeld();
    }
    std::error_code error;
    std::filesystem::remove(m_path, error);
    // The next read goes back to the disk instead of the removed file's text.
    m_loaded = false;
    m_held.reset();
    if (error) {
        return failureOfErrno(error.value());
    }
    return {};
}

} // namespace korvane::store

namespace korvane::store {

// Only the lines read would take values from: a key set twice gives its first value once.
std::vector<ProfileFile::Entry> ProfileFile::readSection(std::string_view section) const {
    return sectionEntries(section, true);
}

// Every key line of every section of that name, in file order, duplicates included.
std::vector<ProfileFile::Entry> ProfileFile::readSectionLines(std::string_view section) const {
    return sectionEntries(section, false);
}

// How many "[section]" headers bear the name; a section split in parts counts once for each part.
std::size_t ProfileFile::sectionCount(std::string_view section) const {
    refresh();
    const std::string wanted = asciiLowered(trimBlanks(section));
    return static_cast<std::size_t>(
        std::count_if(m_sections.begin() + 1, m_sections.end(),
                      [&wanted](const Section& found) { return found.name == wanted; }));
}

std::vector<ProfileFile::Entry> ProfileFile::sectionEntries(std::string_view section,
                                                            bool onlyFirst) const {
    refresh();
    const std::string wanted = asciiLowered(trimBlanks(section));
    // A map from name to its places in m_sections, built once per parse and kept by a commit that
    // changes only values.
    if (!m_sectionIndexBuilt) {
        m_sectionIndex.clear();
        for (std::size_t s = 1; s < m_sections.size(); ++s) {
            m_sectionIndex[m_sections[s].name].push_back(s);
        }
        m_sectionIndexBuilt = true;
    }
    std::vector<Entry> entries;
    const auto sections = m_sectionIndex.find(wanted);
    if (sections == m_sectionIndex.end()) {
        return entries;
    }
    for (const std::size_t s : sections->second) {
        // A section runs to the next header, whatever its name, or to the end of the file.
        const std::size_t end =
            s + 1 < m_sections.size() ? m_sections[s + 1].header : m_lines.size();
        for (std::size_t i = m_sections[s].header + 1; i < end; ++i) {
            const std::string_view text = lineText(i);
            const auto eq = text.find('=');
            if (eq == std::string_view::npos) {
                continue;
            }
            if (onlyFirst) {
                // Only the line a read would take the value from.
                const auto first = m_index.find(indexKey(wanted, text.substr(0, eq)));
                if (first == m_index.end() || first->second != i) {
                    continue;
                }
            }
            const std::string_view value = trimBlanks(text.substr(eq + 1));
            entries.emplace_back(std::string(trimBlanks(text.substr(0, eq))),
                                 std::string(value.substr(0, kMaxValueLength)));
        }
    }
    return entries;
}

Result
ProfileFile::replaceSection(std::string_view section,
                            const std::function<std::optional<std::vector<Entry>>()>& entriesNow) {
    // The single list becomes a one-element list; nothing given leaves the file as it is.
    return replaceSections({std::string(section)}, [&] {
        return std::vector<std::optional<std::vector<Entry>>>{entriesNow()};
    });
}

Result ProfileFile::replaceSections(const std::vector<std::string>& sections,
                                    const std::function<SectionEntries()>& entriesNow) {
    for (const std::string& section : sections) {
        if (hasLineBreak(section)) {
            return Failure{Reason::Other, "a name holds a line break"};
        }
    }
    // A name given twice maps to its first place.
    std::unordered_map<std::string, std::size_t> wanted; // lower-case name -> index in sections
    for (std::size_t i = 0; i < sections.size(); ++i) {
        wanted.emplace(asciiLowered(trimBlanks(sections[i])), i);
    }
    // No section is named here: each section was checked for line breaks above.
    return rewrite({}, true, [&](std::optional<Rewrite>& next) -> Result {
        const SectionEntries entries = entriesNow();
        // Entries out of step with the names, or none at all, write nothing and succeed.
        if (entries.size() != sections.size() ||
            std::none_of(entries.begin(), entries.end(),
                         [](const auto& some) { return some.has_value(); })) {
            return {};
        }
        for (const auto& some : entries) {
            if (some) {
                if (Result fit = refuseLineBreaks(*some); !fit) {
                    return fit;
                }
            }
        }
        next.emplace();
        std::string& content = next->content;
        content.reserve(m_content.size() + 64 * sections.size());
        if (hasByteOrderMark()) {
            content.append(kByteOrderMark);
        }
        std::vector<bool> written(sections.size(), false);
        // Headers are met in file order, so one counter walks m_sections beside the lines.
        std::size_t following = 1; // the next section to begin
        std::size_t inside = npos; // the index of the wanted section the lines are within
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const std::string_view text = lineText(i);
            if (following < m_sections.size() && m_sections[following].header == i) {
                const auto found = wanted.find(m_sections[following].name);
                ++following;
                // A section given nothing stays as it is: inside is npos and its lines are copied.
                inside = found != wanted.end() && entries[found->second] ? found->second : npos;
                if (inside != npos) {
                    // Only the first occurrence gets the header and the new keys; an empty list
                    // drops its header, and later occurrences lose theirs. Lines without "="
                    // inside are copied in every case.
                    if (!written[inside] && !entries[inside]->empty()) {
                        // The section keeps the spelling of its "[section]" line.
                        content.append(text).append("\r\n");
                        appendKeys(content, *entries[inside]);
                    }
                    written[inside] = true;
                    continue;
                }
            } else if (inside != npos && text.find('=') != std::string_view::npos) {
                continue;
            }
            content.append(text).append("\r\n");
        }
        // An empty file counts as ending blank, so the first new section needs no blank line
        // before it.
        bool endsBlank = m_lines.empty() || trimBlanks(lineText(m_lines.size() - 1)).empty();
        for (std::size_t i = 0; i < sections.size(); ++i) {
            // Sections already in the file, those given nothing, and those given an empty list add
            // nothing here.
            if (written[i] || !entries[i] || entries[i]->empty()) {
                continue;
            }
            // A new section at the end, a blank line apart from the one before it.
            if (!endsBlank) {
                content.append("\r\n");
            }
            appendSection(content, sections[i], *entries[i]);
            endsBlank = false;
        }
        return {};
    });
}

} // namespace korvane::store
