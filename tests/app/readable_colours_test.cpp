// Every text the program colours itself, measured from the pixels drawn under a light and a dark
// theme: the most frequent pixel of the measured area is the background, the pixel that contrasts
// most with it the core of the text.
#include "app/main_window.h"
#include "app/splash_window.h"
#include "diff/line_diff.h"
#include "ui/contrast.h"
#include "windows/about_window.h"
#include "windows/changes_window.h"

#include "recording_tray.h"
#include "temp_folder.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvane::ui::contrastRatio;

// Colours found in a grabbed image: the most frequent pixel, and the pixel that contrasts most
// with it.
struct Measured {
    QColor background;
    QColor text;
};

// Counts every pixel of the image, then takes the highest count as background and the colour of
// greatest contrast with it as text. A single-coloured image gives text equal to background, a
// ratio of 1, which fails the caller's check.
Measured measure(const QImage& drawn) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            ++counts[drawn.pixel(x, y)];
        }
    }
    QRgb mostFrequent = 0;
    int most = 0;
    // The map runs in ascending QRgb order and the comparison is strict, so on a tie the lowest
    // QRgb value stays the background.
    for (const auto& [rgb, count] : counts) {
        if (count > most) {
            most = count;
            mostFrequent = rgb;
        }
    }
    // Text starts as the background, so any pixel of strictly higher contrast replaces it.
    Measured m{QColor(mostFrequent), QColor(mostFrequent)};
    for (const auto& [rgb, count] : counts) {
        if (contrastRatio(QColor(rgb), m.background) > contrastRatio(m.text, m.background)) {
            m.text = QColor(rgb);
        }
    }
    return m;
}

// What is shown and where its coloured text lies.
struct Shown {
    // The grab lambda captures this same pointer, so the window lives at least as long as the grab
    // can be called.
    std::shared_ptr<QWidget> window;
    std::function<QImage()> grab;
};

struct Theme {
    const char* name;
    QPalette palette;
};

// Light is the application's current palette. Dark overrides only the Active and Inactive groups,
// so Disabled keeps the light colours.
std::vector<Theme> themes() {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::WindowText, Qt::white);
        dark.setColor(group, QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(group, QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
        dark.setColor(group, QPalette::PlaceholderText, QColor(0xf0, 0xf0, 0xf0, 0x80));
    }
    // Dim text: the theme's own colours read on none of the tints.
    QPalette dim = dark;
    // Without a group argument these set every colour group, Disabled included.
    dim.setColor(QPalette::Text, QColor(0x70, 0x70, 0x70));
    dim.setColor(QPalette::PlaceholderText, QColor(0x70, 0x70, 0x70, 0x80));
    return {{"light", light}, {"dark", dark}, {"dim", dim}};
}

std::vector<std::string> numbered(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    return lines;
}

// The Changes window with a header, a removed line with a changed word, and an added one.
std::shared_ptr<korvane::windows::ChangesWindow> changesWindow() {
    std::vector<std::string> before = numbered(6);
    std::vector<std::string> after = before;
    after[2] = "line 33";
    korvane::windows::ChangesWindow::Content content;
    content.address = QStringLiteral("http://127.0.0.1/a");
    content.change.state = korvane::history::LatestChange::State::TextChanged;
    content.change.hunks = korvane::diff::lineDiff(before, after);
    auto window = std::make_shared<korvane::windows::ChangesWindow>(content);
    window->show();
    return window;
}

// The block of the diff whose text starts with prefix, as drawn; or only its characters from
// `from` on.
QImage diffLine(QWidget* window, const QString& prefix, int from = 0) {
    auto* view = window->findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().startsWith(prefix)) {
            continue;
        }
        QTextCursor cursor(b);
        cursor.setPosition(b.position() + from);
        const QRect at = view->cursorRect(cursor);
        // The area starts one pixel right of the cursor rectangle's left edge, runs to the
        // viewport's right edge, and is one text line high.
        const int left = at.left() + 1;
        const QRect area(left, at.top(), view->viewport()->width() - left, at.height());
        return view->viewport()->grab(area).toImage();
    }
    // With no matching block, a failure is recorded and a null image returned, which the caller's
    // ASSERT_FALSE then stops on.
    ADD_FAILURE() << "no line " << prefix.toStdString();
    return {};
}

