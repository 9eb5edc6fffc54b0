/*
 * Checks the command-line parser and the choice of data folder. parseCommandLine turns an argument
 * list into a mode, an optional folder, diff settings and an error text; the tables fix which
 * combinations and orders are accepted. isInstalledProgramFolder and resolveProgramFolder decide
 * where files go: a folder named on the command line must exist and be a directory, an installed
 * program uses the user data folder, and any other program uses its own folder when it can write
 * there, or else the user data folder, created as needed.
 */
#include "app/command_line.h"
#include "app/program_folder.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using korvane::app::CommandLine;
using korvane::app::parseCommandLine;

// One row of the table: the arguments, the expected mode and the expected folder.
struct LineCase {
    std::vector<std::string> arguments;
    CommandLine::Mode mode;
    std::optional<std::string> folder;
};

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, Parses) {
    const LineCase& c = GetParam();
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.mode, c.mode) << line.error;
    EXPECT_EQ(line.folder, c.folder);
    // The error text is non-empty exactly when the mode is Error.
    EXPECT_EQ(line.error.empty(), c.mode != CommandLine::Mode::Error);
}

using M = CommandLine::Mode;
// The order of --scan and --folder does not matter, and --help wins over --scan. An empty
// "--folder=" is an error. A repeated --folder is an error, but the first value "a" is kept.
// "scan" without dashes is rejected.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineTable,
                         ::testing::Values(LineCase{{}, M::Window, std::nullopt},
                                           LineCase{{"--folder", "/tmp/x"}, M::Window, "/tmp/x"},
                                           LineCase{{"--folder=/tmp/y"}, M::Window, "/tmp/y"},
                                           LineCase{{"--scan", "--folder", "d"}, M::Scan, "d"},
                                           LineCase{{"--folder", "d", "--scan"}, M::Scan, "d"},
                                           LineCase{{"--version"}, M::Version, std::nullopt},
                                           LineCase{{"--help"}, M::Help, std::nullopt},
                                           LineCase{{"--scan", "--help"}, M::Help, std::nullopt},
                                           LineCase{{"--folder"}, M::Error, std::nullopt},
                                           LineCase{{"--folder="}, M::Error, std::nullopt},
                                           LineCase{
                                               {"--folder", "a", "--folder", "b"}, M::Error, "a"},
                                           LineCase{{"--bogus"}, M::Error, std::nullopt},
                                           LineCase{{"scan"}, M::Error, std::nullopt}));

// A --diff next to --scan only prints diffs; followed by an argument that is not an option, it
// takes that argument as the address and selects Diff mode.
TEST(CommandLine, DiffGoesWithScanOrTakesAnAddress) {
    struct DiffCase {
        std::vector<std::string> arguments;
        CommandLine::Mode mode;
        bool printDiffs;
        std::string address;
    };
    using M = CommandLine::Mode;
    // "--diff --scan" does not take --scan as the address. An address may contain a space. A
    // second --diff, or --scan after an address, is an error; --help still wins.
    const std::vector<DiffCase> cases{
        {{"--scan", "--diff"}, M::Scan, true, ""},
        {{"--diff", "--scan"}, M::Scan, true, ""},
        {{"--scan"}, M::Scan, false, ""},
        {{"--diff", "http://127.0.0.1/a b"}, M::Diff, false, "http://127.0.0.1/a b"},
        {{"--folder", "d", "--diff", "x"}, M::Diff, false, "x"},
        {{"--diff"}, M::Error, false, ""},
        {{"--diff", "x", "--scan"}, M::Error, false, ""},
        {{"--diff", "x", "--diff", "y"}, M::Error, false, ""},
        {{"--diff", "x", "--help"}, M::Help, false, ""},
    };
    for (const DiffCase& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        // PrintToString names the failing argument list, since every case shares this loop.
        EXPECT_EQ(line.mode, c.mode) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line.printDiffs, c.printDiffs) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line.diffAddress, c.address) << ::testing::PrintToString(c.arguments);
    }
}

TEST(CommandLine, UnknownOptionIsNamedInTheError) {
    // The error text names the unknown option itself.
    EXPECT_NE(parseCommandLine({"--frobnicate"}).error.find("--frobnicate"), std::string::npos);
}

TEST(CommandLine, MinimizedStartsTheWindowAndDoesNotGoWithScan) {
    const CommandLine window = parseCommandLine({"--minimized", "--folder", "d"});
    EXPECT_EQ(window.mode, M::Window);
    EXPECT_TRUE(window.minimized);
    EXPECT_EQ(window.folder, "d");
    EXPECT_FALSE(parseCommandLine({"--folder", "d"}).minimized);

    // --minimized only goes with the window; together with --scan the error names --scan.
    const CommandLine both = parseCommandLine({"--scan", "--minimized"});
    EXPECT_EQ(both.mode, M::Error);
    EXPECT_NE(both.error.find("--scan"), std::string::npos);
}

