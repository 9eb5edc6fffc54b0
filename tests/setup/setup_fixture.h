/*
 * Base fixture for the Setup dialog tests. A temporary program folder, a recording host and a
 * message catcher outlive each dialog. open() builds a fresh dialog over them and looks up its
 * controls by object name. Tests write sites.ini before open() and may reset and reopen the dialog
 * to see what was stored. The control pointers are valid only from open() until the dialog is
 * reset. The helpers type, click and read cells as a user would.
 */
#pragma once

#include "message_catcher.h"
#include "recording_host.h"
#include "setup/setup_dialog.h"
#include "site_list_text.h"
#include "temp_folder.h"
#include "widget_lookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korvane::test {

// A dialog on a real program folder, shown on the offscreen platform, with its controls found by
// their names.
class SetupFixture : public ::testing::Test {
protected:
    static std::string sitesFile(const std::vector<std::string>& records) {
        return korvane::test::sitesFile(records);
    }

    // Writes sites.ini in the list's file format; it must come before open() for the dialog to
    // load it.
    void writeSites(const std::vector<std::string>& records) {
        folder.write("sites.ini", sitesFile(records));
    }

    void open() {
        // Replaces any earlier dialog, which is destroyed on this assignment, so every control
        // pointer below is looked up again.
        dialog = std::make_unique<setup::SetupDialog>(folder.path(), host);
        dialog->show();
        // A failed ASSERT only returns from open(), so the control pointers keep their earlier
        // values.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        Text1 = find<QLineEdit>("Text1");
        txtName = find<QLineEdit>("txtName");
        client = find<QTableWidget>("client");
        cmdAdd = find<QPushButton>("cmdAdd");
        cmdRemove = find<QPushButton>("cmdRemove");
        cmdClear = find<QPushButton>("cmdClear");
        lblDisplay = find<QLabel>("lblDisplay");
        checklog = find<QCheckBox>("checklog");
        updatetimes = find<QComboBox>("updatetimes");
        SaveEmail = find<QPushButton>("SaveEmail");
        cmdClose = find<QPushButton>("cmdClose");
    }

    template <typename Widget> Widget* find(const char* name) {
        return korvane::test::child<Widget>(*dialog, name);
    }

    static void type(QLineEdit* box, const QString& text) {
        // Clearing first makes each call replace the text, and keyClicks sends the characters as
        // keys so the dialog reacts as to typing.
        box->clear();
        QTest::keyClicks(box, text);
    }

    void add(const QString& name, const QString& address) {
        type(Text1, name);
        type(txtName, address);
        QTest::mouseClick(cmdAdd, Qt::LeftButton);
    }

    void clickRow(int row) {
        QTableWidgetItem* item = client->item(row, 0);
        ASSERT_NE(item, nullptr);
        // Scrolling first puts the cell on screen in long lists, so the click at its center lands
        // on it.
        client->scrollToItem(item);
        QTest::mouseClick(client->viewport(), Qt::LeftButton, {},
                          client->visualItemRect(item).center());
    }

    QString cell(int row, int column) const {
        const QTableWidgetItem* item = client->item(row, column);
        // A missing item reads as an empty string rather than a null dereference.
        return item != nullptr ? item->text() : QString();
    }

    QStringList column(int index) const {
        QStringList texts;
        for (int row = 0; row < client->rowCount(); ++row) {
            texts << cell(row, index);
        }
        return texts;
    }

    TempFolder folder;
    RecordingHost host;
    MessageCatcher messages;
    std::unique_ptr<setup::SetupDialog> dialog;
    QLineEdit* Text1 = nullptr;
    QLineEdit* txtName = nullptr;
    QTableWidget* client = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdClear = nullptr;
    QLabel* lblDisplay = nullptr;
    QCheckBox* checklog = nullptr;
    QComboBox* updatetimes = nullptr;
    QPushButton* SaveEmail = nullptr;
    QPushButton* cmdClose = nullptr;
};

} // namespace korvane::test
