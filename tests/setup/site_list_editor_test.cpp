/*
 * Tests of the "Sites to monitor" frame of the Setup dialog against a real sites.ini. They cover
 * layout and tab order, loading, adding, refusing, removing and clearing sites, and how edits
 * interact with scans that rewrite the file. Each accepted change is written at once, or queued
 * through the host's runWhenScanIdle while a scan runs. Writes start from the records as they
 * stand on disk, so check values a scan stored after loading survive. Messages are caught rather
 * than shown, so tests compare their texts.
 */
#include "setup_fixture.h"

#include "filter/filter_file.h"
#include "setup/site_grid.h"
#include "store/site_list_file.h"
#include "ui/twips.h"

#include "desktop_font.h"

#include <QApplication>
#include <QGroupBox>

#include <filesystem>
#include <regex>

namespace korvane::test {
namespace {

using Editor = SetupFixture;

// Matches the stamp an accepted add stores as the check value: weekday, day, month, year and a GMT
// time, as in "Sat, 05 Dec 2009 09:07:03 GMT".
const std::regex kTimeStamp(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT)");

TEST_F(Editor, WindowHasItsDesignedControlsAndKeyboardOrder) {
    // Sets the desktop font to the designed point size, so the twip sizes convert to the pixel
    // sizes checked below.
    const DesktopFont designedFont(kDesignedPoints);
    open();
    EXPECT_EQ(dialog->objectName(), "frmSetup");
    EXPECT_EQ(dialog->windowTitle(), "Setup");
    // Taller than designed by the strip of the second comparison check box.
    EXPECT_EQ(dialog->size(), QSize(ui::px(5865), ui::px(6510)));
    // Fixed where the screen has room; smaller only where it has not, and then it scrolls.
    EXPECT_EQ(dialog->maximumSize(), dialog->size());
    // Minimum equal to maximum keeps the user from resizing the dialog.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);

    struct Control {
        const char* name;
        const char* frame;
        QString caption;
        QRect place;
    };
    // Each control's parent frame, caption and geometry, given in twips relative to its frame and
    // converted by ui::twipsRect.
    const Control controls[] = {
        {"Frame1", "frmSetup", "&Sites to monitor", ui::twipsRect(120, 120, 5655, 3855)},
        {"Label4", "Frame1", "Name", ui::twipsRect(120, 480, 2655, 255)},
        {"Text1", "Frame1", "", ui::twipsRect(120, 720, 2655, 375)},
        {"Label5", "Frame1", "Site", ui::twipsRect(2880, 480, 2655, 255)},
        {"txtName", "Frame1", "", ui::twipsRect(2880, 720, 2655, 375)},
        {"client", "Frame1", "", ui::twipsRect(120, 1200, 5415, 1455)},
        {"cmdAdd", "Frame1", "&Add", ui::twipsRect(120, 2760, 1455, 375)},
        {"cmdRemove", "Frame1", "&Remove", ui::twipsRect(2160, 2760, 1455, 375)},
        {"cmdClear", "Frame1", "C&lear", ui::twipsRect(4080, 2760, 1455, 375)},
        {"lblClients", "Frame1", "Total Sites", ui::twipsRect(120, 3240, 5415, 255)},
        {"lblDisplay", "Frame1", "0", ui::twipsRect(120, 3480, 5415, 255)},
        // Options is taller than first designed by the strips of the two comparison check boxes
        // below the Log and Update frames: the first taken from the top of the button frame
        // below it, the second added to the dialog, which moves the button frame down.
        {"Frame2", "frmSetup", "Options", ui::twipsRect(120, 4080, 5655, 1590)},
        {"Frame3", "Frame2", "Log", ui::twipsRect(120, 240, 1935, 735)},
        {"checklog", "Frame3", "Log Changes", ui::twipsRect(240, 240, 1455, 375)},
        {"U", "Frame2", "Update", ui::twipsRect(2400, 240, 3135, 735)},
        {"updatetimes", "U", "", ui::twipsRect(120, 240, 2895, 315)},
        {"checkTextOnly", "Frame2", "Ignore changes in markup only",
         ui::twipsRect(360, 990, 5175, 255)},
        {"checkVolatile", "Frame2", "Ignore parts that change on every visit",
         ui::twipsRect(360, 1260, 5175, 255)},
        {"Frame5", "frmSetup", "", ui::twipsRect(120, 5700, 5655, 705)},
        {"SaveEmail", "Frame5", "&Save", ui::twipsRect(1320, 240, 1215, 375)},
        {"cmdClose", "Frame5", "&Cancel", ui::twipsRect(3240, 240, 1215, 375)},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        auto* widget = find<QWidget>(control.name);
        ASSERT_NE(widget, nullptr);
        // The dialog's own controls sit on the block that scrolls inside it.
        const QWidget* frame = widget->parentWidget();
        // A control placed directly on the dialog sits on an unnamed scrolling block, so its
        // expected frame name is the window's "frmSetup".
        EXPECT_EQ(frame->parentWidget() != nullptr && frame->objectName().isEmpty()
                      ? frame->window()->objectName()
                      : frame->objectName(),
                  control.frame);
        EXPECT_EQ(widget->geometry(), control.place);
        QString caption;
        // The caption comes from the group title, button text, label text or line-edit text by
        // widget kind; the grid and combo box keep an empty caption.
        if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            caption = box->title();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            caption = button->text();
        } else if (auto* text = qobject_cast<QLabel*>(widget)) {
            caption = text->text();
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            caption = line->text();
        }
        EXPECT_EQ(caption, control.caption);
    }

