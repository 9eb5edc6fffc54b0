#include "setup_dialog.h"

#include "scan/change_log.h"
#include "setup/address_check.h"
#include "setup/site_grid.h"
#include "store/profile_file.h"
#include "store/settings_file.h"
#include "ui/message_box.h"
#include "ui/twips.h"
#include "ui/window_placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTableWidget>

#include <algorithm>
#include <ctime>
#include <utility>

namespace korvane::setup {

namespace {

template <typename Widget>
Widget* place(Widget* widget, const char* name, const QRect& twipsPlace) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(twipsPlace);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& twipsPlace) {
    auto* created = place(new QLabel(text, parent), name, twipsPlace);
    created->setTextFormat(Qt::PlainText);
    return created;
}

// A record is split at its first "^" and its first "!", and a line break would end its line. The
// name stands before the first "^", so it may hold neither; the address follows that "^", so only
// a "!" or a line break would cut it.
bool holdsAny(const QString& text, QLatin1StringView refused) {
    for (const QChar c : text) {
        if (refused.contains(c)) {
            return true;
        }
    }
    return false;
}

bool nameHoldsSeparator(const QString& text) {
    return holdsAny(text, QLatin1StringView("^!\r\n"));
}

bool addressHoldsSeparator(const QString& text) {
    return holdsAny(text, QLatin1StringView("!\r\n"));
}

// The longest check value a record holds: the time stamp of its adding, later a digest.
constexpr std::size_t kDigestLength = 32;

std::size_t storedLength(const store::SiteRecord& record) {
    return record.name.size() + 1 + record.address.size() + 1 +
           std::max(record.checkValue.size(), kDigestLength);
}

QString fromStored(const std::string& text) {
    return QString::fromStdString(text);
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
    buildControls();
    Form_Load();
}

SetupDialog::~SetupDialog() = default;

void SetupDialog::buildControls() {
    using ui::twipsRect;
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ui::px(5865), ui::px(6240));

    Frame1 = place(new QGroupBox(QStringLiteral("&Sites to monitor"), this), "Frame1",
                   twipsRect(120, 120, 5655, 3855));
    Label4 = label(Frame1, "Label4", QStringLiteral("Name"), twipsRect(120, 480, 2655, 255));
    Text1 = place(new QLineEdit(Frame1), "Text1", twipsRect(120, 720, 2655, 375));
    Label5 = label(Frame1, "Label5", QStringLiteral("Site"), twipsRect(2880, 480, 2655, 255));
    txtName = place(new QLineEdit(Frame1), "txtName", twipsRect(2880, 720, 2655, 375));
    client = place(new QTableWidget(Frame1), "client", twipsRect(120, 1200, 5415, 1455));
    Text1->setAccessibleName(QStringLiteral("Name"));
    txtName->setAccessibleName(QStringLiteral("Site"));
    txtName->setAccessibleDescription(QStringLiteral("The address of the page"));
    client->setAccessibleName(QStringLiteral("Sites to monitor"));
    cmdAdd = place(new QPushButton(QStringLiteral("&Add"), Frame1), "cmdAdd",
                   twipsRect(120, 2760, 1455, 375));
    cmdRemove = place(new QPushButton(QStringLiteral("&Remove"), Frame1), "cmdRemove",
                      twipsRect(2160, 2760, 1455, 375));
    cmdClear = place(new QPushButton(QStringLiteral("C&lear"), Frame1), "cmdClear",
                     twipsRect(4080, 2760, 1455, 375));
    lblClients =
        label(Frame1, "lblClients", QStringLiteral("Total Sites"), twipsRect(120, 3240, 5415, 255));
    lblDisplay = label(Frame1, "lblDisplay", QString(), twipsRect(120, 3480, 5415, 255));
    lblDisplay->setAccessibleDescription(QStringLiteral("Total Sites"));

