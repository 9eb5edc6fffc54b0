/*
 * Reads and rewrites one site's section of filters.ini through store::ProfileFile. storedOf turns
 * a section's key lines into a Stored filter, inUse folds the chosen and learned places into the
 * PageFilter a pass uses, and nextEntries computes the section's lines after a Change. Writes go
 * through apply or applyMany, which refuse values that would not read back the same, then hand
 * nextEntries to replaceSection(s); it returns nullopt when nothing would change. Numbered keys
 * are read back in numeric order and renumbered from 1 on writing, with duplicates dropped. Lines
 * that are not filter keys are kept as long as the filter still holds anything.
 */
#include "filter_file.h"

#include "store/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <utility>

namespace korvane::filter {

namespace {

using Entry = store::ProfileFile::Entry;

bool equalNoCase(std::string_view a, std::string_view b) {
    return store::equalsIgnoringAsciiCase(a, b);
}

// The number of a key "<prefix><digits>", or nothing for any other key.
std::optional<std::uint64_t> ruleNumber(std::string_view key, std::string_view prefix) {
    // The key must be longer than the prefix, so at least one digit follows it, and the prefix is
    // compared ignoring ASCII case: with prefix "p", "P7" gives 7, while "p" and "p7x" give
    // nothing.
    if (key.size() <= prefix.size() || !equalNoCase(key.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (const char c : key.substr(prefix.size())) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Capping at UINT64_MAX / 16 keeps number * 10 + 9 from overflowing on the next digit.
        // Very long digit runs all end at the cap and then keep their written order through the
        // stable sort.
        number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(c - '0'),
                                         UINT64_MAX / 16);
    }
    return number;
}

// A rule with a blank at either end is kept exactly by writing it between quotes, which reading
// takes off again; so is one that is itself between quotes.
bool needsQuotes(std::string_view value) {
    // Two cases need quotes. One is blanks at an end, which trimming would remove. The other is a
    // value already between quotes: "x" with its quotes is written as ""x"" and read back as "x".
    return store::trimBlanks(value) != value ||
           (value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

std::string written(std::string_view value) {
    return needsQuotes(value) ? "\"" + std::string(value) + "\"" : std::string(value);
}

std::string unquoted(std::string value) {
    // Takes off exactly one pair of quotes, undoing what written adds.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

void addOnce(std::vector<std::string>& rules, const std::string& rule) {
    // Empty rules are skipped, and a repeated rule stays at its first position.
    if (!rule.empty() && std::find(rules.begin(), rules.end(), rule) == rules.end()) {
        rules.push_back(rule);
    }
}

// A site's filter as the file keeps it: the places the program learned (filter.learned) apart
// from those the user chose, which stay whatever the program's learning does.
struct Stored {
    PageFilter filter;
    std::vector<std::string> chosen;
    bool render = false; // the page is drawn by a browser before it is compared

    // Member-wise equality is what lets nextEntries tell that a change leaves the section as it
    // was.
    bool operator==(const Stored&) const = default;
};

// The filter in the key lines of its sections, and the lines that are none of its keys. Two
// sections for one address (a hand edit) are merged: every rule of each is kept, and of the
// selector and the order the first one written counts.
Stored storedOf(const std::vector<Entry>& entries, std::vector<Entry>* others) {
    Stored stored;
    PageFilter& filter = stored.filter;
    using Numbered = std::vector<std::pair<std::uint64_t, std::string>>;
    Numbered ignore;
    Numbered strip;
    Numbered learned;
    Numbered chosen;
    bool selectSeen = false;
    bool orderSeen = false;
    bool renderSeen = false;
    // An empty value adds no rule, so a bare numbered key line is ignored.
    const auto rule = [](Numbered& rules, std::uint64_t number, const std::string& value) {
        if (!value.empty()) {
            rules.emplace_back(number, unquoted(value));
        }
    };
    for (const auto& [key, value] : entries) {
        if (equalNoCase(key, FilterFile::kSelectKey)) {
            // std::exchange returns the flag's old value, so only the first select line sets the
            // selector; later ones are read past.
            if (!std::exchange(selectSeen, true)) {
                filter.select = value;
            }
        } else if (const auto number = ruleNumber(key, FilterFile::kIgnoreKey)) {
            rule(ignore, *number, value);
        } else if (const auto number = ruleNumber(key, FilterFile::kStripKey)) {
            rule(strip, *number, value);
        } else if (equalNoCase(key, FilterFile::kOrderKey)) {
            if (!std::exchange(orderSeen, true)) {
                // Only "any", in any case and with blanks trimmed, allows any order; every other
                // value means ordered.
                filter.anyOrder = equalNoCase(store::trimBlanks(value), "any");
            }
        } else if (equalNoCase(key, FilterFile::kRenderKey)) {
            if (!std::exchange(renderSeen, true)) {
                // Only exactly "1" after trimming turns rendering on; "yes" or "2" leave it off.
                stored.render = store::trimBlanks(value) == "1";
            }
        } else if (const auto number = ruleNumber(key, FilterFile::kLearnedKey)) {
            rule(learned, *number, value);
        } else if (const auto number = ruleNumber(key, FilterFile::kChosenKey)) {
            rule(chosen, *number, value);
        } else if (ruleNumber(key, FilterFile::kObsoleteLearnedKey)) {
            // Dropped: a rule by a line's shape hid real changes that looked like noise.
        } else if (others != nullptr) {
            // others is null when only reading, and then foreign lines are simply dropped.
            others->push_back(Entry{key, value});
        }
    }
    const auto inOrder = [](Numbered& numbered, std::vector<std::string>& rules) {
        // The sort compares numbers only and is stable, so lines with the same number keep file
        // order. Keys numbered 10, 2 and 2 give the two 2 values in file order, then the 10 value.
        // addOnce then drops repeats.
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [number, text] : numbered) {
            addOnce(rules, text);
        }
    };
    inOrder(ignore, filter.ignore);
    inOrder(strip, filter.strip);
    inOrder(learned, filter.learned);
    inOrder(chosen, stored.chosen);
    return stored;
}

// The places a pass leaves out: those the user chose, then, with the program's learning in use,
// those it learned.
PageFilter inUse(Stored stored, bool withLearnedNoise) {
    // Chosen places come first, and learned ones are appended only when wanted and not already
    // there. The merged list replaces filter.learned, so the caller sees one list of places to
    // leave out.
    std::vector<std::string> places = std::move(stored.chosen);
    if (withLearnedNoise) {
        for (const std::string& place : stored.filter.learned) {
            addOnce(places, place);
        }
    }
    stored.filter.learned = std::move(places);
    return std::move(stored.filter);
}

} // namespace

FilterFile::FilterFile(const std::filesystem::path& folder) : m_file(folder / kFileName) {}

// Blanks are trimmed, so " a " and "a" share a section. Only ']' is escaped, since it would end
// the section header: "x]y" becomes "x%5Dy".
std::string FilterFile::sectionOf(std::string_view address) {
    address = store::trimBlanks(address);
    std::string section;
    section.reserve(address.size());
    for (const char c : address) {
        if (c == ']') {
            section += "%5D";
        } else {
            section += c;
        }
    }
    return section;
}

PageFilter FilterFile::read(std::string_view address, bool withLearnedNoise) const {
    // Plain read: no change applied, and foreign lines are not collected.
    return inUse(storedOf(m_file.readSectionLines(sectionOf(address)), nullptr), withLearnedNoise);
}

// Shows the filter a change would produce without writing it. A refused change gives the current
// filter, and a change that alters nothing (nextEntries gives nullopt) gives the current lines.
PageFilter FilterFile::readAfter(std::string_view address, const Change& change,
                                 bool withLearnedNoise) const {
    const std::string section = sectionOf(address);
    if (refused(change)) {
        return read(address, withLearnedNoise);
    }
    const std::optional<std::vector<Entry>> after = nextEntries(section, change);
    return inUse(storedOf(after ? *after : m_file.readSectionLines(section), nullptr),
                 withLearnedNoise);
}

bool FilterFile::storable(std::string_view value) {
    // Measures the written form, so a rule with a blank at an end needs two bytes more room for
    // its quotes.
    return written(value).size() <= store::ProfileFile::kMaxValueLength &&
           value.find_first_of("\r\n") == std::string_view::npos;
}

bool FilterFile::renders(std::string_view address) const {
    return storedOf(m_file.readSectionLines(sectionOf(address)), nullptr).render;
}

bool FilterFile::anyRenders() const {
    // A look at the bytes alone, so that a pass over a folder where no site draws its page
    // costs no more than one read of the file.
    std::ifstream in(m_file.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Takes off the carriage return of CRLF lines so the "1" comparison still holds.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string_view text = store::trimBlanks(line);
        // Looks at every trimmed line in every section without parsing sections, so one render
        // line anywhere is enough. The key must be followed by something, and "=" must come next:
        // "renderX=1" does not count.
        if (text.size() <= kRenderKey.size() ||
            !equalNoCase(text.substr(0, kRenderKey.size()), kRenderKey)) {
            continue;
        }
        text = store::trimBlanks(text.substr(kRenderKey.size()));
        if (!text.empty() && text.front() == '=' && store::trimBlanks(text.substr(1)) == "1") {
            return true;
        }
    }
    return false;
}

std::size_t FilterFile::sections(std::string_view address) const {
    // More than one means a section written twice by hand; nextEntries then rewrites even an
    // unchanged filter.
    return m_file.sectionCount(sectionOf(address));
}

std::optional<store::Failure> FilterFile::refused(const Change& change) {
    const store::Failure wouldNotComeBack{store::Reason::Refused,
                                          "a value holds a line break or is longer than the " +
                                              std::to_string(store::ProfileFile::kMaxValueLength) +
                                              " characters a value of the file may have"};
    // A value that would be cut, split or trimmed on reading would come back as another rule.
    // A selector is kept without its blanks at either end, and never quoted.
    if (change.select &&
        (store::trimBlanks(*change.select).size() > store::ProfileFile::kMaxValueLength ||
         change.select->find_first_of("\r\n") != std::string::npos)) {
        return wouldNotComeBack;
    }
    // Added entries are checked with storable, which counts the quotes that written may add.
    for (const auto* rules :
         {&change.addIgnore, &change.addStrip, &change.addLearned, &change.addChosen}) {
        if (!std::all_of(rules->begin(), rules->end(), storable)) {
            return wouldNotComeBack;
        }
    }
    // Replacement lists are checked only when the change carries one.
    for (const auto& rules : {change.ignore, change.strip}) {
        if (rules && !std::all_of(rules->begin(), rules->end(), storable)) {
            return wouldNotComeBack;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<Entry>> FilterFile::nextEntries(const std::string& section,
                                                          const Change& change) const {
    std::vector<Entry> others;
    // others collects the section's foreign lines so the rewrite can put them back.
    const Stored stored = storedOf(m_file.readSectionLines(section), &others);
    Stored next = stored;
    PageFilter& after = next.filter;
    if (change.select) {
        // The selector is kept trimmed. A selector that differs after trimming drops every learned
        // and chosen place, while the same one with other blanks keeps them.
        after.select = std::string(store::trimBlanks(*change.select));
        if (after.select != stored.filter.select) {
            after.learned.clear();
            next.chosen.clear();
        }
    }
    if (change.ignore) {
        // A replacement list is applied before the added rules, so the additions land after it.
        after.ignore.clear();
        for (const std::string& rule : *change.ignore) {
            addOnce(after.ignore, rule);
        }
    }
    for (const std::string& rule : change.addIgnore) {
        addOnce(after.ignore, rule);
    }
    if (change.strip) {
        after.strip.clear();
        for (const std::string& rule : *change.strip) {
            addOnce(after.strip, rule);
        }
    }
    for (const std::string& rule : change.addStrip) {
        addOnce(after.strip, rule);
    }
    if (change.anyOrder) {
        after.anyOrder = *change.anyOrder;
    }
    if (change.render) {
        next.render = *change.render;
    }
    // Removal runs after the ignore and strip additions but before addChosen and addLearned. A
    // place both removed and added as chosen or learned therefore ends up present.
    for (const std::string& rule : change.remove) {
        std::erase(after.ignore, rule);
        std::erase(after.strip, rule);
        std::erase(after.learned, rule);
        std::erase(next.chosen, rule);
    }
    for (const std::string& rule : change.addChosen) {
        addOnce(next.chosen, rule);
    }
    for (const std::string& rule : change.addLearned) {
        addOnce(after.learned, rule);
    }
    // Keeps the newest kMaxLearnedPlaces, taking from the front, where addOnce leaves the oldest.
    // With a limit of 3, places a b c d become b c d. removeLearned runs after this cap, so the
    // list can end shorter.
    if (after.learned.size() > kMaxLearnedPlaces) {
        after.learned.erase(after.learned.begin(),
                            after.learned.end() - static_cast<std::ptrdiff_t>(kMaxLearnedPlaces));
    }
    for (const std::string& rule : change.removeLearned) {
        std::erase(after.learned, rule);
        std::erase(next.chosen, rule);
    }
    // Sections written twice are merged into one by the rewrite.
    if (next == stored && m_file.sectionCount(section) <= 1) {
        // nullopt tells the file there is nothing to write.
        return std::nullopt;
    }
    // Keys are written in a fixed order, and each numbered list is renumbered from 1, which closes
    // any gaps left by removals.
    std::vector<Entry> entries;
    if (!after.select.empty()) {
        entries.emplace_back(std::string(kSelectKey), after.select);
    }
    for (std::size_t i = 0; i < after.ignore.size(); ++i) {
        entries.emplace_back(std::string(kIgnoreKey) + std::to_string(i + 1),
                             written(after.ignore[i]));
    }
    for (std::size_t i = 0; i < after.strip.size(); ++i) {
        entries.emplace_back(std::string(kStripKey) + std::to_string(i + 1),
                             written(after.strip[i]));
    }
    if (after.anyOrder) {
        entries.emplace_back(std::string(kOrderKey), "any");
    }
    for (std::size_t i = 0; i < next.chosen.size(); ++i) {
        entries.emplace_back(std::string(kChosenKey) + std::to_string(i + 1),
                             written(next.chosen[i]));
    }
    for (std::size_t i = 0; i < after.learned.size(); ++i) {
        entries.emplace_back(std::string(kLearnedKey) + std::to_string(i + 1),
                             written(after.learned[i]));
    }
    if (next.render) {
        entries.emplace_back(std::string(kRenderKey), "1");
    }
    if (!after.empty() || !next.chosen.empty() || next.render) {
        // Foreign lines are put back only while the filter holds something; otherwise the section
        // is written with no lines.
        entries.insert(entries.end(), others.begin(), others.end());
    }
    return entries;
}

// The address is checked first, then every value, and only then does the file run nextEntries
// through replaceSection.
store::Result FilterFile::apply(std::string_view address, const Change& change) {
    const std::string section = sectionOf(address);
    if (section.empty()) {
        return store::Failure{store::Reason::Refused, "the address is empty"};
    }
    if (std::optional<store::Failure> refusal = refused(change)) {
        return *refusal;
    }
    return m_file.replaceSection(section, [&] { return nextEntries(section, change); });
}

// Every change is checked before anything is written, so one empty address or unstorable value
// refuses the whole batch. An empty batch succeeds without touching the file.
store::Result FilterFile::applyMany(const std::vector<std::pair<std::string, Change>>& changes) {
    std::vector<std::string> sections;
    std::vector<const Change*> ofSection;
    for (const auto& [address, change] : changes) {
        std::string section = sectionOf(address);
        if (section.empty()) {
            return store::Failure{store::Reason::Refused, "the address is empty"};
        }
        if (std::optional<store::Failure> refusal = refused(change)) {
            return *refusal;
        }
        sections.push_back(std::move(section));
        ofSection.push_back(&change);
    }
    if (sections.empty()) {
        return {};
    }
    return m_file.replaceSections(sections, [&] {
        store::ProfileFile::SectionEntries entries;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            // One result per section, in the same order as sections, so each result lines up with
            // its section name.
            entries.push_back(nextEntries(sections[i], *ofSection[i]));
        }
        return entries;
    });
}

store::Result FilterFile::setSelect(std::string_view address, std::string_view selector) {
    Change change;
    change.select = std::string(selector);
    return apply(address, change);
}

store::Result FilterFile::addIgnore(std::string_view address, std::string_view rule) {
    Change change;
    change.addIgnore.emplace_back(rule);
    return apply(address, change);
}

// These places go through the learned-place cap, so adding many can push out the oldest.
store::Result FilterFile::addLearned(std::string_view address,
                                     const std::vector<std::string>& rules) {
    Change change;
    change.addLearned = rules;
    return apply(address, change);
}

store::Result FilterFile::addChosen(std::string_view address,
                                    const std::vector<std::string>& places) {
    Change change;
    change.addChosen = places;
    return apply(address, change);
}

store::Result FilterFile::removeLearned(std::string_view address, std::string_view rule) {
    Change change;
    change.removeLearned.emplace_back(rule);
    return apply(address, change);
}

store::Result FilterFile::clear(std::string_view address) {
    const std::string section = sectionOf(address);
    if (section.empty()) {
        return store::Failure{store::Reason::Refused, "the address is empty"};
    }
    // An empty section gives nullopt, leaving the file untouched; otherwise the section is
    // replaced by an empty list of lines.
    return m_file.replaceSection(section, [&]() -> std::optional<std::vector<Entry>> {
        if (m_file.readSection(section).empty()) {
            return std::nullopt;
        }
        return std::vector<Entry>{};
    });
}

} // namespace korvane::filter
