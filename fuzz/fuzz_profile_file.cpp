// INI files as the program reads them (sites.ini, kv.ini, filters.ini share the reader): any
// bytes on disk read without a fault, and a value written back reads back whole.

#include "fuzz_support.h"
#include "store/profile_file.h"
#include "store/site_list_file.h"
#include "store/text.h"

#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [file, probe] = fuzz::splitAtNul(fuzz::textOf(data, size));
    const std::filesystem::path folder = fuzz::scratchFolder();
    const std::filesystem::path path = folder / store::SiteListFile::kFileName;
    fuzz::writeFile(path, file);

    // The section and key asked for come from the input too, so that the fuzzer can name those
    // the file holds.
    const std::size_t equals = probe.find('=');
    const std::string section(probe.substr(0, equals));
    const std::string key(equals == std::string_view::npos ? "" : probe.substr(equals + 1));

    {
        const store::ProfileFile profile(path);
        (void)profile.read(section, key);
        for (const auto& [name, value] : profile.readSection(section)) {
            fuzz::check(value.size() <= store::ProfileFile::kMaxValueLength,
                        "a value read is no longer than the longest value");
            fuzz::check(profile.read(section, name) == value,
                        "readSection gives each key the value read gives");
        }
        (void)profile.hasSection(section);
        (void)profile.holdsText();
    }
    {
        const store::SiteListFile sites(folder);
        (void)sites.problem();
        const int count = sites.count();
        for (int number = 1; number <= count && number <= 64; ++number) {
            const store::SiteRead read = sites.read(number);
            if (read.state == store::RecordState::Ok) {
                fuzz::check(store::splitRecord(store::joinRecord(read.record)).record ==
                                read.record,
                            "a record split and joined splits the same");
            }
        }
    }
    {
        // A value without line breaks, within the limit, written into any file reads back as it
        // was, and every other key keeps its value.
        store::ProfileFile profile(path);
        std::string value;
        for (const char c : key.substr(0, 200)) {
            if (c != '\r' && c != '\n') {
                value += c;
            }
        }
        value = std::string(store::trimBlanks(value));
        const bool plainSection = !store::trimBlanks(section).empty() &&
                                  section.find_first_of("[]\r\n") == std::string::npos &&
                                  section.size() < 200;
        const std::string target = plainSection ? section : std::string("fuzz");
        const std::vector<store::ProfileFile::Entry> before = profile.readSection("other");
        if (profile.write(target, "FuzzKey", value).ok()) {
            const store::ProfileFile again(path);
            fuzz::check(again.read(target, "FuzzKey") == value, "a written value reads back");
            if (!store::equalsIgnoringAsciiCase(target, "other")) {
                fuzz::check(again.readSection("other") == before,
                            "a write leaves the other sections' keys alone");
            }
        }
    }
    return 0;
}
