#include "command_line.h"

namespace korvane::app {

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool scan = false;
    bool version = false;
    bool help = false;
    auto fail = [&line](std::string message) {
        line.mode = CommandLine::Mode::Error;
        line.error = std::move(message);
        return line;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--scan") {
            scan = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--folder" || argument.rfind("--folder=", 0) == 0) {
            std::string value;
            if (argument == "--folder") {
                if (i + 1 >= arguments.size()) {
                    return fail("--folder needs a folder");
                }
                value = arguments[++i];
            } else {
                value = argument.substr(std::string("--folder=").size());
            }
            if (value.empty()) {
                return fail("--folder needs a folder");
            }
            if (line.folder) {
                return fail("--folder given twice");
            }
            line.folder = value;
        } else {
            return fail("unknown option: " + argument);
        }
    }
    if (help) {
        line.mode = CommandLine::Mode::Help;
    } else if (version) {
        line.mode = CommandLine::Mode::Version;
    } else if (scan) {
        line.mode = CommandLine::Mode::Scan;
    }
    return line;
}

std::string usageText() {
    return "Usage: korvane [--folder DIR] [--scan]\n"
           "Watches a list of web pages and reports the ones that changed.\n"
           "\n"
           "  --folder DIR  keep sites.ini, kv.ini and log.txt in DIR (default: the program's\n"
           "                folder when it is writable, otherwise the per-user data folder)\n"
           "  --scan        check every site once without a window: changed addresses go to\n"
           "                standard output, sites that could not be fetched to standard error\n"
           "  --version     print the version and exit\n"
           "  --help        print this text and exit\n";
}

} // namespace korvane::app