    Frame2 = place(new QGroupBox(QStringLiteral("Options"), this), "Frame2",
                   twipsRect(120, 4080, 5655, 1320));
    Frame3 = place(new QGroupBox(QStringLiteral("Log"), Frame2), "Frame3",
                   twipsRect(120, 240, 1935, 735));
    // Unnamed, a frame inside a frame would be read with the outer frame's title.
    Frame3->setAccessibleName(QStringLiteral("Log"));
    m_checklog = place(new QCheckBox(QStringLiteral("Log Changes"), Frame3), "checklog",
                       twipsRect(240, 240, 1455, 375));
    U = place(new QGroupBox(QStringLiteral("Update"), Frame2), "U",
              twipsRect(2400, 240, 3135, 735));
    U->setAccessibleName(QStringLiteral("Update"));
    m_updatetimes = place(new QComboBox(U), "updatetimes", twipsRect(120, 240, 2895, 315));
    m_updatetimes->setEditable(false);
    m_updatetimes->setAccessibleName(QStringLiteral("Update"));
    m_updatetimes->setAccessibleDescription(QStringLiteral("How often the sites are checked"));
    // Below the Log and Update frames, lined up with "Log Changes" and clear of the frame's lower
    // edge; the Options frame is taller by that strip and the button frame below it shorter.
    m_checkTextOnly = place(new QCheckBox(QStringLiteral("Ignore changes in markup only"), Frame2),
                            "checkTextOnly", twipsRect(360, 990, 5175, 255));

    Frame5 = place(new QGroupBox(QString(), this), "Frame5", twipsRect(120, 5430, 5655, 705));
    SaveEmail = place(new QPushButton(QStringLiteral("&Save"), Frame5), "SaveEmail",
                      twipsRect(1320, 240, 1215, 375));
    cmdClose = place(new QPushButton(QStringLiteral("&Cancel"), Frame5), "cmdClose",
                     twipsRect(3240, 240, 1215, 375));

    // Tab walks the controls as they stand: top to bottom, left to right.
    QWidget* const order[] = {Text1,           txtName,   client,     cmdAdd,
                              cmdRemove,       cmdClear,  m_checklog, m_updatetimes,
                              m_checkTextOnly, SaveEmail, cmdClose};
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
    client->setTabKeyNavigation(false);

