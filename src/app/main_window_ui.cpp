// The main window's controls and menus, placed as designed (twips converted to pixels).
#include "app/main_window.h"

#include "app/changed_list_menu.h"
#include "app/site_list_box.h"
#include "ui/contrast.h"
#include "ui/designed_block.h"
#include "ui/twips.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <initializer_list>

namespace korvane::app {

namespace {

using ui::named;

QPushButton* button(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* result = ui::button(parent, name, caption, ui::EnterKey::Ignored);
    result->setGeometry(place);
    return result;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* result = ui::plainLabel(parent, name, text);
    result->setGeometry(place);
    return result;
}

} // namespace

void MainWindow::buildUi() {
    using ui::twipsRect;
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ui::px(8610), ui::px(3300));
    setCentralWidget(client);

    auto* frame = named(new QGroupBox(client), "Frame1");
    frame->setGeometry(twipsRect(120, 0, 8415, 3255));

    m_list = named(new SiteListBox(frame), "List1");
    m_list->setGeometry(twipsRect(120, 240, 8175, 2010));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A pass adds a row and lets events run at every changed site; laid out in batches, the list
    // costs the same at each of them however many rows it already holds.
    m_list->setLayoutMode(QListView::Batched);
    // Its rows are read with their addresses; the list itself needs a name of its own.
    m_list->setAccessibleName(QStringLiteral("Changed sites"));
    m_list->setAccessibleDescription(
        QStringLiteral("Pages that changed since they were last checked; Enter or a double-click "
                       "opens the selected page"));

    m_delete =
        button(frame, "DeleteMessage", QStringLiteral("Delete"), twipsRect(480, 2400, 1335, 255));
    m_viewLog =
        button(frame, "EmailMessage", QStringLiteral("View Log"), twipsRect(2040, 2400, 1335, 255));
    m_clear = button(frame, "clear", QStringLiteral("Clear"), twipsRect(3600, 2400, 1335, 255));
    m_update = button(frame, "update", QStringLiteral("Update"), twipsRect(5160, 2400, 1335, 255));
    m_update->setDefault(true);

    auto* caption =
        label(frame, "Label3", QStringLiteral("Next Update"), twipsRect(6960, 2400, 1215, 255));
    QFont captionFont(QStringLiteral("MS Sans Serif"));
    captionFont.setPointSizeF(8.25);
    captionFont.setBold(true);
    caption->setFont(captionFont);

    m_countdownLabel =
        label(frame, "Label1", QStringLiteral("00:00:00"), twipsRect(6840, 2760, 1455, 375));
    QFont countdownFont(QStringLiteral("Arial"));
    countdownFont.setPointSizeF(14.25);
    countdownFont.setBold(true);
    m_countdownLabel->setFont(countdownFont);
    showCountdownColour();
    // A label's name is its text, which is the time here, so the description says what it is.
    m_countdownLabel->setAccessibleDescription(QStringLiteral("Time left until the next update"));

    m_info = label(frame, "lblinfo", QString(), twipsRect(120, 2760, 6735, 375));
    m_info->setAccessibleDescription(QStringLiteral("Status line"));

    setTabOrder(m_list, m_delete);
    setTabOrder(m_delete, m_viewLog);
    setTabOrder(m_viewLog, m_clear);
    setTabOrder(m_clear, m_update);

