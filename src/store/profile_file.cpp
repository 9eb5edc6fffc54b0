#include "profile_file.h"

#include "atomic_file.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unordered_map>

namespace korvane::store {

namespace {

constexpr std::size_t kNoSection = 0; // lines before the first "[section]" line

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// "[name]" gives name; any other line gives nothing.
bool sectionName(std::string_view line, std::string_view& name) {
    line = trimmed(line);
    if (line.size() < 2 || line.front() != '[') {
        return false;
    }
    const auto close = line.find(']');
    if (close == std::string_view::npos) {
        return false;
    }
    name = trimmed(line.substr(1, close - 1));
    return true;
}

std::string keyLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append("=").append(value);
    return line;
}

} // namespace

ProfileFile::ProfileFile(std::filesystem::path path) : m_path(std::move(path)) {}

ProfileFile::Stamp ProfileFile::stampOnDisk() const {
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0) {
        return {};
    }
    return {true, static_cast<std::uintmax_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino)};
}

void ProfileFile::refresh() const {
    const Stamp now = stampOnDisk();
    if (m_loaded && now == m_stamp) {
        return;
    }
    std::string content;
    if (now.exists) {
        std::ifstream in(m_path, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    parse(content);
    m_stamp = now;
    m_loaded = true;
}

std::string ProfileFile::indexKey(std::string_view section, std::string_view key) {
    std::string joined;
    joined.reserve(section.size() + 1 + key.size());
    joined.append(section).append(1, '\0').append(key);
    return joined;
}

void ProfileFile::parse(std::string_view content) const {
    m_lines.clear();
    m_index.clear();
    m_sections.assign(1, Section{});
    std::size_t current = kNoSection;
    while (!content.empty()) {
        auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        Line parsed{std::string(line), {}, current};
        std::string_view name;
        if (sectionName(line, name)) {
            m_sections.push_back(Section{lowered(name)});
            current = m_sections.size() - 1;
            parsed.section = current;
        } else if (const auto eq = line.find('='); eq != std::string_view::npos && current != kNoSection) {
            parsed.key = lowered(trimmed(line.substr(0, eq)));
            // The first section and the first key of a name hold the value.
            m_index.try_emplace(indexKey(m_sections[current].name, parsed.key), m_lines.size());
        }
        m_lines.push_back(std::move(parsed));
    }
}

std::string ProfileFile::read(std::string_view section, std::string_view key) const {
    refresh();
    const auto found = m_index.find(indexKey(lowered(trimmed(section)), lowered(trimmed(key))));
    if (found == m_index.end()) {
        return {};
    }
    const std::string& text = m_lines[found->second].text;
    const std::string_view value = trimmed(std::string_view(text).substr(text.find('=') + 1));
    return std::string(value.substr(0, kMaxValueLength));
}

bool ProfileFile::write(std::string_view section, std::string_view key, std::string_view value) {
    return writeBatch(section, {Entry{std::string(key), std::string(value)}});
}

bool ProfileFile::writeBatch(std::string_view section, const std::vector<Entry>& entries) {
    refresh();
    const std::string wantedSection = lowered(trimmed(section));

    // The first section of that name is the one written to, as it is the one read from.
    std::size_t target = kNoSection;
    for (std::size_t i = 1; i < m_sections.size(); ++i) {
        if (m_sections[i].name == wantedSection) {
            target = i;
            break;
        }
    }

    std::vector<Line> lines = m_lines;
    std::unordered_map<std::string, std::size_t> keyAt; // lower-case key -> line index
    std::size_t lastKeyLine = std::string::npos;
    std::size_t headerLine = std::string::npos;
    if (target != kNoSection) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].section != target) {
                continue;
            }
            if (lines[i].key.empty()) {
                if (headerLine == std::string::npos) {
                    headerLine = i;
                }
                continue;
            }
            keyAt.try_emplace(lines[i].key, i);
            lastKeyLine = i;
        }
    }

    std::vector<Line> added;
    std::unordered_map<std::string, std::size_t> addedAt;
    for (const auto& [key, value] : entries) {
        std::string lowerKey = lowered(trimmed(key));
        if (auto found = keyAt.find(lowerKey); found != keyAt.end()) {
            Line& line = lines[found->second];
            // The key keeps the spelling it has in the file.
            line.text = keyLine(std::string_view(line.text).substr(0, line.text.find('=')), value);
        } else if (auto again = addedAt.find(lowerKey); again != addedAt.end()) {
            added[again->second].text = keyLine(key, value);
        } else {
            addedAt.emplace(lowerKey, added.size());
            added.push_back(Line{keyLine(key, value), std::move(lowerKey), target});
        }
    }

    if (!added.empty()) {
        if (target == kNoSection) {
            // A new section goes at the end of the file.
            std::string header = "[" + std::string(trimmed(section)) + "]";
            lines.push_back(Line{std::move(header), {}, m_sections.size()});
            for (Line& line : added) {
                line.section = m_sections.size();
            }
            lines.insert(lines.end(), std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
        } else {
            const std::size_t after = lastKeyLine != std::string::npos ? lastKeyLine : headerLine;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1),
                         std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
        }
    }
    return commit(std::move(lines));
}

bool ProfileFile::commit(std::vector<Line> lines) const {
    std::size_t size = 0;
    for (const Line& line : lines) {
        size += line.text.size() + 2;
    }
    std::string content;
    content.reserve(size);
    for (const Line& line : lines) {
        content.append(line.text).append("\r\n");
    }
    if (!writeFileAtomically(m_path, content)) {
        m_loaded = false; // read the file afresh next time: it is what it was before
        return false;
    }
    // Parse what was written rather than patching the cache, so that section numbering of new
    // sections stays consistent.
    parse(content);
    m_stamp = stampOnDisk();
    return true;
}

bool ProfileFile::replaceWith(std::string_view section, const std::vector<Entry>& entries) {
    std::vector<Line> lines;
    lines.reserve(entries.size() + 1);
    lines.push_back(Line{"[" + std::string(trimmed(section)) + "]", {}, 1});
    for (const auto& [key, value] : entries) {
        lines.push_back(Line{keyLine(key, value), lowered(trimmed(key)), 1});
    }
    return commit(std::move(lines));
}

bool ProfileFile::remove() {
    std::error_code error;
    std::filesystem::remove(m_path, error);
    m_loaded = false;
    return !error;
}

} // namespace korvane::store
