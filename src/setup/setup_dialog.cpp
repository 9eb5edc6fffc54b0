#include "setup_dialog.h"

#include "scan/change_log.h"
#include "setup/add_refusal.h"
#include "setup/address_check.h"
#include "setup/site_grid.h"
#include "store/settings_file.h"
#include "store/site_list_file.h"
#include "store/text.h"
#include "ui/context_menu_key.h"
#include "ui/designed_block.h"
#include "ui/message_box.h"
#include "ui/twips.h"
#include "ui/widgets.h"
#include "ui/window_placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTableWidget>

#include <algorithm>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::setup {

namespace {

template <typename Widget>
Widget* place(Widget* widget, const char* name, const QRect& twipsPlace) {
    ui::named(widget, name)->setGeometry(twipsPlace);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& twipsPlace) {
    QLabel* created = ui::plainLabel(parent, name, text);
    created->setGeometry(twipsPlace);
    return created;
}

// The first sentence says what failed, the second why, in plain words.
QString notSaved(const QString& what, const store::Failure& failure) {
    return what + QLatin1Char(' ') + QString::fromStdString(store::describe(failure));
}

bool sameSites(const std::vector<ListedSite>& a, const std::vector<ListedSite>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].sameSite(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

SetupDialog::SetupDialog(const std::filesystem::path& folder, SetupHost& host, QWidget* parent)
    : QDialog(parent), m_folder(folder), m_host(host),
      m_store(std::make_shared<SiteListStore>(folder)) {
    ui::enableShiftF10Menus();
    buildControls();
    Form_Load();
    // Grown, where the desktop's font needs it, once the lists hold their texts.
    ui::growToText(m_sitesFrame->parentWidget());
    ui::centreOnScreen(this);
}

SetupDialog::~SetupDialog() = default;

void SetupDialog::buildControls() {
    using ui::twipsRect;
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    ui::makeModalToProgram(this);
    // Smaller than designed only where the screen is: the controls then scroll.
    QWidget* block = ui::designedBlock(this, QSize(ui::px(5865), ui::px(6510)));

    m_sitesFrame = place(new QGroupBox(QStringLiteral("&Sites to monitor"), block), "Frame1",
                         twipsRect(120, 120, 5655, 3855));
    m_nameLabel =
        label(m_sitesFrame, "Label4", QStringLiteral("Name"), twipsRect(120, 480, 2655, 255));
    m_nameBox = place(new QLineEdit(m_sitesFrame), "Text1", twipsRect(120, 720, 2655, 375));
    m_addressLabel =
        label(m_sitesFrame, "Label5", QStringLiteral("Site"), twipsRect(2880, 480, 2655, 255));
    m_addressBox = place(new QLineEdit(m_sitesFrame), "txtName", twipsRect(2880, 720, 2655, 375));
    m_grid = place(new QTableWidget(m_sitesFrame), "client", twipsRect(120, 1200, 5415, 1455));
    m_nameBox->setAccessibleName(QStringLiteral("Name"));
    m_addressBox->setAccessibleName(QStringLiteral("Site"));
    m_addressBox->setAccessibleDescription(QStringLiteral("The address of the page"));
    m_grid->setAccessibleName(QStringLiteral("Sites to monitor"));
    m_add = place(new QPushButton(QStringLiteral("&Add"), m_sitesFrame), "cmdAdd",
                  twipsRect(120, 2760, 1455, 375));
    m_remove = place(new QPushButton(QStringLiteral("&Remove"), m_sitesFrame), "cmdRemove",
                     twipsRect(2160, 2760, 1455, 375));
    m_clear = place(new QPushButton(QStringLiteral("C&lear"), m_sitesFrame), "cmdClear",
                    twipsRect(4080, 2760, 1455, 375));
    m_countLabel = label(m_sitesFrame, "lblClients", QStringLiteral("Total Sites"),
                         twipsRect(120, 3240, 5415, 255));
    m_count = label(m_sitesFrame, "lblDisplay", QString(), twipsRect(120, 3480, 5415, 255));
    m_count->setAccessibleDescription(QStringLiteral("Total Sites"));

    m_optionsFrame = place(new QGroupBox(QStringLiteral("Options"), block), "Frame2",
                           twipsRect(120, 4080, 5655, 1590));
    m_logFrame = place(new QGroupBox(QStringLiteral("Log"), m_optionsFrame), "Frame3",
                       twipsRect(120, 240, 1935, 735));
    // Unnamed, a frame inside a frame would be read with the outer frame's title.
    m_logFrame->setAccessibleName(QStringLiteral("Log"));
    m_checklog = place(new QCheckBox(QStringLiteral("Log Changes"), m_logFrame), "checklog",
                       twipsRect(240, 240, 1455, 375));
    m_updateFrame = place(new QGroupBox(QStringLiteral("Update"), m_optionsFrame), "U",
                          twipsRect(2400, 240, 3135, 735));
    m_updateFrame->setAccessibleName(QStringLiteral("Update"));
    m_updatetimes =
        place(new QComboBox(m_updateFrame), "updatetimes", twipsRect(120, 240, 2895, 315));
    m_updatetimes->setEditable(false);
    m_updatetimes->setAccessibleName(QStringLiteral("Update"));
    m_updatetimes->setAccessibleDescription(QStringLiteral("How often the sites are checked"));
    // Below the Log and Update frames, lined up with "Log Changes" and clear of the frame's lower
    // edge, one strip each; the Options frame is taller by those strips, and the button frame
    // and the dialog move down by the second.
    m_checkTextOnly =
        place(new QCheckBox(QStringLiteral("Ignore changes in markup only"), m_optionsFrame),
              "checkTextOnly", twipsRect(360, 990, 5175, 255));
    m_checkVolatile = place(
        new QCheckBox(QStringLiteral("Ignore parts that change on every visit"), m_optionsFrame),
        "checkVolatile", twipsRect(360, 1260, 5175, 255));

    m_buttonFrame =
        place(new QGroupBox(QString(), block), "Frame5", twipsRect(120, 5700, 5655, 705));
    m_save = place(new QPushButton(QStringLiteral("&Save"), m_buttonFrame), "SaveEmail",
                   twipsRect(1320, 240, 1215, 375));
    m_cancel = place(new QPushButton(QStringLiteral("&Cancel"), m_buttonFrame), "cmdClose",
                     twipsRect(3240, 240, 1215, 375));

    // Tab walks the controls as they stand: top to bottom, left to right.
    QWidget* const order[] = {m_nameBox,       m_addressBox,    m_grid,     m_add,
                              m_remove,        m_clear,         m_checklog, m_updatetimes,
                              m_checkTextOnly, m_checkVolatile, m_save,     m_cancel};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }

    // No button is pressed by Enter: the automatic default would add, remove or clear on a key
    // meant for a box or the grid.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Tab leaves the grid for the next control; the arrow keys move inside it.
    m_grid->setTabKeyNavigation(false);

    m_add->setEnabled(false);
    m_remove->setEnabled(false);
    m_clear->setEnabled(false);

    connect(m_add, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { cmdRemove_Click(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { cmdClear_Click(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(m_save, &QPushButton::clicked, this, [this] { SaveEmail_Click(); });
    connect(m_addressBox, &QLineEdit::textChanged, this, [this] { txtName_Change(); });
    // Only a pick by the user sets the interval; selecting an entry from code does not.
    connect(m_updatetimes, &QComboBox::activated, this,
            [this](int index) { updatetimes_Click(index); });
    m_grid->viewport()->installEventFilter(this);
    m_grid->installEventFilter(this);
    // A row picked with the arrow keys counts as a click on it; a row made current by the
    // program does not.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (m_gridKeyDown) {
            client_Click();
        }
    });
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->installEventFilter(this);
    }
}

void SetupDialog::Form_Load() {
    ui::centreOnScreen(this);
    for (const std::string_view text : store::kFrequencyTexts) {
        m_updatetimes->addItem(ui::toQString(text));
    }
    site_grid::configure(m_grid);
    GetUrls();
    LoadOptions();
}

void SetupDialog::GetUrls() {
    showSites(m_store->load());
    site_grid::makeCurrent(m_grid, 0);
}

void SetupDialog::showSites(std::vector<ListedSite> sites) {
    m_sites = std::move(sites);
    if (m_sites.empty()) {
        site_grid::clear(m_grid);
    } else {
        site_grid::fill(m_grid, m_sites);
    }
    showCount();
}

void SetupDialog::showCount() {
    m_count->setText(QString::number(m_sites.size()));
}

void SetupDialog::LoadOptions() {
    const store::Options options = store::SettingsFile(m_folder).read();
    m_checklog->setChecked(options.logEnabled);
    m_checkTextOnly->setChecked(options.textOnly);
    m_checkVolatile->setChecked(options.volatileLines);
    m_host.setLogEnabled(options.logEnabled);
    m_host.setInterval(options.interval);
    selectFrequency(ui::toQString(options.frequencyText));
    m_host.clearStatus();
}

void SetupDialog::selectFrequency(const QString& text) {
    int index = m_updatetimes->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        index = m_updatetimes->findText(ui::toQString(store::kDefaultFrequency));
    }
    m_updatetimes->setCurrentIndex(index);
}

void SetupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_nameBox->setFocus();
}

