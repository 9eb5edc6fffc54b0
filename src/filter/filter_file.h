#pragma once

#include "filter/page_filter.h"
#include "store/profile_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::filter {

// The sites' page filters, filters.ini in the program folder: one section per site, named by its
// address, with SELECT=, IGNORE1=, IGNORE2=, ..., STRIP1=, STRIP2=, ..., ORDER=any (the default,
// ORDER=page, is not written), RENDER=1 when the page is drawn by a browser with its scripts run
// before it is compared (RENDER=0 or none: it is not), PLACE1=, PLACE2=, ..., the places the user
// chose to ignore (from a line of a diff), and NOISE1=, NOISE2=, ..., the places of noise the
// program learned (at most kMaxLearnedPlaces; the oldest goes first), used only while its learning
// is on. LEARNED1=, ... held rules learned by the shape of a line, which hid real changes of the
// same shape: they are no longer read, and go at the site's next write. A site is found as the
// setup dialog tells addresses apart: blanks at either end dropped, letter case ignored. A "]" in
// an address is written %5D in its section name, as a "]" would end the name.
//
// Made to be edited by hand: the numbers of the rules only order them (gaps are fine), an empty
// rule is skipped (it would drop every line), keys of other names are kept, and every write
// renumbers the site's rules from 1. Two sections for one address are read as one (every rule of
// each; of the selector and order, the first written), and the next write merges them. Writes are
// atomic and take the file's lock, as for the other files of the folder; sites.ini is never
// touched.
class FilterFile {
public:
    static constexpr std::string_view kFileName = "filters.ini";
    static constexpr std::string_view kSelectKey = "SELECT";
    static constexpr std::string_view kIgnoreKey = "IGNORE";
    static constexpr std::string_view kStripKey = "STRIP";
    static constexpr std::string_view kOrderKey = "ORDER";
    static constexpr std::string_view kLearnedKey = "NOISE";
    static constexpr std::string_view kChosenKey = "PLACE";
    static constexpr std::string_view kObsoleteLearnedKey = "LEARNED";
    // RENDER=1: the page is compared as a browser draws it, its scripts run.
    static constexpr std::string_view kRenderKey = "RENDER";
    static constexpr std::size_t kMaxLearnedPlaces = 50;

    // Several changes to one site's filter, made with one rewrite.
    struct Change {
        // An empty one clears it. A selector other than the site's drops the learned places,
        // which were learned in the scope of the old one (before addLearned is applied).
        std::optional<std::string> select;
        // Replaces the written rules, in this order (before addIgnore is applied).
        std::optional<std::vector<std::string>> ignore;
        std::vector<std::string> addIgnore;
        std::vector<std::string> addStrip;
        // Replaces the strip rules, in this order (before addStrip is applied).
        std::optional<std::vector<std::string>> strip;
        std::optional<bool> anyOrder;
        std::optional<bool> render;
        // Removes the written ignore or strip rules, and the learned places, equal to these.
        std::vector<std::string> remove;
        std::vector<std::string> addLearned;
        std::vector<std::string> addChosen;
        // Removes learned and chosen places equal to these.
        std::vector<std::string> removeLearned;
    };

    explicit FilterFile(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return m_file.path(); }

    // The site's filter; an empty one for a site without. Its learned places are those the user
    // chose and, withLearnedNoise, those the program learned.
    PageFilter read(std::string_view address, bool withLearnedNoise = true) const;
    // The site's filter as read would give it after apply(address, change), the file left as
    // it is.
    PageFilter readAfter(std::string_view address, const Change& change,
                         bool withLearnedNoise = true) const;
    // Whether the site's page is drawn by a browser, its scripts run, before it is compared.
    bool renders(std::string_view address) const;
    // Whether any site may have its page drawn: false means none has.
    bool anyRenders() const;
    // How many sections the file holds for the address: more than one is a hand edit to name.
    std::size_t sections(std::string_view address) const;

    // Each fails, leaving the file as it was, when it cannot be written, or refuses (Refused)
    // a value that would not come back whole (a line break, or longer than a value of the file
    // may be). Adding a rule the site already has changes nothing.
    store::Result apply(std::string_view address, const Change& change);
    // Changes to several sites' filters (each site named once), in one rewrite of the file: a
    // pass that learned on many sites writes the file once, not once per site. Refused whole
    // when one change would be.
    store::Result applyMany(const std::vector<std::pair<std::string, Change>>& changes);
    store::Result setSelect(std::string_view address, std::string_view selector);
    store::Result addIgnore(std::string_view address, std::string_view rule);
    store::Result addLearned(std::string_view address, const std::vector<std::string>& rules);
    store::Result addChosen(std::string_view address, const std::vector<std::string>& places);
    store::Result removeLearned(std::string_view address, std::string_view rule);
    // Removes the site's whole filter, learned rules included.
    store::Result clear(std::string_view address);

    // The section name of an address.
    static std::string sectionOf(std::string_view address);
    // Whether a rule or place would come back whole from the file.
    static bool storable(std::string_view value);

private:
    static std::optional<store::Failure> refused(const Change& change);
    // The section's keys after the change, from the file as it is now; none when nothing changes.
    std::optional<std::vector<store::ProfileFile::Entry>> nextEntries(const std::string& section,
                                                                      const Change& change) const;

    store::ProfileFile m_file;
};

} // namespace korvane::filter
