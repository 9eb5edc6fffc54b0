/*
 * Turns the program's arguments into a CommandLine in two steps. First, readOption reads each
 * argument in turn: it stores filter values straight into the CommandLine, and it keeps the
 * choices that must be weighed against each other in an Asked. Then chooseMode picks one mode from
 * those choices or names the clash. Reading stops at the first problem, and any problem turns the
 * result into Mode::Error with that one-line message. The readers share the index i, which each
 * moves past any value it consumes.
 */
#include "command_line.h"

namespace korvane::app {

namespace {

// What went wrong with the options, in one line; nothing when all is well.
using Problem = std::optional<std::string>;

// What the options asked for that is weighed against the others once all are read.
struct Asked {
    bool scan = false;
    bool version = false;
    bool help = false;
    // diff is a --diff with no address after it, and diffAddress is --diff ADDRESS; both can be
    // set, for example by "--diff --diff X", and chooseMode rejects that.
    bool diff = false;
    bool status = false;
    std::optional<std::string> diffAddress;
    // Held here rather than in CommandLine, so that chooseMode can refuse it beside other modes
    // before copying it into line.filterAddress.
    std::optional<std::string> filterAddress;
};

// The options whose next argument is always taken as their value.
bool takesFilterValue(const std::string& option) {
    return option == "--filter" || option == "--select" || option == "--ignore" ||
           option == "--strip" || option == "--order" || option == "--remove" ||
           option == "--render";
}

// The message when one of those options is the last argument; --ignore and --strip fall to the
// final branch, giving for example "--strip needs a regular expression".
std::string missingFilterValue(const std::string& option) {
    return option == "--filter"   ? "--filter needs the address of a site"
           : option == "--select" ? "--select needs a selector"
           : option == "--order"  ? "--order needs any or page"
           : option == "--render" ? "--render needs on or off"
           : option == "--remove" ? "--remove needs the rule or place to remove"
                                  : option + " needs a regular expression";
}

// Stores one option's value. --filter, --select, --order and --render are refused the second time
// they appear, while --strip, --remove and --ignore collect every occurrence in order.
Problem readFilterValue(const std::string& option, const std::string& value, CommandLine& line,
                        Asked& asked) {
    if (option == "--filter") {
        if (asked.filterAddress) {
            return "--filter given twice";
        }
        asked.filterAddress = value;
    } else if (option == "--select") {
        if (line.filterSelect) {
            return "--select given twice";
        }
        line.filterSelect = value;
    } else if (option == "--order") {
        // filterAnyOrder is an optional, so this tests whether --order was already seen, not its
        // value: "--order page --order any" is refused.
        if (line.filterAnyOrder) {
            return "--order given twice";
        }
        if (value != "any" && value != "page") {
            return "--order takes any or page, not " + value;
        }
        // "--order page" still leaves a value (false), which chooseMode counts as a filter edit.
        line.filterAnyOrder = value == "any";
    } else if (option == "--render") {
        if (line.filterRender) {
            return "--render given twice";
        }
        if (value != "on" && value != "off") {
            return "--render takes on or off, not " + value;
        }
        line.filterRender = value == "on";
    } else if (option == "--strip") {
        line.filterStrip.push_back(value);
    } else if (option == "--remove") {
        line.filterRemove.push_back(value);
    } else {
        // Only --ignore reaches here, since takesFilterValue admits no other option.
        line.filterIgnore.push_back(value);
    }
    return std::nullopt;
}

// --folder DIR or --folder=DIR, at arguments[i]; i is left on the last argument read.
Problem readFolder(const std::vector<std::string>& arguments, std::size_t& i, CommandLine& line) {
    // For "--folder=DIR" the value is everything after the equals sign, so "--folder=" gives an
    // empty value and the same message as a missing folder.
    const std::string& argument = arguments[i];
    std::string value;
    if (argument == "--folder") {
        if (i + 1 >= arguments.size()) {
            return "--folder needs a folder";
        }
        // Pre-incrementing leaves i on the value, so the caller's loop resumes after it.
        value = arguments[++i];
    } else {
        value = argument.substr(std::string("--folder=").size());
    }
    if (value.empty()) {
        return "--folder needs a folder";
    }
    // Checked after the value, so an empty value is reported before a repeat.
    if (line.folder) {
        return "--folder given twice";
    }
    line.folder = value;
    return std::nullopt;
}

// The option at arguments[i], with its value if it takes one; i is left on the last argument read.
Problem readOption(const std::vector<std::string>& arguments, std::size_t& i, CommandLine& line,
                   Asked& asked) {
    const std::string& argument = arguments[i];
    if (argument == "--scan") {
        asked.scan = true;
    } else if (argument == "--diff") {
        // An address may follow; without one, --diff goes with --scan.
        if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
            if (asked.diffAddress) {
                return "--diff given twice";
            }
            asked.diffAddress = arguments[++i];
        } else {
            asked.diff = true;
        }
    } else if (takesFilterValue(argument)) {
        // The value is taken as it is, even when it begins with "-": a rule may.
        if (i + 1 >= arguments.size()) {
            return missingFilterValue(argument);
        }
        // readFilterValue's problem, if any, is passed on unchanged; the value argument has been
        // consumed either way.
        return readFilterValue(argument, arguments[++i], line, asked);
    } else if (argument == "--clear") {
        line.filterClear = true;
    } else if (argument == "--status") {
        asked.status = true;
    } else if (argument == "--minimized") {
        line.minimized = true;
    } else if (argument == "--version") {
        asked.version = true;
    } else if (argument == "--help" || argument == "-h") {
        asked.help = true;
    } else if (argument == "--folder" || argument.rfind("--folder=", 0) == 0) {
        return readFolder(arguments, i, line);
    } else {
        // Any argument not matched above ends reading, including a bare value such as an address
        // given without its option.
        return "unknown option: " + argument;
    }
    return std::nullopt;
}

// What the options read together ask the program to do, or why they cannot go together.
Problem chooseMode(const Asked& asked, CommandLine& line) {
    // filterSelect, filterAnyOrder and filterRender are optionals, so they count whenever they
    // were given, whatever their value; filterClear is kept apart because it clashes with every
    // edit.
    const bool filterEdit = line.filterSelect || !line.filterIgnore.empty() ||
                            !line.filterStrip.empty() || line.filterAnyOrder || line.filterRender ||
                            !line.filterRemove.empty();
    const bool filterChange = filterEdit || line.filterClear;
    const bool diff = asked.diff || asked.diffAddress;
    // The checks run in this order and the first that matches decides: --help and --version win
    // over any clash, then come the --filter rules, then --status, --minimized and --diff. When
    // nothing was asked, the mode stays at its default, Window.
    if (asked.help) {
        line.mode = CommandLine::Mode::Help;
    } else if (asked.version) {
        line.mode = CommandLine::Mode::Version;
    } else if (filterChange && !asked.filterAddress) {
        return "--select, --ignore, --strip, --order, --render, --remove and --clear go with "
               "--filter ADDRESS";
    } else if (asked.filterAddress && (asked.scan || diff || asked.status || line.minimized)) {
        // --folder is not in Asked, so it may accompany --filter; --minimized is tested through
        // line because readOption stores it there directly.
        return "--filter ADDRESS shows or changes one site's filter and goes alone (with "
               "--folder at most)";
    } else if (line.filterClear && filterEdit) {
        return "--clear removes the whole filter; it does not go with --select, --ignore, "
               "--strip, --order, --render or --remove";
    } else if (asked.filterAddress) {
        line.mode = CommandLine::Mode::Filter;
        line.filterAddress = *asked.filterAddress;
    } else if (asked.status && (asked.scan || diff || line.minimized)) {
        return "--status prints the sites' status and goes alone (with --folder at most)";
    } else if (asked.status) {
        line.mode = CommandLine::Mode::Status;
    } else if (line.minimized && (asked.scan || diff)) {
        return "--minimized starts the window; it does not go with --scan or --diff";
    } else if (asked.diffAddress && (asked.scan || asked.diff)) {
        return "--diff ADDRESS shows one site's latest change and goes without --scan";
    } else if (asked.diffAddress) {
        line.mode = CommandLine::Mode::Diff;
        line.diffAddress = *asked.diffAddress;
    } else if (asked.scan) {
        line.mode = CommandLine::Mode::Scan;
        // For "--scan --diff", printDiffs carries the bare --diff into Scan mode.
        line.printDiffs = asked.diff;
    } else if (asked.diff) {
        // A bare --diff without --scan; --scan alone reaches the branch above with printDiffs
        // false.
        return "--diff needs --scan, or the address of a site";
    }
    return std::nullopt;
}

} // namespace

