// Start at Login: the autostart entry written and removed in a temporary XDG_CONFIG_HOME, its
// command read back as a desktop would read it, the File menu entry, and --minimized start-up.
#include "app/autostart.h"
#include "app/main_window.h"
#include "tray/tray_controller.h"
#include "tray/tray_icon_backend.h"

#include "main_window_fixture.h"
#include "message_catcher.h"
#include "recording_tray.h"
#include "temp_folder.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using korvane::app::Autostart;
using korvane::app::MainWindow;
using korvane::test::TempFolder;

namespace {

// Reads an Exec value back the way the desktop entry format says a launcher does: first the
// string escapes of the value, then the quoting of the arguments. Independent of the writer.
std::vector<std::string> launcherArguments(const std::string& value) {
    std::string line;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            line += next == 'n'   ? '\n'
                    : next == 't' ? '\t'
                    : next == 'r' ? '\r'
                    : next == 's' ? ' '
                                  : next;
        } else {
            line += value[i];
        }
    }
    // Second pass: split on spaces outside double quotes. Inside quotes a backslash makes the next
    // character literal, so "a\"b" yields a"b.
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size()) {
                current += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            // An opening quote starts an argument even if nothing follows, so "" yields one empty
            // argument.
            quoted = inArgument = true;
        } else if (c == ' ') {
            // Only a started argument is pushed, so a run of several spaces yields no empty
            // arguments.
            if (inArgument) {
                arguments.push_back(current);
            }
            current.clear();
            inArgument = false;
        } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            current += line[++i];
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments.push_back(current);
    }
    return arguments;
}

// Returns the value of the first Exec key that starts a line after the first, up to the next
// newline, or empty when there is none. 6 is the length of "\nExec=". When the value ends the text
// without a newline, end is npos and substr takes everything that remains.
std::string execOf(const std::string& entry) {
    const auto start = entry.find("\nExec=");
    if (start == std::string::npos) {
        return {};
    }
    const auto end = entry.find('\n', start + 1);
    return entry.substr(start + 6, end - start - 6);
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    // Saves the previous value before setting the new one. An unset variable is saved as nullopt,
    // so the destructor unsets it again instead of leaving an empty value.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // Only the pointer is kept, so the name must outlive the object. Every caller here passes a
    // string literal.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(Autostart, EntryIsWrittenWithACommandThatAnyFolderNameLeavesIntact) {
    // Each folder holds something a shell, the quoting rules, the % field codes, the escape rules
    // or XML would treat specially. Each must come back from launcherArguments as one argument,
    // byte for byte.
    const char* const folders[] = {
        "/home/ann/korvane",   "/home/ann/my sites", "/tmp/quote\"d",    "/tmp/dollar$HOME",
        "/tmp/back\\slash",    "/tmp/100%f",         "/tmp/tick`ls`",    "/tmp/semi;colon&amp",
        "/tmp/new\nline\ttab", "/tmp/apos'trophe",   "/tmp/ünïcödé dir",
    };
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        // A fresh config folder for each folder name, so enabled() starts false every time round.
        TempFolder config;
        Autostart autostart(config.path());
        EXPECT_FALSE(autostart.enabled());
        const std::filesystem::path program = "/opt/Korvane 3/bin/korvane";

        ASSERT_TRUE(autostart.enable(program, std::filesystem::path(folder))) << autostart.error();
        EXPECT_TRUE(autostart.enabled());
        EXPECT_EQ(autostart.entryPath(), config.path() / "autostart" / "korvane.desktop");

        const std::string entry = config.read("autostart/korvane.desktop");
        EXPECT_EQ(launcherArguments(execOf(entry)),
                  (std::vector<std::string>{program.string(), "--minimized", "--folder", folder}));
        // desktop-file-validate must be runnable. If it does not finish within 30 seconds the
        // assertion stops the test.
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"),
                       {QString::fromStdString(autostart.entryPath().string())});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();

        ASSERT_TRUE(autostart.disable()) << autostart.error();
        EXPECT_FALSE(autostart.enabled());
        EXPECT_FALSE(config.exists("autostart/korvane.desktop"));
        // A second disable() with no entry on disk must still report success.
        EXPECT_TRUE(autostart.disable()) << "removing a missing entry is no error";
    }
}