TEST(ProgramFolder, InstalledProgramsAreTheOnesUnderUsrOrOptOrInAnInstallPrefix) {
    korvane::test::TempFolder prefix;
    std::filesystem::create_directories(prefix.path() / "bin");
    std::filesystem::create_directories(prefix.path() / "share/korvane");
    std::filesystem::create_directories(prefix.path() / "build/src/app");
    // Before any Korvane.html exists, the prefix's bin folder does not count as installed.
    EXPECT_FALSE(korvane::app::isInstalledProgramFolder(prefix.path() / "bin"));
    prefix.write("share/korvane/Korvane.html", "<html></html>");
    // A Korvane.html in share/korvane beside bin marks the prefix as installed; one next to the
    // program in build/src/app does not.
    prefix.write("build/src/app/Korvane.html", "<html></html>");

    // "/usr/../usr/bin" counts, so paths are normalised first. "/usrlocal/bin" does not count, so
    // /usr must match a whole path component. "/srv/opt/korvane" does not count, so /opt counts
    // only at the root.
    const struct {
        std::filesystem::path folder;
        bool installed;
    } cases[] = {
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/usr/../usr/bin", true},
        {"/opt/korvane/bin", true},
        {"/opt", true},
        {"/usrlocal/bin", false},
        {"/home/someone/korvane", false},
        {"/srv/opt/korvane", false},
        {prefix.path() / "bin", true},
        {prefix.path() / "build/src/app", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(korvane::app::isInstalledProgramFolder(c.folder), c.installed) << c.folder;
    }
}

TEST(ProgramFolder, InstalledProgramKeepsItsFilesInTheUserDataFolderEvenWhereItCouldWrite) {
    korvane::test::TempFolder prefix;
    korvane::test::TempFolder data;
    std::filesystem::create_directories(prefix.path() / "bin");
    std::filesystem::create_directories(prefix.path() / "share/korvane");
    prefix.write("share/korvane/Korvane.html", "<html></html>");
    const auto userData = data.path() / "Korvane";

    // An installed prefix sends files to the user data folder even though the test can write in
    // prefix/bin.
    EXPECT_EQ(
        korvane::app::resolveProgramFolder(std::nullopt, prefix.path() / "bin", userData).folder,
        userData);
    // Run as root, /usr/bin is writable and still not the place for one user's files.
    EXPECT_EQ(korvane::app::resolveProgramFolder(std::nullopt, "/usr/bin", userData).folder,
              userData);
    // A folder named on the command line is used wherever it is.
    EXPECT_EQ(korvane::app::resolveProgramFolder((prefix.path() / "bin").string(),
                                                 prefix.path() / "bin", userData)
                  .folder,
              prefix.path() / "bin");
}

// "/nonexistent" as user data folder shows that a given folder is used without falling back to it.
TEST(ProgramFolder, GivenFolderWinsAndMustExist) {
    korvane::test::TempFolder given;
    korvane::test::TempFolder exe;
    auto choice =
        korvane::app::resolveProgramFolder(given.path().string(), exe.path(), "/nonexistent");
    EXPECT_EQ(choice.folder, given.path());

    choice = korvane::app::resolveProgramFolder((given.path() / "missing").string(), exe.path(),
                                                "/nonexistent");
    // A missing folder yields an empty folder and an error, not a fallback.
    EXPECT_TRUE(choice.folder.empty());
    EXPECT_NE(choice.error.find("does not exist"), std::string::npos);

    given.write("plain-file", "x");
    choice = korvane::app::resolveProgramFolder(given.file("plain-file").string(), exe.path(),
                                                "/nonexistent");
    EXPECT_TRUE(choice.folder.empty());
    EXPECT_NE(choice.error.find("is a file, not a folder"), std::string::npos) << choice.error;
}

TEST(ProgramFolder, ExecutableFolderWhenWritableElseUserDataFolderCreated) {
    korvane::test::TempFolder exe;
    korvane::test::TempFolder data;
    const auto userData = data.path() / "share" / "Korvane";
    EXPECT_EQ(korvane::app::resolveProgramFolder(std::nullopt, exe.path(), userData).folder,
              exe.path());

    // Root ignores the permission bits, so the read-only case cannot be checked there.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    ::chmod(exe.path().c_str(), 0555);
    const auto choice = korvane::app::resolveProgramFolder(std::nullopt, exe.path(), userData);
    ::chmod(exe.path().c_str(), 0755);
    EXPECT_EQ(choice.folder, userData);
    // The user data folder, nested two levels under data, is created when chosen.
    EXPECT_TRUE(std::filesystem::is_directory(userData));
}

TEST(ProgramFolder, UserDataFolderUsedWhenTheExecutableFolderIsUnknown) {
    korvane::test::TempFolder data;
    const auto userData = data.path() / "Korvane";
    // An empty executable path means the folder is unknown; the user data folder is then chosen
    // and created.
    const auto choice = korvane::app::resolveProgramFolder(std::nullopt, {}, userData);
    EXPECT_EQ(choice.folder, userData);
    EXPECT_TRUE(std::filesystem::is_directory(userData));
}
