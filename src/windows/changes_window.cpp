#include "changes_window.h"

#include "ui/web_page.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <chrono>

namespace korvane::windows {

const QString ChangesWindow::kMarkupOnly =
    QStringLiteral("Only the page's markup changed; its text is the same.");
const QString ChangesWindow::kNoEarlier =
    QStringLiteral("No earlier version of this page is kept, so there is nothing to compare it "
                   "with yet.");

namespace {

QString timeText(history::Clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Names, addresses and page text come from outside: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& caption, QWidget* parent, const char* name) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // No button is the default: a stray Enter must not open a browser or close the window.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

ChangesWindow::ChangesWindow(const Content& content, QWidget* parent)
    : QDialog(parent), m_address(content.address) {
    setObjectName(QStringLiteral("frmChanges"));
    setWindowTitle(QStringLiteral("Changes"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);

    m_name = plainLabel(this, "lblName");
    m_name->setText(content.name);
    m_addressLabel = plainLabel(this, "lblAddress");
    m_addressLabel->setText(content.address);
    m_fetched = plainLabel(this, "lblFetched");
    m_message = plainLabel(this, "lblMessage");

    m_diff = new QPlainTextEdit(this);
    m_diff->setObjectName(QStringLiteral("txtDiff"));
    m_diff->setAccessibleName(QStringLiteral("Changes"));
    m_diff->setAccessibleDescription(QStringLiteral("What changed in the page's visible text"));
    m_diff->setReadOnly(true);
    m_diff->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_diff->setTabChangesFocus(true);
    m_diff->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    m_openPage = button(QStringLiteral("&Open Page"), this, "cmdOpenPage");
    m_close = button(QStringLiteral("&Close"), this, "cmdClose");
    connect(m_openPage, &QPushButton::clicked, this, &ChangesWindow::openPage);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_openPage);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_name);
    layout->addWidget(m_addressLabel);
    layout->addWidget(m_fetched);
    layout->addWidget(m_message);
    layout->addWidget(m_diff, 1);
    layout->addLayout(buttons);

    using State = history::LatestChange::State;
    const history::LatestChange& change = content.change;
    switch (change.state) {
    case State::NothingKept:
        m_fetched->hide();
        m_message->setText(content.problem.isEmpty() ? kNoEarlier : content.problem);
        m_diff->hide();
        break;
    case State::NoEarlier:
        m_fetched->setText(QStringLiteral("Fetched %1").arg(timeText(change.newerFetchedAt)));
        m_message->setText(kNoEarlier);
        m_diff->hide();
        break;
    case State::MarkupOnly:
    case State::TextChanged:
        m_fetched->setText(
            QStringLiteral("Earlier version fetched %1, later version fetched %2")
                .arg(timeText(change.olderFetchedAt), timeText(change.newerFetchedAt)));
        if (change.state == State::MarkupOnly) {
            m_message->setText(kMarkupOnly);
            m_diff->hide();
        } else {
            m_message->hide();
            showDiff(change.hunks);
        }
        break;
    }
    setTabOrder(m_diff, m_openPage);
    setTabOrder(m_openPage, m_close);
}

void ChangesWindow::showDiff(const std::vector<history::Hunk>& hunks) {
    QTextBlockFormat plain;
    QTextBlockFormat removed;
    removed.setBackground(QColor(255, 215, 215));
    QTextBlockFormat added;
    added.setBackground(QColor(215, 255, 215));
    QTextBlockFormat header;
    header.setBackground(QColor(232, 232, 232));
    header.setTopMargin(6);

    QTextCursor cursor(m_diff->document());
    bool first = true;
    // Inserted as plain text, line by line: the page's text is never taken for markup.
    const auto line = [&](const QTextBlockFormat& format, const QString& text) {
        if (first) {
            cursor.setBlockFormat(format);
            first = false;
        } else {
            cursor.insertBlock(format);
        }
        cursor.insertText(text);
    };
    for (const history::Hunk& hunk : hunks) {
        QString range = QStringLiteral("@@ -%1").arg(hunk.oldStart);
        if (hunk.oldCount != 1) {
            range += QStringLiteral(",%1").arg(hunk.oldCount);
        }
        range += QStringLiteral(" +%1").arg(hunk.newStart);
        if (hunk.newCount != 1) {
            range += QStringLiteral(",%1").arg(hunk.newCount);
        }
        line(header, range + QStringLiteral(" @@"));
        for (const history::DiffLine& l : hunk.lines) {
            const QString text = QString::fromStdString(l.text);
            switch (l.kind) {
            case history::LineKind::Removed:
                line(removed, QLatin1Char('-') + text);
                break;
            case history::LineKind::Added:
                line(added, QLatin1Char('+') + text);
                break;
            case history::LineKind::Context:
                line(plain, QLatin1Char(' ') + text);
                break;
            }
        }
    }
    m_diff->moveCursor(QTextCursor::Start);
}

void ChangesWindow::openPage() {
    // As a double-click on the list does.
    ui::openWebPage(m_address);
}

} // namespace korvane::windows
