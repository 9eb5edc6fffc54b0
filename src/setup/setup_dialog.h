#pragma once

#include "setup/add_refusal.h"
#include "setup/setup_host.h"
#include "setup/site_list_store.h"

#include <QDialog>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPoint;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace korvane::setup {

// The setup dialog: the list of watched sites, which every change writes to sites.ini at once,
// and the options, which only "&Save" writes to kv.ini. The grid's context menu opens a site's
// page filter.
class SetupDialog : public QDialog {
    Q_OBJECT

public:
    // The refusals of an add, as judgeAdd gives them.
    static inline const QString& kNameMissing = setup::kNameMissing;
    static inline const QString& kSiteExists = setup::kSiteExists;
    static inline const QString& kNameExists = setup::kNameExists;
    static inline const QString& kSeparatorRefused = setup::kSeparatorRefused;
    static inline const QString& kAddressSeparatorRefused = setup::kAddressSeparatorRefused;
    static inline const QString& kListFull = setup::kListFull;
    static inline const QString& kEntryTooLong = setup::kEntryTooLong;
    // The first sentence of a failed save; a second one says why.
    static inline const QString kListNotSaved =
        QStringLiteral("The list of sites could not be saved.");
    static inline const QString kOptionsNotSaved =
        QStringLiteral("The options could not be saved.");

    // Loads the list and the options at once, as the dialog's opening does.
    SetupDialog(const std::filesystem::path& folder, SetupHost& host, QWidget* parent = nullptr);
    ~SetupDialog() override;

    QCheckBox* checklog() const { return m_checklog; }
    QCheckBox* checkTextOnly() const { return m_checkTextOnly; }
    QCheckBox* checkVolatile() const { return m_checkVolatile; }
    QComboBox* updatetimes() const { return m_updatetimes; }
    // Shows the entry without touching the interval, as a pick by the user would.
    void selectFrequency(const QString& text);
    // Reads the stored options into the controls and hands them to the host.
    void LoadOptions();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void GetUrls();

    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdClear_Click();
    void cmdClose_Click();
    void txtName_Change();
    // The grid's menu for the site in row (none for a row without one), at globalPosition.
    void siteMenu(int row, const QPoint& globalPosition);
    void mnuFilter_Click(const QString& address);
    void client_Click();
    void updatetimes_Click(int index);
    void SaveEmail_Click();

    // Writes the change now, or after the scan that runs ends; returns false when it failed.
    bool commit(const ListChange& change);
    void showChange(const ListChange& change);
    void deferredWriteDone(const AppliedChange& written);
    // Brings the grid in line with the list as it was written.
    void reconcile(const std::vector<ListedSite>& written);
    void showSites(std::vector<ListedSite> sites);
    void showCount();
    // Disables a button without handing its focus on to the next button of the chain.
    void disableKeepingFocus(QPushButton* button);

    std::filesystem::path m_folder;
    SetupHost& m_host;
    std::shared_ptr<SiteListStore> m_store;
    std::vector<ListedSite> m_sites; // what the grid shows; empty for the placeholder row
    int m_pendingWrites = 0;         // changes waiting for the running scan to end
    bool m_gridKeyDown = false;      // a key is down in the grid: a new current row is a pick

    // The controls; each carries its designed name (Text1, txtName, client, cmdAdd, ...) as its
    // object name.
    QGroupBox* m_sitesFrame = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_nameBox = nullptr; // the new site's name
    QLabel* m_addressLabel = nullptr;
    QLineEdit* m_addressBox = nullptr; // the new site's address
    QTableWidget* m_grid = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_count = nullptr;
    QGroupBox* m_optionsFrame = nullptr;
    QGroupBox* m_logFrame = nullptr;
    QCheckBox* m_checklog = nullptr;
    QCheckBox* m_checkTextOnly = nullptr;
    QCheckBox* m_checkVolatile = nullptr;
    QGroupBox* m_updateFrame = nullptr;
    QComboBox* m_updatetimes = nullptr;
    QGroupBox* m_buttonFrame = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace korvane::setup