// Calls readOption on each argument, letting it move i past consumed values, and calls chooseMode
// only when every argument was read. For example, {"--scan", "--bogus"} stops at the second
// argument with "unknown option: --bogus".
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    Asked asked;
    Problem problem;
    for (std::size_t i = 0; i < arguments.size() && !problem; ++i) {
        problem = readOption(arguments, i, line, asked);
    }
    if (!problem) {
        problem = chooseMode(asked, line);
    }
    if (problem) {
        // Fields filled before the problem are left in place; only mode and error mark the
        // failure.
        line.mode = CommandLine::Mode::Error;
        line.error = std::move(*problem);
    }
    return line;
}

std::string usageText() {
    return "Usage: korvane [--folder DIR] [--scan [--diff] | --diff ADDRESS | --status |\n"
           "               --filter ADDRESS [--select SELECTOR] [--ignore REGEX]...\n"
           "                 [--strip REGEX]... [--order any|page] [--render on|off]\n"
           "                 [--remove RULE]... |\n"
           "               --filter ADDRESS --clear | --minimized]\n"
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
           "  --filter ADDRESS  print one site's page filter (filters.ini), a line for each\n"
           "                part: \"select: ...\", \"ignore: ...\", \"strip: ...\", \"order: "
           "any\",\n"
           "                \"learned: ...\" (a place of noise the program learned)\n"
           "    --select SELECTOR  with --filter: compare only the text of the elements this\n"
           "                CSS selector matches (an empty one: the whole page)\n"
           "    --ignore REGEX  with --filter: drop the lines of the compared text that this\n"
           "                regular expression matches (may be given several times)\n"
           "    --strip REGEX  with --filter: take what this regular expression matches out of\n"
           "                each line before comparing; a line left empty is dropped (may be\n"
           "                given several times). Example: --strip ' · \\d+ people are looking'\n"
           "    --order any|page  with --filter: any compares the lines whatever their order\n"
           "                (a list served shuffled is no change); page, the default, in order\n"
           "    --render on|off  with --filter: on compares the page as Chromium draws it, the\n"
           "                page's scripts run (for pages drawn by scripts; slower, and needs\n"
           "                the package chromium); off, the default, compares the page as fetched\n"
           "    --remove RULE  with --filter: remove the ignore or strip rule, or the learned\n"
           "                place, written exactly RULE (may be given several times)\n"
           "    --clear     with --filter: remove the site's filter, learned places included;\n"
           "                for any address filters.ini holds, listed or not\n"
           "                (exit status 2, nothing written, for an address not in the list,\n"
           "                an invalid selector or rule, or a rule --remove does not find;\n"
           "                exit status 1 when filters.ini cannot be written)\n"
           "  --minimized   start without the splash, straight into the tray (minimised where\n"
           "                there is no tray); the countdown runs as usual\n"
           "  --version     print the version and exit\n"
           "  --help        print this text and exit\n";
}

} // namespace korvane::app