TEST(Autostart, WithoutAGivenFolderTheCommandIsTheProgramMinimized) {
    TempFolder config;
    Autostart autostart(config.path());
    // With no folder there is no --folder argument. This path needs no quoting, so the raw Exec
    // text can be compared.
    ASSERT_TRUE(autostart.enable("/usr/bin/korvane", std::nullopt));
    EXPECT_EQ(execOf(config.read("autostart/korvane.desktop")), "/usr/bin/korvane --minimized");
}

TEST(Autostart, ConfigHomeComesFromXdgConfigHomeOrHome) {
    const struct {
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        std::filesystem::path expected;
    } cases[] = {
        {"/cfg", "/home/ann", "/cfg"},
        {"relative/cfg", "/home/ann", "/home/ann/.config"},
        {"", "/home/ann", "/home/ann/.config"},
        {std::nullopt, "/home/ann", "/home/ann/.config"},
    };
    for (const auto& c : cases) {
        // Both guards live only for one loop pass, so each case starts from the environment as the
        // last pass restored it.
        ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Autostart::configHomeFromEnvironment(), c.expected);
    }
}

TEST(Autostart, AnUnwritableFolderIsReportedNotIgnored) {
    TempFolder config;
    // A plain file named autostart stands where the folder must be created, so enable() fails and
    // its error names that path.
    config.write("autostart", "a file where the folder should be");
    Autostart autostart(config.path());
    EXPECT_FALSE(autostart.enable("/usr/bin/korvane", std::nullopt));
    EXPECT_NE(autostart.error().find("autostart"), std::string::npos) << autostart.error();
    EXPECT_FALSE(autostart.enabled());
}

namespace {

class StartAtLogin : public ::testing::Test {
protected:
    // trayAvailable=false makes the recording backend report that no tray exists. m_tray is taken
    // before ownership moves into the options; it stays usable while m_window owns the backend.
    void start(std::optional<std::filesystem::path> givenFolder, bool minimized = false,
               bool trayAvailable = true) {
        auto tray = std::make_unique<korvane::test::RecordingBackend>(trayAvailable);
        m_tray = tray.get();
        MainWindow::Options options = korvane::test::windowOptions(std::move(tray));
        options.givenFolder = std::move(givenFolder);
        m_window = std::make_unique<MainWindow>(m_folder.path(), std::move(options));
        m_window->Form_Load(minimized);
    }
    QAction* action() const {
        return m_window->findChild<QAction*>(QStringLiteral("startAtLogin"));
    }
    QMenu* fileMenu() const { return m_window->findChild<QMenu*>(QStringLiteral("file")); }
    std::filesystem::path entry() const { return m_config.file("autostart/korvane.desktop"); }