    // Top to bottom, left to right, as the controls stand.
    const char* const order[] = {"Text1",         "txtName",       "client",    "cmdAdd",
                                 "cmdRemove",     "cmdClear",      "checklog",  "updatetimes",
                                 "checkTextOnly", "checkVolatile", "SaveEmail", "cmdClose"};
    // The next widget in the chain that Tab can reach, enabled or not.
    const auto nextStop = [](QWidget* widget) {
        // Skips widgets Tab never stops on, such as labels and frames, so the chain compares
        // control to control.
        do {
            widget = widget->nextInFocusChain();
        } while ((widget->focusPolicy() & Qt::TabFocus) == 0);
        return widget;
    };
    // Checks each adjacent pair, so a misplaced control names itself in the failure.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_EQ(nextStop(find<QWidget>(order[i])), find<QWidget>(order[i + 1])) << order[i];
    }
    EXPECT_EQ(client->columnCount(), 3);
    EXPECT_EQ(client->horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(client->horizontalHeaderItem(1)->text(), "Site");
    EXPECT_EQ(client->horizontalHeaderItem(2)->text(), "Updated on");
    // The format string gives "Site" the widest column and "Updated on" the narrowest.
    EXPECT_GT(client->columnWidth(1), client->columnWidth(0));
    EXPECT_GT(client->columnWidth(0), client->columnWidth(2));
}

TEST_F(Editor, FirstStartWithoutFileShowsOneEmptyRowAndEnablesNothing) {
    open();
    // A missing file still shows one empty row while the count reads 0.
    EXPECT_EQ(client->rowCount(), 1);
    EXPECT_EQ(column(0), QStringList{""});
    EXPECT_EQ(lblDisplay->text(), "0");
    EXPECT_EQ(dialog->focusWidget(), Text1);
    clickRow(0);
    // Add stays off with empty boxes, and clicking the empty row enables neither Remove nor Clear;
    // nothing is written.
    EXPECT_FALSE(cmdAdd->isEnabled());
    EXPECT_FALSE(cmdRemove->isEnabled());
    EXPECT_FALSE(cmdClear->isEnabled());
    EXPECT_FALSE(folder.exists("sites.ini"));
}

TEST_F(Editor, AnEmptyListShowsNoChosenRowHoweverItBecameEmpty) {
    open();
    EXPECT_TRUE(client->selectedItems().isEmpty()) << "first start";
    EXPECT_EQ(QApplication::focusWidget(), Text1);

    add("A", "a.com");
    // Three selected items are the three cells of the row just added.
    EXPECT_EQ(client->selectedItems().size(), 3) << "the site added is the chosen row";
    clickRow(0);
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    // Removing the only site leaves the empty row with no selection.
    EXPECT_TRUE(client->selectedItems().isEmpty()) << "after removing the only site";

    add("B", "b.com");
    add("C", "c.com");
    clickRow(1);
    QTest::mouseClick(cmdClear, Qt::LeftButton);
    EXPECT_TRUE(client->selectedItems().isEmpty()) << "after clearing";

    // Loaded again with no sites in the file.
    dialog.reset();
    // The file written by the clear now holds no sites, which is a different start from a missing
    // file.
    open();
    EXPECT_TRUE(client->selectedItems().isEmpty()) << "a file that holds no sites";
    EXPECT_EQ(QApplication::focusWidget(), Text1);
}

TEST_F(Editor, LoadsEveryRecordWithCellsReadOnly) {
    writeSites({"Alpha ^ http://a.com/ !Sat, 05 Dec 2009 09:07:03 GMT",
                "Beta^http://b.com!0123456789ABCDEF0123456789ABCDEF"});
    open();
    EXPECT_EQ(column(0), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(column(1), (QStringList{"http://a.com/", "http://b.com"}));
    EXPECT_EQ(column(2),
              (QStringList{"Sat, 05 Dec 2009 09:07:03 GMT", "0123456789ABCDEF0123456789ABCDEF"}));
    EXPECT_EQ(lblDisplay->text(), "2");
    // Loading makes the first row current without enabling Remove; only a click or an arrow key on
    // a row does.
    EXPECT_EQ(client->currentRow(), 0);
    EXPECT_FALSE(client->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(cmdRemove->isEnabled());
    clickRow(1);
    EXPECT_TRUE(cmdRemove->isEnabled());
    EXPECT_TRUE(cmdClear->isEnabled());
}

TEST_F(Editor, AddWithoutSchemeFillsTheFirstRowAndWritesTheFile) {
    open();
    type(Text1, "News");
    // Add needs text in both boxes.
    EXPECT_FALSE(cmdAdd->isEnabled());
    type(txtName, "example.com/news");
    EXPECT_TRUE(cmdAdd->isEnabled());
    QTest::mouseClick(cmdAdd, Qt::LeftButton);

    EXPECT_TRUE(messages.texts().isEmpty());
    ASSERT_EQ(client->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "News");
    EXPECT_EQ(cell(0, 1), "http://example.com/news");
    const std::string stamp = cell(0, 2).toStdString();
    EXPECT_TRUE(std::regex_match(stamp, kTimeStamp)) << stamp;
    // The file holds the name, the address with its scheme, and the very stamp the grid shows as
    // the check value.
    EXPECT_EQ(folder.read("sites.ini"), sitesFile({"News^http://example.com/news!" + stamp}));
    EXPECT_EQ(lblDisplay->text(), "1");
    EXPECT_TRUE(Text1->text().isEmpty());
    EXPECT_TRUE(txtName->text().isEmpty());
    EXPECT_FALSE(cmdAdd->isEnabled());
    // After an accepted add both boxes clear and focus returns to the name box for the next site.
    EXPECT_EQ(dialog->focusWidget(), Text1);
}

TEST_F(Editor, AddAppendsAndKeepsAcceptedAddressesAsTyped) {
    writeSites({"One^http://one.com!x"});
    open();
    // The name is trimmed, but an address that already has a scheme is kept as typed, letter case
    // included, trimmed only of blanks.
    add("  Two  ", "  HTTP://Two.com:8080/path  ");
    add("Three", "Http://three.com");
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(column(1),
              (QStringList{"http://one.com", "HTTP://Two.com:8080/path", "Http://three.com"}));
    EXPECT_EQ(column(0), (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(folder.read("sites.ini"),
              sitesFile({"One^http://one.com!x",
                         "Two^HTTP://Two.com:8080/path!" + cell(1, 2).toStdString(),
                         "Three^Http://three.com!" + cell(2, 2).toStdString()}));
    EXPECT_EQ(lblDisplay->text(), "3");
    // The site just added becomes the current row.
    EXPECT_EQ(client->currentRow(), 2);
}

TEST_F(Editor, RefusesOtherSchemesAndBadPortsSilently) {
    struct Case {
        QString typed;
        QString boxAfter;
    };
    const Case cases[] = {
        {"https://secure.example.com", "https://secure.example.com"},
        {"ftp://files.example.com", "ftp://files.example.com"},
        {"example.com/go?to=http://other.com", "example.com/go?to=http://other.com"},
        {"example.com:0/page", "http://example.com:0/page"},
        {"example.com:abc", "http://example.com:abc"},
        {"http://example.com:0", "http://example.com:0"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        add("Name", c.typed);
        EXPECT_TRUE(messages.texts().isEmpty());
        EXPECT_EQ(txtName->text(), c.boxAfter);
        EXPECT_EQ(Text1->text(), "Name");
        EXPECT_EQ(lblDisplay->text(), "0");
        EXPECT_FALSE(folder.exists("sites.ini"));
    }
}

TEST_F(Editor, AddressOfBlanksIsTakenAsTheBareScheme) {
    open();
    type(Text1, "Blank");
    type(txtName, " ");
    EXPECT_TRUE(cmdAdd->isEnabled());
    QTest::mouseClick(cmdAdd, Qt::LeftButton);
    EXPECT_EQ(cell(0, 1), "http://");
    EXPECT_EQ(lblDisplay->text(), "1");
}

TEST_F(Editor, NameMissingIsAskedFor) {
    writeSites({"One^http://one.com!x"});
    open();
    add(QString(), "two.com");
    EXPECT_EQ(messages.texts(), QStringList{"Please enter a name for the url"});
    // The message box has the program name as its caption, no icon and only an OK button.
    EXPECT_EQ(messages.messages().front().caption, "Korvane");
    EXPECT_EQ(messages.messages().front().icon, QMessageBox::NoIcon);
    EXPECT_EQ(messages.messages().front().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(dialog->focusWidget(), Text1);
    EXPECT_EQ(lblDisplay->text(), "1");
    EXPECT_EQ(folder.read("sites.ini"), sitesFile({"One^http://one.com!x"}));
}

TEST_F(Editor, NameOfBlanksEndsSilentlyOnAnEmptyListAndIsKeptEmptyOtherwise) {
    open();
    // On an empty list a blank name ends the add silently. With one site listed, the same blank
    // name is stored as an empty name.
    add("   ", "two.com");
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(lblDisplay->text(), "0");
    EXPECT_FALSE(folder.exists("sites.ini"));

    add("One", "one.com");
    add("   ", "two.com");
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(column(0), (QStringList{"One", ""}));
    EXPECT_EQ(lblDisplay->text(), "2");
    // The stored record starts with "^" because the name is empty.
    EXPECT_EQ(folder.read("sites.ini"), sitesFile({"One^http://one.com!" + cell(0, 2).toStdString(),
                                                   "^http://two.com!" + cell(1, 2).toStdString()}));
}

TEST_F(Editor, DuplicateScanGoesRowByRowAddressBeforeName) {
    struct Case {
        QString name;
        QString address;
        QString message;
        const char* focus;
    };
    // Rows are compared in order, and within a row the address before the name. The address is
    // compared with its scheme added, ignoring letter case and surrounding blanks; the name
    // ignores letter case.
    const Case cases[] = {
        // the address differs only in letter case and blanks
        {"Gamma", " HTTP://A.COM ", "An entry with this site already exists!", "txtName"},
        {"BETA", "http://c.com", "An entry with this name already exists!", "Text1"},
        // one row matches both: the site message
        {"Alpha", "http://a.com", "An entry with this site already exists!", "txtName"},
        // row 1 matches the name, row 2 the address: row 1 decides
        {"alpha", "http://b.com", "An entry with this name already exists!", "Text1"},
        // without a scheme the address gets one before it is compared
        {"Delta", "b.com", "An entry with this site already exists!", "txtName"},
    };
    const std::string before = sitesFile({"Alpha^http://a.com!x", "Beta^http://b.com!y"});
    folder.write("sites.ini", before);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name + " " + c.address).toStdString());
        // Cleared each round so only this add's message is compared.
        messages.clear();
        add(c.name, c.address);
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(dialog->focusWidget()->objectName(), c.focus);
        EXPECT_EQ(client->rowCount(), 2);
        // A refused duplicate leaves both rows and the file exactly as written.
        EXPECT_EQ(folder.read("sites.ini"), before);
    }
}

TEST_F(Editor, SeparatorsAreRefusedWhereTheStoredRecordWouldSplitThem) {
    open();
    struct Case {
        QString name;
        QString address;
        const char* focus;
        QString message;
    };
    const QString name = setup::SetupDialog::kSeparatorRefused;
    const QString address = setup::SetupDialog::kAddressSeparatorRefused;
    // In a name, "^", "!" and a line break are refused because each would split the stored record
    // or its line. In an address only "!" and line breaks are refused.
    const Case cases[] = {
        {"Up^Down", "a.com", "Text1", name},          {"Wow!", "a.com", "Text1", name},
        {"Two\nLines", "a.com", "Text1", name},       {"Fine", "a.com/page!2", "txtName", address},
        {"Fine", "a.com/a\r\nb", "txtName", address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name + " " + c.address).toStdString());
        messages.clear();
        Text1->setText(c.name); // pasted text may hold a line break
        txtName->setText(c.address);
        QTest::mouseClick(cmdAdd, Qt::LeftButton);
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(dialog->focusWidget()->objectName(), c.focus);
        EXPECT_EQ(txtName->text(), c.address); // no scheme put in front of a refused entry
    }
    EXPECT_FALSE(folder.exists("sites.ini"));
}

TEST_F(Editor, CaretInsideAnAddressIsStoredAndReadBackWhole) {
    open();
    // A caret inside an address is accepted. Reading the record back from the file must return the
    // address whole, not split at the "^".
    add("Search", "http://a.com/find?q=x^y");
    EXPECT_TRUE(messages.texts().isEmpty());
    // Records are numbered from 1, so the first site added is record 1.
    const store::SiteRead read = store::SiteListFile(folder.path()).read(1);
    ASSERT_EQ(read.state, store::RecordState::Ok);
    EXPECT_EQ(read.record.name, "Search");
    EXPECT_EQ(read.record.address, "http://a.com/find?q=x^y");

    dialog.reset();
    open();
    EXPECT_EQ(cell(0, 1), "http://a.com/find?q=x^y");
}

TEST_F(Editor, AFullListRefusesAnotherSiteAndTheFileStaysAsItWas) {
    std::vector<std::string> records;
    // 32767 records, the most the list holds, as the count label below confirms.
    records.reserve(setup::SiteListStore::kMaxSites);
    for (std::size_t i = 1; i <= setup::SiteListStore::kMaxSites; ++i) {
        records.push_back("S" + std::to_string(i) + "^http://s" + std::to_string(i) + ".com!x");
    }
    writeSites(records);
    const std::string before = folder.read("sites.ini");
    open();
    ASSERT_EQ(lblDisplay->text(), "32767");
    add("One more", "http://more.com");
    EXPECT_EQ(messages.texts(), QStringList{setup::SetupDialog::kListFull});
    EXPECT_EQ(lblDisplay->text(), "32767");
    EXPECT_EQ(client->rowCount(), 32767);
    EXPECT_EQ(folder.read("sites.ini"), before);
    // A full-list refusal leaves the address box with its scheme added.
    EXPECT_EQ(txtName->text(), "http://more.com"); // what was typed stays
}

TEST_F(Editor, ARecordTooLongToBeReadBackIsRefused) {
    // name "^" address "!" and a check value of at most 32 characters (the digest) must fit the
    // 4999 characters a stored value is read back with.
    const int room = 4999 - 2 - 32;
    struct Case {
        int nameLength;
        int addressLength;
        bool refused;
    };
    // Worked numbers: room is 4965, so 10 + 4955 fits exactly, one more character is refused, and
    // 4000 + 2000 is far over.
    const Case cases[] = {{10, room - 10, false}, {10, room - 9, true}, {4000, 2000, true}};
    open();
    int added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLength + c.addressLength);
        messages.clear();
        // The leading number keeps each name different, so a case is never refused as a duplicate
        // of an earlier accepted one.
        const QString name = QString::number(added) + QString(c.nameLength - 1, QLatin1Char('n'));
        const QString address = QStringLiteral("http://a.com/") +
                                QString(c.addressLength - 14, QLatin1Char('p')) +
                                QString::number(added);
        Text1->setText(name);
        txtName->setText(address);
        QTest::mouseClick(cmdAdd, Qt::LeftButton);
        if (c.refused) {
            EXPECT_EQ(messages.texts(), QStringList{setup::SetupDialog::kEntryTooLong});
            EXPECT_EQ(lblDisplay->text(), QString::number(added));
        } else {
            EXPECT_TRUE(messages.texts().isEmpty());
            ++added;
            // The record just added is read back by its number, which equals the count of accepted
            // adds.
            const store::SiteRead read = store::SiteListFile(folder.path()).read(added);
            ASSERT_EQ(read.state, store::RecordState::Ok);
            EXPECT_EQ(read.record.address, address.toStdString());
        }
    }
}

TEST_F(Editor, RemoveTheMiddleOfThreeRenumbersTheRest) {
    writeSites({"A^http://a.com!1", "B^http://b.com!2", "C^http://c.com!3"});
    open();
    clickRow(1);
    ASSERT_TRUE(cmdRemove->isEnabled());
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    // The records that remain are renumbered from 1 without a gap.
    EXPECT_EQ(folder.read("sites.ini"), sitesFile({"A^http://a.com!1", "C^http://c.com!3"}));
    EXPECT_EQ(column(0), (QStringList{"A", "C"}));
    EXPECT_EQ(lblDisplay->text(), "2");
    // No row is chosen after a removal, so Remove stays off until another row is picked.
    EXPECT_FALSE(cmdRemove->isEnabled());
    EXPECT_TRUE(cmdClear->isEnabled());
}

// A removed site takes its page filter along, unless the list still holds its address; no
// section is left behind to come back for the next site added under that address.
TEST_F(Editor, RemoveAndClearTakeTheSitesFiltersAlong) {
    writeSites(
        {"A^http://a.com!1", "B^http://b.com!2", "B again^HTTP://B.com!3", "C^http://c.com!4"});
    folder.write("filters.ini", "[http://a.com]\r\nIGNORE1=^x$\r\n"
                                "[http://b.com]\r\nSELECT=#b\r\n"
                                "[http://c.com]\r\nSELECT=#c\r\n"
                                "[http://other.com]\r\nSELECT=#o\r\n");
    open();
    clickRow(0);
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    clickRow(0); // B; "B again" keeps the address listed
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    filter::FilterFile filters(folder.path());
    // Removing A deletes its filter section. B's stays because "B again" lists the same address in
    // other letter case.
    EXPECT_TRUE(filters.read("http://a.com").empty());
    EXPECT_EQ(filters.read("http://b.com").select, "#b");
    EXPECT_EQ(filters.read("http://c.com").select, "#c");

    // Clear takes the filters of every listed site.
    QTest::mouseClick(cmdClear, Qt::LeftButton);
    EXPECT_TRUE(filters.read("http://b.com").empty());
    EXPECT_TRUE(filters.read("http://c.com").empty());
    EXPECT_EQ(filters.read("http://other.com").select, "#o") << "never listed: not Setup's";
}

TEST_F(Editor, RemoveTheOnlySiteLeavesTheCountAlone) {
    // A stray key past the count must not survive either.
    folder.write("sites.ini",
                 "[URL]\r\nURLCount=1\r\nURL 1=A^http://a.com!1\r\nURL 2=Old^http://old.com!2\r\n");
    open();
    clickRow(0);
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    // The count becomes 0 and the stray "URL 2" key is dropped, leaving only the header.
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=0\r\n");
    // The grid goes back to the single empty row.
    EXPECT_EQ(client->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "");
    EXPECT_EQ(cell(0, 1), "");
    EXPECT_EQ(cell(0, 2), "");
    EXPECT_EQ(lblDisplay->text(), "0");
    EXPECT_FALSE(cmdRemove->isEnabled());
}

TEST_F(Editor, ClearThenAddStartsTheListAgain) {
    writeSites({"A^http://a.com!1", "B^http://b.com!2", "C^http://c.com!3", "D^http://d.com!4",
                "E^http://e.com!5"});
    open();
    clickRow(2);
    QTest::mouseClick(cmdClear, Qt::LeftButton);
    // Clear writes the same empty list as removing the last site does.
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=0\r\n");
    EXPECT_EQ(client->rowCount(), 1);
    EXPECT_EQ(column(0), QStringList{""});
    EXPECT_EQ(client->horizontalHeaderItem(2)->text(), "Updated on");
    EXPECT_EQ(lblDisplay->text(), "0");
    EXPECT_FALSE(cmdRemove->isEnabled());
    EXPECT_FALSE(cmdClear->isEnabled());
    clickRow(0);
    // Clicking the empty row after a clear keeps Clear off.
    EXPECT_FALSE(cmdClear->isEnabled());

    add("F", "f.com");
    // The first add after a clear fills the empty row instead of appending a second one.
    EXPECT_EQ(client->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "F");
    EXPECT_EQ(folder.read("sites.ini"), sitesFile({"F^http://f.com!" + cell(0, 2).toStdString()}));
}

TEST_F(Editor, RemoveAfterAddTakesTheRowJustAdded) {
    writeSites({"A^http://a.com!1", "B^http://b.com!2", "C^http://c.com!3"});
    open();
    clickRow(0);
    add("D", "d.com");
    ASSERT_EQ(client->rowCount(), 4);
    // There is no click between the add and Remove: the row just added is current, so Remove takes
    // it.
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    EXPECT_EQ(column(0), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(folder.read("sites.ini"),
              sitesFile({"A^http://a.com!1", "B^http://b.com!2", "C^http://c.com!3"}));
}

TEST_F(Editor, CancelKeepsAddedSites) {
    open();
    add("A", "a.com");
    add("B", "b.com");
    const std::string written = folder.read("sites.ini");
    // Cancel closes the dialog, but each add was already written, so the sites stay.
    QTest::mouseClick(cmdClose, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    dialog.reset();
    EXPECT_EQ(folder.read("sites.ini"), written);
    open();
    EXPECT_EQ(column(0), (QStringList{"A", "B"}));
}

TEST_F(Editor, DigestStoredByAScanAfterLoadingSurvivesAnAdd) {
    writeSites({"A^http://a.com!Sat, 05 Dec 2009 09:07:03 GMT",
                "B^http://b.com!Sat, 05 Dec 2009 09:08:00 GMT"});
    open();
    // A scan stores site 1's digest while the dialog is open.
    store::SiteListFile(folder.path())
        .writeRecord(1, {"A", "http://a.com", "0123456789ABCDEF0123456789ABCDEF"});
    add("C", "c.com");
    // The add builds the file from the records on disk, not from what the dialog loaded. So A
    // keeps the scan's digest, and the grid shows it too.
    EXPECT_EQ(folder.read("sites.ini"),
              sitesFile({"A^http://a.com!0123456789ABCDEF0123456789ABCDEF",
                         "B^http://b.com!Sat, 05 Dec 2009 09:08:00 GMT",
                         "C^http://c.com!" + cell(2, 2).toStdString()}));
    EXPECT_EQ(cell(0, 2), "0123456789ABCDEF0123456789ABCDEF");

    // And a removal keeps it as well.
    store::SiteListFile(folder.path())
        .writeRecord(2, {"B", "http://b.com", "FEDCBA9876543210FEDCBA9876543210"});
    // Row 2 is C. Its removal keeps the digest stored for B after the add.
    clickRow(2);
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    EXPECT_EQ(folder.read("sites.ini"),
              sitesFile({"A^http://a.com!0123456789ABCDEF0123456789ABCDEF",
                         "B^http://b.com!FEDCBA9876543210FEDCBA9876543210"}));
    EXPECT_EQ(cell(1, 2), "FEDCBA9876543210FEDCBA9876543210");
}

TEST_F(Editor, ChangesDuringAScanWaitUntilThePassHasEnded) {
    const std::string before = sitesFile({"A^http://a.com!1", "B^http://b.com!2"});
    folder.write("sites.ini", before);
    open();
    clickRow(0);
    host.scanning = true;
    add("C", "c.com");
    QTest::mouseClick(cmdRemove, Qt::LeftButton); // C, left the current row by the add
    add("D", "d.com");
    // The grid shows the changes at once; the file stays as the scan knows it.
    EXPECT_EQ(column(0), (QStringList{"A", "B", "D"}));
    EXPECT_EQ(lblDisplay->text(), "3");
    EXPECT_EQ(folder.read("sites.ini"), before);
    // Each of the three changes waits as its own action with the host.
    EXPECT_EQ(host.waiting.size(), 3u);

    // The pass stores a digest for B, then ends.
    store::SiteListFile(folder.path())
        .writeRecord(2, {"B", "http://b.com", "0123456789ABCDEF0123456789ABCDEF"});
    // The queued actions run in order against the file as the pass left it. B's new digest stays,
    // and C's add and removal cancel out.
    host.endPass();
    EXPECT_EQ(folder.read("sites.ini"),
              sitesFile({"A^http://a.com!1", "B^http://b.com!0123456789ABCDEF0123456789ABCDEF",
                         "D^http://d.com!" + cell(2, 2).toStdString()}));
    EXPECT_EQ(column(0), (QStringList{"A", "B", "D"}));
    EXPECT_EQ(cell(1, 2), "0123456789ABCDEF0123456789ABCDEF");
}

TEST_F(Editor, ChangeAskedForDuringAScanIsCarriedOutAfterTheDialogClosed) {
    writeSites({"A^http://a.com!1", "B^http://b.com!2"});
    open();
    host.scanning = true;
    clickRow(0);
    QTest::mouseClick(cmdClear, Qt::LeftButton);
    add("C", "c.com");
    const std::string stamp = cell(0, 2).toStdString();
    QTest::mouseClick(cmdClose, Qt::LeftButton);
    dialog.reset();
    // The clear and add are still queued after the dialog is gone, and the file is untouched until
    // the pass ends.
    EXPECT_EQ(folder.read("sites.ini"), sitesFile({"A^http://a.com!1", "B^http://b.com!2"}));
    host.endPass();
    // Clear followed by the add leaves only C, with the stamp shown before closing.
    EXPECT_EQ(folder.read("sites.ini"), sitesFile({"C^http://c.com!" + stamp}));
}

TEST_F(Editor, RecordsThatCannotBeSplitAreShownAndKept) {
    folder.write("sites.ini", "[URL]\r\nURLCount=5\r\n"
                              "URL 1=Alpha^http://a.com!1\r\n"
                              "URL 2=just some text\r\n"
                              "URL 4=Odd!name^http://odd.com\r\n"
                              "URL 5=NoBang^http://nobang.com\r\n");
    open();
    // The missing key 3 holds nothing and is left out.
    EXPECT_EQ(column(0), (QStringList{"Alpha", "just some text", "Odd!name", "NoBang"}));
    // A record without "^" shows whole as the name with an empty address. One without "!" keeps
    // its address. A "!" before the "^" stays part of the name.
    EXPECT_EQ(column(1), (QStringList{"http://a.com", "", "http://odd.com", "http://nobang.com"}));
    EXPECT_EQ(lblDisplay->text(), "4");

    add("Beta", "b.com");
    const std::string stamp = cell(4, 2).toStdString();
    // Records that cannot be split are written back as they were, renumbered without the gap at
    // key 3.
    EXPECT_EQ(folder.read("sites.ini"),
              sitesFile({"Alpha^http://a.com!1", "just some text", "Odd!name^http://odd.com",
                         "NoBang^http://nobang.com", "Beta^http://b.com!" + stamp}));

    // A broken record can still be removed.
    clickRow(1);
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    // The record without "^" is removed like any other, and the rest close up.
    EXPECT_EQ(folder.read("sites.ini"),
              sitesFile({"Alpha^http://a.com!1", "Odd!name^http://odd.com",
                         "NoBang^http://nobang.com", "Beta^http://b.com!" + stamp}));
}

TEST_F(Editor, FirstSiteWithoutANameStillEnablesRemoveAndClear) {
    writeSites({"^http://nameless.com!1", "B^http://b.com!2"});
    open();
    // A first row with an empty name is still a listed site, so clicking it enables Remove and
    // Clear.
    clickRow(0);
    EXPECT_TRUE(cmdRemove->isEnabled());
    EXPECT_TRUE(cmdClear->isEnabled());
}

TEST_F(Editor, FailedWriteIsReportedAndTheBoxesKeepTheirText) {
    writeSites({"A^http://a.com!1"});
    open();
    // A folder in the file's place cannot be replaced by the new list.
    std::filesystem::remove(folder.file("sites.ini"));
    // A directory holding a file now stands where sites.ini was.
    std::filesystem::create_directory(folder.file("sites.ini"));
    folder.write("sites.ini/keep", "x");
    add("B", "b.com");
    // The second sentence says why: the folder in the file's place cannot be read as a list.
    EXPECT_EQ(messages.texts(), QStringList{setup::SetupDialog::kListNotSaved +
                                            QStringLiteral(" The file cannot be read.")});
    EXPECT_EQ(Text1->text(), "B");
    // The boxes keep their text, the address with its scheme added, while the grid and the count
    // keep the old list.
    EXPECT_EQ(txtName->text(), "http://b.com");
    EXPECT_EQ(column(0), QStringList{"A"});
    EXPECT_EQ(lblDisplay->text(), "1");
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("sites.ini")));
}

} // namespace
} // namespace korvane::test