    // The page check panel lies below the visible client area: the scan drives it, the user
    // never sees it. Neither may Tab or a screen reader reach it, and a screen reader reads every
    // child of a window, hidden or not (a combo box's rows even as showing). So the panel's
    // controls sit, placed as designed, in a window of their own that is never shown; hidden
    // there, they still hold the address, the page and the digest of the pass.
    auto* panel = named(new QWidget(client, Qt::Window), "pageCheckPanel");
    panel->setGeometry(client->geometry());
    m_combo = named(new QComboBox(panel), "Combo1");
    m_combo->setEditable(true);
    m_combo->addItems({QStringLiteral("http://www.example.com/"),
                       QStringLiteral("http://www.example.org/"),
                       QStringLiteral("http://www.example.net/")});
    m_combo->setGeometry(twipsRect(120, 3600, 4095, 315));
    m_get = button(panel, "Command1", QStringLiteral("Get"), twipsRect(4320, 3660, 1095, 255));
    m_get->setFocusPolicy(Qt::NoFocus);
    m_page = named(new QPlainTextEdit(panel), "Text2");
    m_page->setGeometry(twipsRect(120, 3960, 8415, 3975));
    m_page->setReadOnly(true);
    m_page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_page->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_page->setFocusPolicy(Qt::NoFocus);
    m_combo->setFocusPolicy(Qt::NoFocus);
    m_hash = label(panel, "lblHash", QString(), twipsRect(120, 8040, 4095, 255));
    for (QWidget* helper : std::initializer_list<QWidget*>{m_combo, m_get, m_page, m_hash}) {
        helper->hide();
    }

    m_timer3 = named(new QTimer(this), "Timer3");
    m_timer3->setInterval(1000);

    connect(m_timer3, &QTimer::timeout, this, &MainWindow::Timer3_Timer);
    connect(m_update, &QPushButton::clicked, this, &MainWindow::update_Click);
    connect(m_delete, &QPushButton::clicked, this, &MainWindow::DeleteMessage_Click);
    connect(m_clear, &QPushButton::clicked, this, &MainWindow::clear_Click);
    connect(m_viewLog, &QPushButton::clicked, this, &MainWindow::EmailMessage_Click);
    connect(m_get, &QPushButton::clicked, this, &MainWindow::getPage);
    connect(m_list, &SiteListBox::userSelected, this, &MainWindow::List1_Click);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &MainWindow::List1_DblClick);
    connect(m_list, &SiteListBox::deleteRequested, this, &MainWindow::DeleteMessage_Click);
    m_listMenu = new ChangedListMenu(*this, *m_list);

    buildMenus();
    // Larger where the desktop's font needs it; the window is held at the size that results.
    ui::growToText(client);
}

void MainWindow::showCountdownColour() {
    // The designed blue, unless the theme's background leaves it unreadable (1.4:1 on a dark
    // grey): then the nearest blue that is not.
    // The frame behind it inherits this window's palette, which a theme change reaches first.
    const QColor background = palette().color(m_countdownLabel->parentWidget()->backgroundRole());
    QPalette palette = m_countdownLabel->palette();
    palette.setColor(QPalette::WindowText, ui::readableOn(Qt::blue, background));
    m_countdownLabel->setPalette(palette);
}

void MainWindow::buildMenus() {
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption, auto handler) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto addSeparator = [](QMenu* menu, const char* name) {
        menu->addSeparator()->setObjectName(QLatin1String(name));
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("file"));
    addItem(file, "setup", QStringLiteral("&Setup"), &MainWindow::setup_Click);
    addItem(file, "siteStatus", QStringLiteral("Site S&tatus..."), &MainWindow::siteStatus_Click);
    addSeparator(file, "startAtLoginSeparator");
    m_startAtLogin = file->addAction(QStringLiteral("Start at &Login"));
    m_startAtLogin->setObjectName(QStringLiteral("startAtLogin"));
    m_startAtLogin->setCheckable(true);
    connect(m_startAtLogin, &QAction::triggered, this, &MainWindow::startAtLogin_Click);
    connect(file, &QMenu::aboutToShow, this, &MainWindow::showStartAtLoginState);
    showStartAtLoginState();
    addSeparator(file, "nothing");
    addItem(file, "exit", QStringLiteral("E&xit"), &MainWindow::close);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("help"));
    addItem(help, "blank", QStringLiteral("&Contents"), &MainWindow::blank_Click);
    addSeparator(help, "blank1");
    addItem(help, "miravellwebpage", QStringLiteral("&Miravell Webpage"),
            &MainWindow::miravellwebpage_Click);
    addSeparator(help, "ss");
    addItem(help, "checkforupdate", QStringLiteral("&Check For Update"),
            &MainWindow::checkforupdate_Click);
    addSeparator(help, "ss1");
    addItem(help, "about", QStringLiteral("&About"), &MainWindow::about_Click);
}

} // namespace korvane::app
