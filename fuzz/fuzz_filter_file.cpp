// filters.ini as a person may edit it, a site's address and a page, all from the input: the
// site's filter reads without a fault, compiles or names its broken part, gives a compared text
// whose summary it recognises, and keeps its rules when one more is added.

#include "filter/compared_text.h"
#include "filter/filter_check.h"
#include "filter/filter_file.h"
#include "filter/site_filters.h"
#include "fuzz_support.h"
#include "store/text.h"

#include <algorithm>
#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [file, rest] = fuzz::splitAtNul(fuzz::textOf(data, size));
    const auto [addressText, page] = fuzz::splitAtNul(rest);
    const std::string address(addressText.substr(0, 300));
    const std::filesystem::path folder = fuzz::scratchFolder();
    fuzz::writeFile(folder / filter::FilterFile::kFileName, file);

    filter::FilterFile filters(folder);
    // As a pass reads it with the learning of noise off (there is no kv.ini here): the places
    // the program learned are not used, so they cannot make the filter unusable.
    const filter::PageFilter read = filters.read(address, false);
    const filter::CompiledFilter::Build build = filter::CompiledFilter::compile(read);
    const bool passesChecks = filter::checkFilter(read).empty();
    const std::optional<std::string> unusable = filter::unusableFilter(folder, address);
    fuzz::check((build.ok() && passesChecks) != unusable.has_value(),
                "a filter is unusable exactly when a check refuses it or it does not compile");
    if (build.ok()) {
        const filter::ComparedText text = build.filter->comparedText(page.substr(0, 4096));
        const std::string summary = build.filter->summary(text.lines);
        fuzz::check(build.filter->madeUnder(summary), "a filter knows its own summaries");
    }

    // One rule more, and the rest of the filter as it was.
    const std::string added = "fuzz added rule \\d+";
    if (store::trimBlanks(address).empty() || !filters.addIgnore(address, added)) {
        return 0;
    }
    const filter::PageFilter after = filter::FilterFile(folder).read(address, false);
    fuzz::check(std::find(after.ignore.begin(), after.ignore.end(), added) != after.ignore.end(),
                "an added rule is read back");
    filter::PageFilter expected = read;
    if (std::find(read.ignore.begin(), read.ignore.end(), added) == read.ignore.end()) {
        expected.ignore.push_back(added);
    }
    fuzz::check(after == expected, "adding a rule keeps the rest of the filter");
    return 0;
}
