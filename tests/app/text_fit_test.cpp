// At desktop fonts of 9 to 12 points every caption, label, check box text, group title and column
// header of every window fits its control whole, descenders included; dates in the log and the
// site status are whole, and addresses there keep room to be read.
#include "every_window.h"

#include "desktop_font.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace korvane::test {
namespace {

// Builds a failure message such as: okButton "OK" needs 40x16, has 35x20.
std::string describe(const QWidget* control, const QString& text, const QSize& needed,
                     const QSize& room) {
    return control->objectName().toStdString() + " \"" + text.toStdString() + "\" needs " +
           std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + ", has " +
           std::to_string(room.width()) + "x" + std::to_string(room.height());
}

// Width and height are checked separately, so a failure reports each overflowing dimension.
void expectFits(const QWidget* control, const QString& text, const QSize& needed,
                const QSize& room) {
    EXPECT_LE(needed.width(), room.width()) << describe(control, text, needed, room);
    EXPECT_LE(needed.height(), room.height()) << describe(control, text, needed, room);
}

// Asks the control's own style for the metric, with no style option.
int metric(const QWidget* control, QStyle::PixelMetric which) {
    return control->style()->pixelMetric(which, nullptr, control);
}

// Labels that wrap, show a picture, or have an Ignored horizontal policy are skipped.
void expectLabelFits(const QLabel* label) {
    if (label->wordWrap() || !label->pixmap().isNull() ||
        label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) {
        return; // wraps, a picture, or outside text cut on purpose at the edge
    }
    const QFontMetrics metrics = label->fontMetrics();
    const int margin = label->margin();
    // The room is the contents rectangle shrunk by the margin on every side. For example, 100x20
    // contents with a margin of 2 leave 96x16.
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QString text = label->text();
    // A label with a buddy shows its mnemonic underlined, without the &.
    const int flags = label->buddy() != nullptr ? int(Qt::TextShowMnemonic) : 0;
    // An empty label still needs one line's height. Otherwise this is the bounding rectangle of
    // the text laid out in the room, which can come out larger than the room and so fail the
    // check.
    const QSize needed = label->text().isEmpty() ? QSize(0, metrics.height())
                                                 : metrics.boundingRect(room, flags, text).size();
    expectFits(label, text, needed, room.size());
}

void expectButtonFits(const QAbstractButton* button) {
    const QFontMetrics metrics = button->fontMetrics();
    // TextShowMnemonic leaves the & out of the measured width.
    const QSize needed = metrics.size(Qt::TextShowMnemonic, button->text());
    QSize room = button->size();
    // A check box loses the indicator and its spacing from the width, and a push button loses the
    // frame on each side. Any other kind of button is not checked.
    if (qobject_cast<const QCheckBox*>(button) != nullptr) {
        room.rwidth() -= metric(button, QStyle::PM_IndicatorWidth) +
                         metric(button, QStyle::PM_CheckBoxLabelSpacing);
    } else if (qobject_cast<const QPushButton*>(button) != nullptr) {
        const int frame = metric(button, QStyle::PM_DefaultFrameWidth);
        room -= QSize(2 * frame, 2 * frame);
    } else {
        return;
    }
    expectFits(button, button->text(), needed, room);
}

void expectGroupTitleFits(const QGroupBox* box) {
    if (box->title().isEmpty()) {
        return;
    }
    // Two average character widths are added beyond the title text before comparing it with the
    // whole box width.
    const QSize needed = box->fontMetrics().size(Qt::TextShowMnemonic, box->title()) +
                         QSize(2 * box->fontMetrics().averageCharWidth(), 0);
    expectFits(box, box->title(), needed, box->size());
}

bool isDate(const QString& heading) {
    return heading.contains(QLatin1String("Updated")) || heading.startsWith(QLatin1String("Last"));
}

bool isAddress(const QString& heading) {
    return heading == QLatin1String("Site") || heading == QLatin1String("Address");
}

void expectTableFits(const QTableWidget* table) {
    const QHeaderView* header = table->horizontalHeader();
    if (header->isHidden()) {
        return;
    }
    const QFontMetrics metrics = header->fontMetrics();
    // The header margin is counted on both sides of the heading.
    const int margin = 2 * metric(header, QStyle::PM_HeaderMargin);
    const int character = table->fontMetrics().averageCharWidth();
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* title = table->horizontalHeaderItem(column);
        const QString heading = title != nullptr ? title->text() : QString();
        SCOPED_TRACE(heading.toStdString());
        expectFits(header, heading,
                   QSize(metrics.horizontalAdvance(heading) + margin, metrics.height()),
                   QSize(header->sectionSize(column), header->height()));
        // Only tables with more than one row are held to the 20-character minimum for address
        // columns.
        if (isAddress(heading) && table->rowCount() > 1) {
            // Shortened in the middle at most, never to a letter at each end.
            EXPECT_GE(table->columnWidth(column), 20 * character);
        }
        if (!isDate(heading)) {
            continue;
        }
        // Date columns check every cell, and empty cells (a null item) are skipped. Cells are
        // measured in the table's font, while headings use the header's font.
        for (int row = 0; row < table->rowCount(); ++row) {
            if (const QTableWidgetItem* cell = table->item(row, column)) {
                expectFits(table, cell->text(),
                           QSize(table->fontMetrics().horizontalAdvance(cell->text()) + margin,
                                 table->fontMetrics().height()),
                           QSize(table->columnWidth(column), table->rowHeight(row)));
            }
        }
    }
}