void SetupDialog::keyPressEvent(QKeyEvent* event) {
    // Without a cancel button Esc leaves the dialog open: closing would drop the options picked.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool SetupDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonRelease) {
        client_Click();
    }
    // The menu of a site: on the row under the pointer, or from the keyboard on the current row.
    if ((watched == m_grid->viewport() || watched == m_grid) &&
        event->type() == QEvent::ContextMenu) {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const int row = menuEvent->reason() == QContextMenuEvent::Mouse
                            ? m_grid->rowAt(menuEvent->pos().y())
                            : m_grid->currentRow();
        const QPoint at =
            menuEvent->reason() == QContextMenuEvent::Mouse
                ? menuEvent->globalPos()
                : m_grid->viewport()->mapToGlobal(
                      m_grid->visualRect(m_grid->model()->index(std::max(row, 0), 0)).center());
        siteMenu(row, at);
        return true;
    }
    if (watched == m_grid &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        m_gridKeyDown = event->type() == QEvent::KeyPress;
    }
    // A button's own mnemonic (Alt+A for "&Add") would press it and click it only 100 ms later,
    // from a timer: keys typed meanwhile (the next site's name) would reach the boxes before the
    // click and be taken into this site's fields. The click comes at once instead, in the order
    // of the keys.
    if (event->type() == QEvent::Shortcut) {
        if (auto* button = qobject_cast<QPushButton*>(watched);
            button != nullptr && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            if (button->isEnabled()) {
                button->click();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SetupDialog::siteMenu(int row, const QPoint& globalPosition) {
    const bool onSite = row >= 0 && static_cast<std::size_t>(row) < m_sites.size();
    if (onSite) {
        site_grid::makeCurrent(m_grid, row);
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("clientMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* filter = menu->addAction(QStringLiteral("&Filter..."));
    filter->setObjectName(QStringLiteral("mnuFilter"));
    // A filter is kept only for a site the list on disk holds: one added during a scan is
    // written when the pass ends, and another program may have removed one meanwhile.
    const bool listed =
        onSite &&
        store::findListedAddress(m_folder, m_sites[static_cast<std::size_t>(row)].record.address);
    filter->setEnabled(listed);
    if (listed) {
        const QString address =
            ui::toQString(m_sites[static_cast<std::size_t>(row)].record.address);
        connect(filter, &QAction::triggered, this, [this, address] { mnuFilter_Click(address); });
    }
    menu->popup(globalPosition);
}

void SetupDialog::mnuFilter_Click(const QString& address) {
    // The user chose Filter... on a site: its page filter, over this dialog.
    m_host.openPageFilter(address, this);
}

void SetupDialog::txtName_Change() {
    m_add->setEnabled(!m_addressBox->text().isEmpty());
}

void SetupDialog::client_Click() {
    // The list holds a site: its first row may still have an empty name in a file an older
    // version wrote, and Remove and Clear must not become unreachable then.
    if (!m_sites.empty()) {
        m_remove->setEnabled(true);
        m_clear->setEnabled(true);
    }
}

void SetupDialog::cmdAdd_Click() {
    const std::string checkValue =
        trimBlanks(QString::fromStdString(scan::timeStamp(std::time(nullptr)))).toStdString();
    const AddVerdict verdict =
        judgeAdd(m_nameBox->text(), m_addressBox->text(), m_sites, checkValue);
    if (verdict.addressBoxText != m_addressBox->text()) {
        m_addressBox->setText(verdict.addressBoxText);
    }
    if (!verdict.accepted) {
        if (!verdict.message.isEmpty()) {
            ui::MessageBoxes::inform(this, verdict.message);
        }
        if (verdict.focus == AddBox::Name) {
            m_nameBox->setFocus();
        } else if (verdict.focus == AddBox::Address) {
            m_addressBox->setFocus();
        }
        return;
    }
    ListChange change;
    change.kind = ListChange::Kind::Append;
    change.site.record.name = verdict.name.toStdString();
    change.site.record.address = verdict.address.toStdString();
    change.site.record.checkValue = checkValue;
    if (!commit(change)) {
        return; // the boxes keep what the user typed
    }
    m_addressBox->clear();
    m_nameBox->clear();
    m_nameBox->setFocus();
}

void SetupDialog::cmdRemove_Click() {
    const int row = m_grid->currentRow();
    if (!m_sites.empty() && row >= 0 && static_cast<std::size_t>(row) < m_sites.size()) {
        ListChange change;
        change.kind = ListChange::Kind::Remove;
        change.index = static_cast<std::size_t>(row);
        change.site = m_sites[change.index];
        commit(change);
    }
    disableKeepingFocus(m_remove);
}

void SetupDialog::cmdClear_Click() {
    ListChange change;
    change.kind = ListChange::Kind::Clear;
    commit(change);
    disableKeepingFocus(m_remove);
    disableKeepingFocus(m_clear);
}

void SetupDialog::disableKeepingFocus(QPushButton* button) {
    if (button->hasFocus()) {
        m_grid->setFocus(Qt::OtherFocusReason);
    }
    button->setEnabled(false);
}

void SetupDialog::cmdClose_Click() {
    reject();
}

bool SetupDialog::commit(const ListChange& change) {
    if (!m_host.scanRunning()) {
        const AppliedChange written = m_store->apply(change);
        if (!written) {
            ui::MessageBoxes::inform(this, notSaved(kListNotSaved, written.failure));
            return false;
        }
        showChange(change);
        if (m_pendingWrites == 0) {
            reconcile(*written.sites);
        }
        return true;
    }
    // A running scan reads and rewrites records by their number, so the file must not be
    // renumbered under it: the change shows now and reaches the file when the pass has ended,
    // even if the dialog has been closed by then.
    showChange(change);
    ++m_pendingWrites;
    m_host.runWhenScanIdle([store = m_store, change, dialog = QPointer<SetupDialog>(this)] {
        const AppliedChange written = store->apply(change);
        if (dialog) {
            dialog->deferredWriteDone(written);
        } else if (!written) {
            ui::MessageBoxes::inform(nullptr, notSaved(kListNotSaved, written.failure));
        }
    });
    return true;
}

void SetupDialog::deferredWriteDone(const AppliedChange& written) {
    --m_pendingWrites;
    if (!written) {
        ui::MessageBoxes::inform(this, notSaved(kListNotSaved, written.failure));
    }
    // While later changes still wait, the grid is ahead of the file on purpose.
    if (m_pendingWrites > 0) {
        return;
    }
    if (written) {
        reconcile(*written.sites);
    } else {
        showSites(m_store->load());
        site_grid::makeCurrent(m_grid, m_grid->rowCount() - 1);
    }
}

void SetupDialog::showChange(const ListChange& change) {
    switch (change.kind) {
    case ListChange::Kind::Append:
        if (m_sites.empty()) {
            site_grid::setRow(m_grid, 0, change.site.record); // fills the placeholder row
        } else {
            m_grid->insertRow(m_grid->rowCount());
            site_grid::setRow(m_grid, m_grid->rowCount() - 1, change.site.record);
        }
        m_sites.push_back(change.site);
        break;
    case ListChange::Kind::Remove:
        if (m_sites.size() == 1) {
            site_grid::setRow(m_grid, 0, {});
        } else {
            m_grid->removeRow(static_cast<int>(change.index));
        }
        m_sites.erase(m_sites.begin() + static_cast<std::ptrdiff_t>(change.index));
        break;
    case ListChange::Kind::Clear:
        m_sites.clear();
        site_grid::clear(m_grid);
        break;
    }
    // Writing the list back leaves the current row on the last one.
    site_grid::makeCurrent(m_grid, m_grid->rowCount() - 1);
    showCount();
}

void SetupDialog::reconcile(const std::vector<ListedSite>& written) {
    if (!sameSites(m_sites, written)) {
        // The file held more than the dialog knew of: show what is stored.
        showSites(written);
        site_grid::makeCurrent(m_grid, m_grid->rowCount() - 1);
        return;
    }
    // A scan may have stored a new digest since the list was loaded; the file's value is the one
    // kept, and the grid shows it. Scans in other processes may have changed thousands since the
    // last add: only those cells change, and the grid repaints once.
    bool repaintHeld = false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (m_sites[i].record.checkValue != written[i].record.checkValue) {
            if (!repaintHeld) {
                repaintHeld = true;
                m_grid->setUpdatesEnabled(false);
            }
            m_sites[i].record.checkValue = written[i].record.checkValue;
            site_grid::setCheckValue(m_grid, static_cast<int>(i), m_sites[i].record.checkValue);
        }
    }
    if (repaintHeld) {
        m_grid->setUpdatesEnabled(true);
    }
}

void SetupDialog::updatetimes_Click(int index) {
    if (const auto interval = store::intervalOf(m_updatetimes->itemText(index).toStdString())) {
        m_host.setInterval(*interval);
    }
    m_host.clearStatus();
}

void SetupDialog::SaveEmail_Click() {
    m_host.restartCountdown();
    const bool logEnabled = m_checklog->isChecked();
    store::Result written = store::SettingsFile(m_folder).write(
        logEnabled, m_updatetimes->currentText().toStdString(), m_checkTextOnly->isChecked());
    // As the markup option: a file whose owner never turned it on does not gain the key.
    const store::Result volatileWritten = store::SettingsFile(m_folder).writeSwitch(
        store::settings::kVolatile, m_checkVolatile->isChecked());
    if (written) {
        written = volatileWritten;
    }
    m_host.setLogEnabled(logEnabled);
    if (!written) {
        ui::MessageBoxes::inform(this, notSaved(kOptionsNotSaved, written.failure()));
    }
    accept();
}

} // namespace korvane::setup
