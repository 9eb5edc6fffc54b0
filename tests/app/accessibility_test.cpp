// The main window as a screen reader reads it, through Qt's accessibility interfaces: every
// control it can reach is named, and the page check panel below the visible area is out of its
// reach altogether, while it still holds what the pass writes into it.
#include "app/main_window.h"
#include "app/site_list_box.h"
#include "tray/tray_icon_backend.h"
#include "ui/contrast.h"

#include "main_window_fixture.h"
#include "recording_tray.h"
#include "temp_folder.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using korvane::app::MainWindow;

namespace {

// Depth-first, each node before its children; a child the interface cannot give (null) is skipped
// along with everything below it.
void walk(QAccessibleInterface* at, const std::function<void(QAccessibleInterface*)>& visit) {
    visit(at);
    for (int i = 0; i < at->childCount(); ++i) {
        if (QAccessibleInterface* child = at->child(i)) {
            walk(child, visit);
        }
    }
}

// m_folder is declared before m_window, so the window is destroyed before the folder it was loaded
// from.
class Accessibility : public ::testing::Test {
protected:
    void SetUp() override { m_window = korvane::test::loadedWindow(m_folder.path()); }

    korvane::test::TempFolder m_folder;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(Accessibility, ThePageCheckPanelIsOutOfAScreenReadersReach) {
    auto* list = m_window->findChild<QListWidget*>(QStringLiteral("List1"));
    ASSERT_NE(list, nullptr);
    // A row is added so the walk has an address to find and the check on row names below has
    // something to match.
    list->addItem(QStringLiteral("http://127.0.0.1:8080/news"));

    QStringList names;
    QList<QObject*> objects;
    walk(QAccessible::queryAccessibleInterface(m_window.get()), [&](QAccessibleInterface* at) {
        names.append(at->text(QAccessible::Name));
        objects.append(at->object());
    });
    // The page check panel's four widgets: each must exist, be absent from the tree and be hidden
    // within the window.
    for (const char* helper : {"Combo1", "Command1", "Text2", "lblHash"}) {
        QWidget* widget = m_window->findChild<QWidget*>(QLatin1String(helper));
        ASSERT_NE(widget, nullptr) << helper;
        EXPECT_FALSE(objects.contains(widget)) << helper << " is in the accessibility tree";
        EXPECT_FALSE(widget->isVisibleTo(m_window.get())) << helper;
    }
    for (const QString& name : names) {
        EXPECT_FALSE(name.contains(QLatin1String("www.example."))) << name.toStdString();
    }
    // The list and its rows are read, the rows with their addresses.
    EXPECT_TRUE(names.contains(QStringLiteral("Changed sites")));
    EXPECT_TRUE(names.contains(QStringLiteral("http://127.0.0.1:8080/news")));

    // Hidden, the panel still holds what the pass gives it.
    auto* combo = m_window->findChild<QComboBox*>(QStringLiteral("Combo1"));
    // Setting and reading back the edit text shows the hidden combo still takes values.
    combo->setEditText(QStringLiteral("http://127.0.0.1:8080/news"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("http://127.0.0.1:8080/news"));
    EXPECT_EQ(combo->count(), 3);
}

// Only widgets that take Tab focus and are visible within the window are checked; each needs a
// non-blank accessible name and a top edge above the window's bottom, so none sits out of sight
// below it.
TEST_F(Accessibility, EveryControlTabReachesHasAName) {
    int reachable = 0;
    for (QWidget* widget : m_window->findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(m_window.get())) {
            continue;
        }
        ++reachable;
        QAccessibleInterface* at = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(at, nullptr) << widget->objectName().toStdString();
        EXPECT_FALSE(at->text(QAccessible::Name).trimmed().isEmpty())
            << widget->objectName().toStdString();
        EXPECT_LT(widget->mapTo(m_window.get(), QPoint(0, 0)).y(), m_window->height())
            << widget->objectName().toStdString() << " lies below the window";
    }
    EXPECT_EQ(reachable, 5) << "the list and the four buttons";
}

TEST_F(Accessibility, NoImageInTheTreeIsUnnamedOrHidden) {
    int images = 0;
    walk(QAccessible::queryAccessibleInterface(m_window.get()), [&](QAccessibleInterface* at) {
        if (at->role() != QAccessible::Graphic) {
            return;
        }
        ++images;
        const std::string name =
            at->object() != nullptr ? at->object()->objectName().toStdString() : std::string("?");
        EXPECT_FALSE(at->text(QAccessible::Name).trimmed().isEmpty()) << name << " is unnamed";
        EXPECT_FALSE(at->state().invisible) << name << " is hidden";
    });
    // Graphic nodes are counted while walking, and none is expected at all.
    EXPECT_EQ(images, 0) << "the window shows no picture";
    // The animation frames are still there for the tray to draw from.
    for (const char* frame : {"Picture1", "Picture2", "Picture3", "Picture4"}) {
        // The frames are found as child labels even though none appears in the tree as an image.
        EXPECT_NE(m_window->findChild<QLabel*>(QLatin1String(frame)), nullptr) << frame;
    }
}

TEST_F(Accessibility, WithoutSitesTheListSaysHowToAddOne) {
    auto* list = m_window->findChild<QListWidget*>(QStringLiteral("List1"));
    const QString hint =
        QStringLiteral("No sites are watched yet. To add one, choose File > Setup.");
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(list);
    // startsWith allows further text after the hint in the description.
    EXPECT_TRUE(at->text(QAccessible::Description).startsWith(hint))
        << at->text(QAccessible::Description).toStdString();

    // The hint is drawn in the empty list: its pixels differ from those of an empty list alone.
    m_window->show();
    const QImage withHint = list->grab().toImage();
    // Relies on List1 being a SiteListBox, as the cast assumes.
    auto* box = static_cast<korvane::app::SiteListBox*>(list);
    ASSERT_EQ(box->hint(), hint);
    box->setHint(QString());
    EXPECT_NE(list->grab().toImage(), withHint);
}

// The countdown's colour, measured from the pixels drawn under a light and a dark theme.
TEST_F(Accessibility, TheCountdownIsReadableInALightAndADarkTheme) {
    // Three palettes: on the light one the countdown is expected in pure blue, on the dark and
    // black ones in some other colour that is still mostly blue.
    const struct {
        const char* theme;
        QColor window;
        QColor text;
        bool designedBlue;
    } themes[] = {{"light", QColor(0xef, 0xef, 0xef), Qt::black, true},
                  {"dark", QColor(0x35, 0x35, 0x35), Qt::white, false},
                  {"black", Qt::black, QColor(0xdd, 0xdd, 0xdd), false}};
    const QPalette before = QApplication::palette();
    m_window->show();
    auto* countdown = m_window->findChild<QLabel*>(QStringLiteral("Label1"));
    for (const auto& theme : themes) {
        SCOPED_TRACE(theme.theme);
        QPalette palette = before;
        palette.setColor(QPalette::Window, theme.window);
        palette.setColor(QPalette::WindowText, theme.text);
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        const QImage drawn = countdown->grab().toImage();
        // Pixel (1,1) is taken as background, assuming no glyph reaches that corner.
        const QColor background = drawn.pixelColor(1, 1);
        EXPECT_EQ(background.rgb(), theme.window.rgb()) << "the label is drawn on the window";
        // The core of the bold digits carries the text colour itself; their edges are blended.
        QColor text = background;
        // Starting from the background itself (contrast 1), the pixel with the highest contrast to
        // it is kept as the text colour, so blended edges lose to the solid core.
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (korvane::ui::contrastRatio(pixel, background) >
                    korvane::ui::contrastRatio(text, background)) {
                    text = pixel;
                }
            }
        }
        // 4.5 to 1 is the WCAG AA minimum for normal text.
        EXPECT_GE(korvane::ui::contrastRatio(text, background), 4.5) << text.name().toStdString();
        EXPECT_EQ(text.rgb() == QColor(Qt::blue).rgb(), theme.designedBlue)
            << text.name().toStdString();
        EXPECT_GT(text.blue(), std::max(text.red(), text.green())) << "still blue";
    }
    // The original palette is restored so later tests do not inherit the last theme.
    QApplication::setPalette(before);
}

TEST(AccessibilityWithSites, AListThatHoldsSitesGivesNoHint) {
    korvane::test::TempFolder folder;
    folder.write("sites.ini", "[URL]\r\nURLCount=1\r\nURL 1=A^http://a.example/!new\r\n");
    MainWindow window(folder.path(), korvane::test::windowOptions());
    // The fixture's loadedWindow is not used here, so Form_Load is called directly on a window
    // built from the one-site folder.
    window.Form_Load();
    auto* list = window.findChild<korvane::app::SiteListBox*>(QStringLiteral("List1"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->hint().isEmpty());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(list)
                     ->text(QAccessible::Description)
                     .contains(QLatin1String("File > Setup")));
}

} // namespace