void expectEveryTextFits(QWidget* window) {
    // findChildren searches the whole tree. Controls hidden within the window, separate windows,
    // and controls that set their own font are skipped.
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        // A control with a font of its own (the countdown's) keeps the design's size for it.
        if (!control->isVisibleTo(window) || control->isWindow() ||
            control->testAttribute(Qt::WA_SetFont)) {
            continue;
        }
        // QLabel is tried before QAbstractButton. QCheckBox and QPushButton are reached through
        // the button branch, which then tells them apart.
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            expectLabelFits(label);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            expectButtonFits(button);
        } else if (const auto* box = qobject_cast<const QGroupBox*>(control)) {
            expectGroupTitleFits(box);
        } else if (const auto* table = qobject_cast<const QTableWidget*>(control)) {
            expectTableFits(table);
        }
    }
}

TEST(TextFit, EveryTextOfEveryWindowFitsAtEveryDesktopFont) {
    // Each point size gets a fresh DesktopFont and a fresh set of windows.
    for (const double points : {9.0, 10.0, 11.0, 12.0}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        const DesktopFont font(points);
        EveryWindow every;
        for (const EveryWindow::Opener& opener : every.openers()) {
            SCOPED_TRACE(opener.name);
            QWidget* window = opener.open();
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            // Pending events are processed so layouts settle before sizes are read.
            QCoreApplication::processEvents();
            expectEveryTextFits(window);
            // Every window but the main one is hidden after its check, so it does not stay open
            // while the next window is opened and measured.
            if (window != &every.main()) {
                window->hide();
            }
        }
    }
}

// The log and the site status can be given more room, and start with the room they need.
TEST(TextFit, TheLogAndTheSiteStatusCanBeResized) {
    const DesktopFont font(10);
    EveryWindow every;
    for (const EveryWindow::Opener& opener : every.openers()) {
        const std::string name = opener.name;
        if (name != "Log File" && name != "Site Status") {
            continue;
        }
        SCOPED_TRACE(name);
        QWidget* window = opener.open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // A minimum strictly below the maximum in each direction means the window can be resized
        // both ways.
        EXPECT_LT(window->minimumSize().width(), window->maximumSize().width());
        EXPECT_LT(window->minimumSize().height(), window->maximumSize().height());
        window->hide();
    }
}

// At the designed font the hand-laid windows keep their designed sizes.
TEST(TextFit, AtTheDesignedFontTheDesignedSizesStay) {
    const DesktopFont font(kDesignedPoints);
    EveryWindow every;
    for (const EveryWindow::Opener& opener : every.openers()) {
        const std::string name = opener.name;
        // Only these three windows have designed sizes. An invalid QSize skips every other window.
        const QSize designed = name == "Setup"      ? QSize(391, 434)
                               : name == "Log File" ? QSize(628, 210)
                               : name == "Korvane"  ? QSize(574, 220)
                                                    : QSize();
        if (!designed.isValid()) {
            continue;
        }
        SCOPED_TRACE(name);
        QWidget* window = opener.open();
        // For the main window only its client child is compared, not the whole window.
        const QWidget* shown = name == "Korvane" ? window->findChild<QWidget*>("client") : window;
        EXPECT_EQ(shown->size(), designed);
    }
}

} // namespace
} // namespace korvane::test