namespace korvane::test {
namespace {

using EditorKeys = SetupFixture;

TEST_F(EditorKeys, EnterAndEscapePressNoButton) {
    writeSites({"A^http://a.com!1", "B^http://b.com!2"});
    const std::string before = folder.read("sites.ini");
    open();
    // No button is default or auto-default, so Enter in a box or in the grid clicks nothing.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }
    type(Text1, "C");
    type(txtName, "c.com");
    for (QWidget* target : {static_cast<QWidget*>(Text1), static_cast<QWidget*>(txtName)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    clickRow(0);
    ASSERT_TRUE(cmdClear->isEnabled());
    client->setFocus();
    QTest::keyClick(client, Qt::Key_Return);
    QTest::keyClick(client, Qt::Key_Escape);
    // Escape on the grid does not close the dialog either.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(folder.read("sites.ini"), before);
    // Nothing was added or cleared: the file and the count of 2 are unchanged.
    EXPECT_EQ(lblDisplay->text(), "2");
}

TEST_F(EditorKeys, AButtonThatDisablesItselfHandsTheFocusToTheGrid) {
    writeSites({"A^http://a.com!1", "B^http://b.com!2", "C^http://c.com!3"});
    open();
    clickRow(0);
    cmdRemove->setFocus();
    // Space clicks the focused Remove. With no row chosen afterwards, Remove turns off, so the
    // focus must leave it.
    QTest::keyClick(cmdRemove, Qt::Key_Space);
    EXPECT_FALSE(cmdRemove->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), client);
    // The next Space or Enter lands in the grid, not on "Clear".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(lblDisplay->text(), "2");
    // Space and Return in the grid change nothing, and two sites remain in the file.
    EXPECT_EQ(store::SiteListFile(folder.path()).count(), 2);

    clickRow(0);
    cmdClear->setFocus();
    QTest::keyClick(cmdClear, Qt::Key_Space);
    // Clear empties the list and likewise hands the focus to the grid.
    EXPECT_EQ(lblDisplay->text(), "0");
    EXPECT_EQ(QApplication::focusWidget(), client);
}

TEST_F(EditorKeys, ARowPickedWithTheArrowKeysEnablesRemoveAsAClickDoes) {
    writeSites({"A^http://a.com!x", "B^http://b.com!x", "C^http://c.com!x"});
    open();
    ASSERT_FALSE(cmdRemove->isEnabled());
    client->setFocus();
    // Down moves the current row from 0 to 1, which enables Remove as a click would.
    QTest::keyClick(client, Qt::Key_Down);
    ASSERT_TRUE(cmdRemove->isEnabled());
    QTest::mouseClick(cmdRemove, Qt::LeftButton);
    EXPECT_EQ(lblDisplay->text(), "2");
}

TEST_F(EditorKeys, TabLeavesTheGridWhateverItsSize) {
    std::vector<std::string> records;
    // 1500 rows give a long grid whose cells Tab could otherwise walk through.
    for (int i = 1; i <= 1500; ++i) {
        records.push_back("S" + std::to_string(i) + "^http://s" + std::to_string(i) + ".com!x");
    }
    writeSites(records);
    open();
    for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        client->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), client);
        // Tab and Backtab leave the grid instead of moving between its cells.
        QTest::keyClick(client, key);
        EXPECT_NE(QApplication::focusWidget(), client) << key;
    }
    // The arrow keys still move inside it.
    client->setFocus();
    // Row 0 is made current so Down is expected to reach row 1.
    setup::site_grid::makeCurrent(client, 0);
    QTest::keyClick(client, Qt::Key_Down);
    EXPECT_EQ(client->currentRow(), 1);
}

} // namespace
} // namespace korvane::test