    TempFolder m_folder;
    TempFolder m_config;
    // Members are initialised in declaration order, so m_config's folder exists before m_env
    // points XDG_CONFIG_HOME at it. In reverse order at destruction, the old value is restored
    // before that folder goes away.
    ScopedEnv m_env{"XDG_CONFIG_HOME", m_config.path().string()};
    korvane::test::RecordingBackend* m_tray = nullptr;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace

TEST_F(StartAtLogin, FileMenuEntrySitsAboveExitAfterItsOwnSeparator) {
    start(std::nullopt);
    ASSERT_NE(action(), nullptr);
    EXPECT_EQ(action()->text(), QStringLiteral("Start at &Login"));
    EXPECT_TRUE(action()->isCheckable());
    const QList<QAction*> items = fileMenu()->actions();
    QStringList order;
    for (const QAction* item : items) {
        order.append(item->isSeparator() ? QStringLiteral("-") : item->objectName());
    }
    // at >= 2 makes sure the separator before the entry exists and that mid(at - 1) starts at it.
    // Expected order: setup, …, -, startAtLogin, -, exit.
    const qsizetype at = order.indexOf(QStringLiteral("startAtLogin"));
    ASSERT_GE(at, 2);
    EXPECT_EQ(order.mid(at - 1), (QStringList{QStringLiteral("-"), QStringLiteral("startAtLogin"),
                                              QStringLiteral("-"), QStringLiteral("exit")}));
    EXPECT_EQ(order.first(), QStringLiteral("setup"));
}

TEST_F(StartAtLogin, CheckingWritesTheEntryWithTheGivenFolderAndUncheckingRemovesIt) {
    start(m_folder.path());
    EXPECT_FALSE(action()->isChecked());

    action()->trigger();
    EXPECT_TRUE(action()->isChecked());
    ASSERT_TRUE(std::filesystem::exists(entry()));
    const std::vector<std::string> arguments =
        launcherArguments(execOf(m_config.read("autostart/korvane.desktop")));
    ASSERT_EQ(arguments.size(), 4U);
    // The Exec program is the running executable's own path, here the test binary.
    EXPECT_EQ(arguments[0], QCoreApplication::applicationFilePath().toStdString());
    EXPECT_EQ(arguments[1], "--minimized");
    EXPECT_EQ(arguments[2], "--folder");
    EXPECT_EQ(arguments[3], m_folder.path().string());

    action()->trigger();
    EXPECT_FALSE(action()->isChecked());
    EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST_F(StartAtLogin, CheckMarkFollowsTheEntryOnDiskEachTimeTheMenuOpens) {
    std::filesystem::create_directories(entry().parent_path());
    // A minimal entry written before the window exists, as an earlier run would leave it;
    // enabled() must accept it as it stands.
    m_config.write("autostart/korvane.desktop", "[Desktop Entry]\nType=Application\n");
    start(std::nullopt);
    EXPECT_TRUE(action()->isChecked()) << "an entry made in an earlier run";

    std::filesystem::remove(entry());
    // Emitting aboutToShow directly re-reads the disk without the menu having to be shown.
    Q_EMIT fileMenu()->aboutToShow();
    EXPECT_FALSE(action()->isChecked());
}

TEST_F(StartAtLogin, EntryThatCannotBeWrittenIsReportedAndLeftUnchecked) {
    // The catcher is set up before the window is started, so it records the one message that the
    // failed trigger produces.
    m_config.write("autostart", "a file where the folder should be");
    korvane::test::MessageCatcher messages;
    start(std::nullopt);
    action()->trigger();
    EXPECT_FALSE(action()->isChecked());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().startsWith(
        QStringLiteral("Start at Login could not be turned on: ")))
        << messages.texts().first().toStdString();
}

TEST_F(StartAtLogin, MinimizedStartGoesStraightIntoTheTrayWithTheCountdownRunning) {
    start(std::nullopt, true);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(m_window->tray().inTray());
    EXPECT_EQ(m_tray->callsOf(korvane::test::RecordingBackend::Kind::Add).size(), 1U);
    // The countdown timer is looked up by its object name; it must be running even though the
    // window starts hidden.
    EXPECT_TRUE(m_window->findChild<QTimer*>(QStringLiteral("Timer3"))->isActive());

    // The tray's double-click brings it back as after any other stay in the tray.
    m_tray->onDoubleClick();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(m_window->tray().inTray());
}

TEST_F(StartAtLogin, MinimizedStartWithoutATrayIsMinimisedInstead) {
    // Without a tray, a minimized start minimizes the window, makes no Add call to the backend,
    // and still starts the countdown.
    start(std::nullopt, true, false);
    EXPECT_TRUE(m_window->isMinimized());
    EXPECT_FALSE(m_window->tray().inTray());
    EXPECT_TRUE(m_tray->callsOf(korvane::test::RecordingBackend::Kind::Add).empty());
    EXPECT_TRUE(m_window->findChild<QTimer*>(QStringLiteral("Timer3"))->isActive());
}