    cmdAdd->setEnabled(false);
    cmdRemove->setEnabled(false);
    cmdClear->setEnabled(false);

    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemove_Click(); });
    connect(cmdClear, &QPushButton::clicked, this, [this] { cmdClear_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(SaveEmail, &QPushButton::clicked, this, [this] { SaveEmail_Click(); });
    connect(txtName, &QLineEdit::textChanged, this, [this] { txtName_Change(); });
    // Only a pick by the user sets the interval; selecting an entry from code does not.
    connect(m_updatetimes, &QComboBox::activated, this,
            [this](int index) { updatetimes_Click(index); });
    client->viewport()->installEventFilter(this);
    client->installEventFilter(this);
    // A row picked with the arrow keys counts as a click on it; a row made current by the
    // program does not.
    connect(client->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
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
        m_updatetimes->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    site_grid::configure(client);
    GetUrls();
    LoadOptions();
}

void SetupDialog::GetUrls() {
    showSites(m_store->load());
    site_grid::makeCurrent(client, 0);
}

void SetupDialog::showSites(std::vector<ListedSite> sites) {
    m_sites = std::move(sites);
    if (m_sites.empty()) {
        site_grid::clear(client);
    } else {
        site_grid::fill(client, m_sites);
    }
    showCount();
}

void SetupDialog::showCount() {
    lblDisplay->setText(QString::number(m_sites.size()));
}

void SetupDialog::LoadOptions() {
    const store::Options options = store::SettingsFile(m_folder).read();
    m_checklog->setChecked(options.logEnabled);
    m_checkTextOnly->setChecked(options.textOnly);
    m_host.setLogEnabled(options.logEnabled);
    m_host.setInterval(options.interval);
    selectFrequency(QString::fromUtf8(options.frequencyText.data(),
                                      static_cast<qsizetype>(options.frequencyText.size())));
    m_host.clearStatus();
}

void SetupDialog::selectFrequency(const QString& text) {
    int index = m_updatetimes->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        index = m_updatetimes->findText(
            QString::fromUtf8(store::kDefaultFrequency.data(),
                              static_cast<qsizetype>(store::kDefaultFrequency.size())));
    }
    m_updatetimes->setCurrentIndex(index);
}

void SetupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Text1->setFocus();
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
    if (watched == client->viewport() && event->type() == QEvent::MouseButtonRelease) {
        client_Click();
    }
    if (watched == client &&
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

void SetupDialog::txtName_Change() {
    cmdAdd->setEnabled(!txtName->text().isEmpty());
}

void SetupDialog::client_Click() {
    // The list holds a site: its first row may still have an empty name in a file an older
    // version wrote, and Remove and Clear must not become unreachable then.
    if (!m_sites.empty()) {
        cmdRemove->setEnabled(true);
        cmdClear->setEnabled(true);
    }
}

void SetupDialog::cmdAdd_Click() {
    // Only a box left empty is asked about; a name of blanks is dealt with by the duplicate scan.
    if (Text1->text().isEmpty()) {
        ui::MessageBoxes::inform(this, kNameMissing);
        Text1->setFocus();
        return;
    }
    if (nameHoldsSeparator(Text1->text())) {
        ui::MessageBoxes::inform(this, kSeparatorRefused);
        Text1->setFocus();
        return;
    }
    if (addressHoldsSeparator(txtName->text())) {
        ui::MessageBoxes::inform(this, kAddressSeparatorRefused);
        txtName->setFocus();
        return;
    }
    const AddressCheck check = checkAddress(txtName->text());
    if (check.boxText != txtName->text()) {
        txtName->setText(check.boxText);
    }
    if (!check.valid) {
        return;
    }

    const QString address = trimBlanks(txtName->text());
    const QString name = trimBlanks(Text1->text());
    // An empty list still shows one empty row, and a name of blanks matches its empty name cell:
    // the add ends without a message.
    if (m_sites.empty() && name.isEmpty()) {
        return;
    }
    // Row by row, the address before the name: the first row that matches decides. Stored
    // fields are already free of surrounding blanks. An empty cell matches only an empty entry,
    // which ends the add without a message.
    for (const ListedSite& site : m_sites) {
        const QString siteAddress = fromStored(site.record.address);
        if (siteAddress.compare(address, Qt::CaseInsensitive) == 0) {
            if (!siteAddress.isEmpty()) {
                ui::MessageBoxes::inform(this, kSiteExists);
                txtName->setFocus();
            }
            return;
        }
        const QString siteName = fromStored(site.record.name);
        if (siteName.compare(name, Qt::CaseInsensitive) == 0) {
            if (!siteName.isEmpty()) {
                ui::MessageBoxes::inform(this, kNameExists);
                Text1->setFocus();
            }
            return;
        }
    }

    ListChange change;
    change.kind = ListChange::Kind::Append;
    change.site.record.name = name.toStdString();
    change.site.record.address = address.toStdString();
    change.site.record.checkValue =
        trimBlanks(QString::fromStdString(scan::timeStamp(std::time(nullptr)))).toStdString();
    if (m_sites.size() >= SiteListStore::kMaxSites) {
        ui::MessageBoxes::inform(this, kListFull);
        return;
    }
    if (storedLength(change.site.record) > store::ProfileFile::kMaxValueLength) {
        ui::MessageBoxes::inform(this, kEntryTooLong);
        txtName->setFocus();
        return;
    }
    if (!commit(change)) {
        return; // the boxes keep what the user typed
    }
    txtName->clear();
    Text1->clear();
    Text1->setFocus();
}

void SetupDialog::cmdRemove_Click() {
    const int row = client->currentRow();
    if (!m_sites.empty() && row >= 0 && static_cast<std::size_t>(row) < m_sites.size()) {
        ListChange change;
        change.kind = ListChange::Kind::Remove;
        change.index = static_cast<std::size_t>(row);
        change.site = m_sites[change.index];
        commit(change);
    }
    disableKeepingFocus(cmdRemove);
}

void SetupDialog::cmdClear_Click() {
    ListChange change;
    change.kind = ListChange::Kind::Clear;
    commit(change);
    disableKeepingFocus(cmdRemove);
    disableKeepingFocus(cmdClear);
}

void SetupDialog::disableKeepingFocus(QPushButton* button) {
    if (button->hasFocus()) {
        client->setFocus(Qt::OtherFocusReason);
    }
    button->setEnabled(false);
}

void SetupDialog::cmdClose_Click() {
    reject();
}

bool SetupDialog::commit(const ListChange& change) {
    if (!m_host.scanRunning()) {
        const std::optional<std::vector<ListedSite>> written = m_store->apply(change);
        if (!written) {
            ui::MessageBoxes::inform(this, kListNotSaved);
            return false;
        }
        showChange(change);
        if (m_pendingWrites == 0) {
            reconcile(*written);
        }
        return true;
    }
    // A running scan reads and rewrites records by their number, so the file must not be
    // renumbered under it: the change shows now and reaches the file when the pass has ended,
    // even if the dialog has been closed by then.
    showChange(change);
    ++m_pendingWrites;
    m_host.runWhenScanIdle([store = m_store, change, dialog = QPointer<SetupDialog>(this)] {
        const std::optional<std::vector<ListedSite>> written = store->apply(change);
        if (dialog) {
            dialog->deferredWriteDone(written);
        } else if (!written) {
            ui::MessageBoxes::inform(nullptr, kListNotSaved);
        }
    });
    return true;
}

void SetupDialog::deferredWriteDone(const std::optional<std::vector<ListedSite>>& written) {
    --m_pendingWrites;
    if (!written) {
        ui::MessageBoxes::inform(this, kListNotSaved);
    }
    // While later changes still wait, the grid is ahead of the file on purpose.
    if (m_pendingWrites > 0) {
        return;
    }
    if (written) {
        reconcile(*written);
    } else {
        showSites(m_store->load());
        site_grid::makeCurrent(client, client->rowCount() - 1);
    }
}

void SetupDialog::showChange(const ListChange& change) {
    switch (change.kind) {
    case ListChange::Kind::Append:
        if (m_sites.empty()) {
            site_grid::setRow(client, 0, change.site.record); // fills the placeholder row
        } else {
            client->insertRow(client->rowCount());
            site_grid::setRow(client, client->rowCount() - 1, change.site.record);
        }
        m_sites.push_back(change.site);
        break;
    case ListChange::Kind::Remove:
        if (m_sites.size() == 1) {
            site_grid::setRow(client, 0, {});
        } else {
            client->removeRow(static_cast<int>(change.index));
        }
        m_sites.erase(m_sites.begin() + static_cast<std::ptrdiff_t>(change.index));
        break;
    case ListChange::Kind::Clear:
        m_sites.clear();
        site_grid::clear(client);
        break;
    }
    // Writing the list back leaves the current row on the last one.
    site_grid::makeCurrent(client, client->rowCount() - 1);
    showCount();
}

void SetupDialog::reconcile(const std::vector<ListedSite>& written) {
    if (!sameSites(m_sites, written)) {
        // The file held more than the dialog knew of: show what is stored.
        showSites(written);
        site_grid::makeCurrent(client, client->rowCount() - 1);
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
                client->setUpdatesEnabled(false);
            }
            m_sites[i].record.checkValue = written[i].record.checkValue;
            site_grid::setCheckValue(client, static_cast<int>(i), m_sites[i].record.checkValue);
        }
    }
    if (repaintHeld) {
        client->setUpdatesEnabled(true);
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
    const bool written = store::SettingsFile(m_folder).write(
        logEnabled, m_updatetimes->currentText().toStdString(), m_checkTextOnly->isChecked());
    m_host.setLogEnabled(logEnabled);
    if (!written) {
        ui::MessageBoxes::inform(this, kOptionsNotSaved);
    }
    accept();
}

} // namespace korvane::setup
