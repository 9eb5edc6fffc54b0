/*
 * Builds the update dialog and runs the whole version check inside the constructor, so the window
 * already shows its verdict when it appears. The check reads the version file from the server on a
 * worker thread while a wait cursor is up, shows the reply beside the program's own version, and
 * compares the two as decimal numbers. showVerdict then decides which buttons are visible: Yes and
 * Cancel when a newer version is offered, otherwise only Close. Yes hands the download address to
 * the desktop and accepts; Cancel and Close both reject.
 */
#include "update_checker.h"

#include "ui/async_task.h"
#include "ui/web_page.h"
#include "ui/widgets.h"
#include "ui/window_placement.h"
#include "version.h"
#include "version_fetch.h"
#include "version_number.h"

#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane::windows {

namespace {

// Holds the application-wide wait cursor for exactly its own lifetime, so every way out of
// fetchWhileWaiting restores it; copying is deleted so each set is undone once.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

UpdateChecker::UpdateChecker(const QString& baseUrl, const QString& downloadAddress,
                             QWidget* parent)
    : QDialog(parent), m_baseUrl(baseUrl), m_downloadAddress(downloadAddress) {
    // buildWindow must create the labels and buttons before Form_Load writes into them, and
    // adjustSize comes after the verdict so the fixed-size layout fits the text and buttons it
    // chose.
    buildWindow();
    Form_Load();
    adjustSize();
    ui::centreOver(this, parent);
}

QString UpdateChecker::versionFileAddress(const QString& baseUrl) {
    return baseUrl + QLatin1String("/korvane/korvanever.txt");
}

void UpdateChecker::buildWindow() {
    setObjectName(QStringLiteral("frmupdate"));
    setWindowTitle(QStringLiteral("Korvane Update"));
    ui::makeModalToProgram(this);

    m_label1 = ui::plainLabel(this, "Label1", QStringLiteral("Searching for newer versions of KV"));
    QFont bold = m_label1->font();
    bold.setBold(true);
    m_label1->setFont(bold);
    m_currentVersion = ui::plainLabel(this, "currentversion", QString());
    m_newestVersion = ui::plainLabel(this, "newestversion", QString());
    // Whatever the server sends must not stretch the window; a long reply is cut at the edge.
    m_newestVersion->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With the Ignored policy the label's own width hint counts for nothing, so this minimum is
    // what reserves room for the reply.
    m_newestVersion->setMinimumWidth(140);

    auto* versions = new QGridLayout;
    versions->addWidget(ui::plainLabel(this, "Label2", QStringLiteral("Current  Version :")), 0, 0);
    versions->addWidget(m_currentVersion, 0, 1);
    versions->addWidget(ui::plainLabel(this, "Label3", QStringLiteral("Newest  Version :")), 1, 0);
    versions->addWidget(m_newestVersion, 1, 1);
    versions->setColumnStretch(1, 1);

    m_command1 = ui::button(this, "Command1", QStringLiteral("&Yes"), ui::EnterKey::DialogDefault);
    // Yes is the default button, so Enter takes the offered update when it is shown.
    m_command1->setDefault(true);
    m_command2 =
        ui::button(this, "Command2", QStringLiteral("&Cancel"), ui::EnterKey::DialogDefault);
    m_command3 =
        ui::button(this, "Command3", QStringLiteral("Cl&ose"), ui::EnterKey::DialogDefault);
    connect(m_command1, &QPushButton::clicked, this, &UpdateChecker::openDownloadPage);
    connect(m_command2, &QPushButton::clicked, this, &UpdateChecker::Command2_Click);
    connect(m_command3, &QPushButton::clicked, this, &UpdateChecker::Command3_Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_command1);
    buttons->addWidget(m_command2);
    buttons->addWidget(m_command3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label1);
    layout->addSpacing(8);
    layout->addLayout(versions);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // SetFixedSize pins the dialog to the layout's size hint, so hiding or showing buttons in
    // showVerdict re-fits the window instead of leaving a gap.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void UpdateChecker::Form_Load() {
    const QString own = QString::fromLatin1(kProgramVersion);
    m_currentVersion->setText(own);

    // On a failed fetch the newest-version label stays empty and only the verdict says so.
    const VersionFetch reply = fetchWhileWaiting(versionFileAddress(m_baseUrl));
    if (!reply.ok) {
        showVerdict(QStringLiteral("Unable to check for updates!"), false);
        return;
    }
    m_newestVersion->setText(QString::fromUtf8(reply.body));

    // Compared as written, as both are shown: a verdict from rounded numbers would call 3.10 no
    // newer than the 3.00 shown beside it.
    const auto newer = compareVersions(reply.body, kProgramVersion);
    // No result when either text is not a decimal number, e.g. an error page; the reply text stays
    // shown. Example: reply "3.5\r\n" against "3.49" trims to fractions "5" and "49"; '5' > '4',
    // so the reply is newer and the update is offered.
    if (!newer) {
        showVerdict(QStringLiteral("Unable to check for updates!"), false);
    } else if (*newer <= 0) {
        showVerdict(QStringLiteral("Your version is up to date!"), false);
    } else {
        showVerdict(QStringLiteral("A new update is available!"), true);
    }
}

VersionFetch UpdateChecker::fetchWhileWaiting(const QString& address) {
    // Lives until the return value is built, so the cursor comes back only after the fetch is
    // over.
    const WaitCursor waitCursor;
    // Nothing when the program quits meanwhile: the check then counts as failed.
    return ui::runAndWait([url = address.toStdString()] { return fetchVersionFile(url); },
                          QEventLoop::ExcludeUserInputEvents)
        .value_or(VersionFetch{});
}

void UpdateChecker::showVerdict(const QString& text, bool updateAvailable) {
    m_label1->setText(text);
    // Exactly one group is visible at a time: Yes and Cancel together, or Close alone.
    m_command1->setVisible(updateAvailable);
    m_command2->setVisible(updateAvailable);
    m_command3->setVisible(!updateAvailable);
}

void UpdateChecker::openDownloadPage() {
    // Handing the address to the desktop is all; the download is the browser's business.
    ui::openWebPage(m_downloadAddress);
    // Accepting, unlike Cancel and Close, lets a caller of exec() tell that the download page was
    // opened.
    accept();
}

void UpdateChecker::Command2_Click() {
    reject();
}

void UpdateChecker::Command3_Click() {
    reject();
}

} // namespace korvane::windows
