/*
 * Provides help windows, one per help file, found again through a registry keyed by the file's
 * path. showContents reuses or creates the window, reloads the file, brings the window forward and
 * scrolls to the contents anchor. load reads the file as UTF-8 HTML into a QTextBrowser that
 * follows no links itself; followLink routes clicks instead. After each load and each palette
 * change, the heading colours are worked out again.
 */
#include "help_window.h"

#include "ui/artwork.h"
#include "ui/contrast.h"
#include "ui/own_window.h"
#include "ui/web_page.h"
#include "ui/window_placement.h"
#include "ui/window_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>
#include <QVBoxLayout>

namespace korvane::windows {

namespace {

constexpr auto kContentsAnchor = "contents";

// By the help file each shows.
ui::WindowRegistry<HelpWindow>& openWindows() {
    // A function-local static, built on first use and shared by every help window.
    static ui::WindowRegistry<HelpWindow> windows;
    return windows;
}

} // namespace

QString HelpWindow::helpFilePath() {
    return helpFilePath(QCoreApplication::applicationDirPath());
}

QString HelpWindow::helpFilePath(const QString& programFolder) {
    const QString beside = programFolder + QLatin1String("/Korvane.html");
    const QString installed =
        QDir::cleanPath(programFolder + QLatin1String("/" KORVANE_DATA_FROM_BIN "/Korvane.html"));
    // The file beside the program wins unless it is missing and the installed one exists. When
    // neither exists, the path beside the program is returned, so the missing-file message names
    // that path.
    return !QFileInfo::exists(beside) && QFileInfo::exists(installed) ? installed : beside;
}

HelpWindow::HelpWindow(const QString& helpFile, QWidget* parent)
    : QWidget(parent, Qt::Window), m_helpFile(helpFile) {
    setObjectName(QStringLiteral("helpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Korvane Help"));
    setWindowIcon(ui::applicationIcon());
    resize(680, 560);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpText"));
    m_browser->setAccessibleName(QStringLiteral("Korvane Help"));
    // The browser follows no link by itself: page anchors are handled here, web addresses go to
    // the desktop's browser, anything else is ignored.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->document()->setDocumentMargin(12);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);

    // A reading window closes from the keyboard as other viewers do.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    load();
}

HelpWindow* HelpWindow::showContents(const QString& helpFile, QWidget* parent) {
    HelpWindow* window = openWindows().find(helpFile);
    if (window != nullptr) {
        // Links such as "#contents" still resolve after a reload, so the scroll below works for a
        // reused window too.
        window->load(); // the file may have appeared or changed since
    } else {
        window = new HelpWindow(helpFile, parent);
        openWindows().add(window, helpFile);
        ui::centreOver(window, parent);
    }
    ui::bringToFront(window);
    window->showTableOfContents();
    return window;
}

void HelpWindow::closeAll() {
    for (HelpWindow* window : openWindows().windows()) {
        window->close();
    }
}

void HelpWindow::load() {
    QFile file(m_helpFile);
    // Existence is checked first so that a missing file and an unreadable one get different
    // messages.
    if (!file.exists()) {
        m_browser->setPlainText(QStringLiteral("The help file %1 is missing.").arg(m_helpFile));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_browser->setPlainText(QStringLiteral("The help file %1 cannot be read: %2")
                                    .arg(m_helpFile, file.errorString()));
        return;
    }
    // setHtml replaces the whole document and with it any earlier recolouring, so the headings are
    // coloured again right after.
    m_browser->setHtml(QString::fromUtf8(file.readAll()));
    showHeadingColours();
}

void HelpWindow::showHeadingColours() {
    // The page's designed heading colour, as its style sheet gives it.
    static const QColor designed(0x16, 0x4a, 0x8c);
    // The page inherits this window's palette, which a theme change reaches first.
    const QColor shown = ui::readableOn(designed, palette().color(QPalette::Base));
    QTextDocument* page = m_browser->document();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        // Level 0 means the block is not a heading.
        if (block.blockFormat().headingLevel() == 0) {
            continue;
        }
        QTextCursor cursor(block);
        cursor.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat colour;
        colour.setForeground(shown);
        // Merging sets only the foreground, so the heading keeps its size and weight.
        cursor.mergeCharFormat(colour);
    }
}

void HelpWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The page's Base colour may have changed, and with it the readable heading colour.
    if (event->type() == QEvent::PaletteChange) {
        showHeadingColours();
    }
}

void HelpWindow::showTableOfContents() {
    m_browser->scrollToAnchor(QLatin1String(kContentsAnchor));
}

void HelpWindow::followLink(const QUrl& url) {
    // A link of only a fragment, such as "#install", scrolls within the page. The scheme is
    // compared in lower case, so "HTTPS:" works too; file, mailto and other schemes do nothing.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        m_browser->scrollToAnchor(url.fragment());
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        ui::openWebPage(url.toString());
    }
}

} // namespace korvane::windows