struct Case {
    const char* what;
    std::function<Shown()> show;
    // The designed colour, which a light theme keeps; invalid where the theme gives it.
    QColor designed;
};

TEST(ReadableColours, EveryColouredTextReadsInEveryTheme) {
    const korvane::test::TempFolder folder;
    // Each case builds a fresh window every time show is called, so each theme is drawn by a
    // window created after its palette was set.
    const Case cases[] = {
        {"removed line",
         [] {
             auto w = changesWindow();
             return Shown{w, [w] {
                              return diffLine(w.get(), QStringLiteral("-"));
                          }};
         },
         {}},
        {"added line",
         [] {
             auto w = changesWindow();
             return Shown{w, [w] {
                              return diffLine(w.get(), QStringLiteral("+"));
                          }};
         },
         {}},
        {"changed word",
         [] {
             auto w = changesWindow();
             // "-line 3": the changed word is the "3" after the mark and "line ".
             return Shown{w, [w] {
                              return diffLine(w.get(), QStringLiteral("+"), 6);
                          }};
         },
         {}},
        {"hunk header",
         [] {
             auto w = changesWindow();
             return Shown{w, [w] {
                              return diffLine(w.get(), QStringLiteral("@@"));
                          }};
         },
         {}},
        {"hint in the empty list",
         [&folder] {
             // Both addresses point at port 1 of the local host, and a recording backend stands in
             // for the tray. Form_Load runs before show, so the empty list and its hint are in
             // place when drawn.
             auto w = std::make_shared<korvane::app::MainWindow>(
                 folder.path(), korvane::app::MainWindow::Options{
                                    QStringLiteral("http://127.0.0.1:1"),
                                    QStringLiteral("http://127.0.0.1:1/maker"),
                                    std::make_unique<korvane::test::RecordingBackend>()});
             w->Form_Load();
             w->show();
             return Shown{w, [w] {
                              return w->findChild<QListWidget*>(QStringLiteral("List1"))
                                  ->viewport()
                                  ->grab()
                                  .toImage();
                          }};
         },
         {}},
        {"version in About",
         [] {
             auto w = std::make_shared<korvane::windows::AboutWindow>();
             w->show();
             return Shown{w, [w] {
                              // With the picture behind it, which is a sibling.
                              const auto* label = w->findChild<QLabel*>(QStringLiteral("Label2"));
                              // The label's geometry is in the window's coordinates, so grabbing
                              // the window over it takes in the sibling picture drawn behind the
                              // text.
                              return w->grab(label->geometry()).toImage();
                          }};
         },
         Qt::white},
        {"version on the splash",
         [] {
             auto w = std::make_shared<korvane::app::SplashWindow>(nullptr);
             // Otherwise Qt would delete the window when it closes while the shared_ptr still owns
             // it.
             w->setAttribute(Qt::WA_DeleteOnClose, false);
             w->show();
             return Shown{w, [w] {
                              // With the picture behind it, which is a sibling.
                              const auto* label = w->findChild<QLabel*>(QStringLiteral("Label1"));
                              return w->grab(label->geometry()).toImage();
                          }};
         },
         Qt::white},
    };
    const std::vector<Theme> all = themes();
    for (const Theme& theme : all) {
        // Set before the cases run, so every window created below starts from this palette.
        QApplication::setPalette(theme.palette);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme.name) + ", " + c.what);
            const Shown shown = c.show();
            // Lets the pending show and paint events run, so the grab sees the drawn widget.
            QCoreApplication::processEvents();
            const QImage drawn = shown.grab();
            ASSERT_FALSE(drawn.isNull());
            const Measured m = measure(drawn);
            // Every case, under every theme, must reach a contrast ratio of at least 4.5 between
            // the measured text and background.
            EXPECT_GE(contrastRatio(m.text, m.background), 4.5)
                << m.text.name().toStdString() << " on " << m.background.name().toStdString();
            // The designed colour is compared only under the light theme. Dark and dim need only
            // readable contrast.
            if (c.designed.isValid() && std::string(theme.name) == "light") {
                EXPECT_EQ(m.text.rgb(), c.designed.rgb()) << m.text.name().toStdString();
            }
        }
    }
    // Restores the first, light palette, the one the application had on entry, for whatever runs
    // after this test.
    QApplication::setPalette(all.front().palette);
}

} // namespace
