#include "command_line.h"

namespace korvane::app {

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool scan = false;
    bool version = false;
    bool help = false;
    bool diff = false;
    bool status = false;
    std::optional<std::string> diffAddress;
    auto fail = [&line](std::string message) {
        line.mode = CommandLine::Mode::Error;
        line.error = std::move(message);
        return line;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--scan") {
            scan = true;
        } else if (argument == "--diff") {
            // An address may follow; without one, --diff goes with --scan.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
                if (diffAddress) {
                    return fail("--diff given twice");
                }
                diffAddress = arguments[++i];
            } else {
                diff = true;
            }
        } else if (argument == "--status") {
            status = true;
        } else if (argument == "--minimized") {
            line.minimized = true;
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
    } else if (status && (scan || diff || diffAddress || line.minimized)) {
        return fail("--status prints the sites' status and goes alone (with --folder at most)");
    } else if (status) {
        line.mode = CommandLine::Mode::Status;
    } else if (line.minimized && (scan || diff || diffAddress)) {
        return fail("--minimized starts the window; it does not go with --scan or --diff");
    } else if (diffAddress && (scan || diff)) {
        return fail("--diff ADDRESS shows one site's latest change and goes without --scan");
    } else if (diffAddress) {
        line.mode = CommandLine::Mode::Diff;
        line.diffAddress = *diffAddress;
    } else if (scan) {
        line.mode = CommandLine::Mode::Scan;
        line.printDiffs = diff;
    } else if (diff) {
        return fail("--diff needs --scan, or the address of a site");
    }
    return line;
}

std::string usageText() {
    return "Usage: korvane [--folder DIR] [--scan [--diff] | --diff ADDRESS | --status |\n"
           "               --minimized]\n"
           "Watches a list of web pages and reports the ones that changed.\n"
           "\n"
           "  --folder DIR  keep sites.ini, kv.ini and log.txt in DIR (default: the program's\n"
           "                folder when it is writable and not installed, otherwise the\n"
           "                per-user data folder)\n"
           "  --scan        check every site once without a window: changed addresses go to\n"
           "                standard output, sites that could not be fetched to standard error\n"
           "  --diff        with --scan: after each changed address, what changed in its text,\n"
           "                as a unified diff\n"
           "  --diff ADDRESS  print the latest change kept for one site as a unified diff\n"
           "                (exit status 1 when none is kept)\n"
           "  --status      print every site's name, address, last fetch, last change and the\n"
           "                latest fetch's outcome as tab-separated lines, failing sites first\n"
           "  --minimized   start without the splash, straight into the tray (minimised where\n"
           "                there is no tray); the countdown runs as usual\n"
           "  --version     print the version and exit\n"
           "  --help        print this text and exit\n";
}

} // namespace korvane::app
