#include "page_filter_window.h"

#include "filter/compared_text.h"
#include "filter/css_selector.h"
#include "filter/filter_check.h"
#include "filter/filter_file.h"
#include "filter/ignore_rules.h"
#include "filter/site_filters.h"
#include "history/history_store.h"
#include "render/browser.h"
#include "store/profile_file.h"
#include "store/settings_file.h"
#include "store/site_list_file.h"
#include "store/text.h"
#include "ui/async_task.h"
#include "ui/designed_block.h"
#include "ui/message_box.h"
#include "ui/own_window.h"
#include "ui/widgets.h"
#include "ui/window_placement.h"
#include "ui/window_registry.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace korvane::windows {

const QString PageFilterWindow::kNotSaved = QStringLiteral("The filter could not be saved.");
const QString PageFilterWindow::kStoredUnusable =
    QStringLiteral("The filter kept for this site cannot be used as it stands, so the whole page "
                   "is compared until it is mended: %1");
const QString PageFilterWindow::kNothingKept =
    QStringLiteral("No version of this page is kept yet: the preview shows once a scan has "
                   "fetched it.");
const QString PageFilterWindow::kMatchesNothing =
    QStringLiteral("Warning: the selector matches nothing in the latest kept version, so nothing "
                   "of it would be compared (a part that vanishes is reported as a change).");
const QString PageFilterWindow::kNotListed =
    QStringLiteral("%1 is not in the list of sites, so no page filter is kept for it.");
const QString PageFilterWindow::kUnusable =
    QStringLiteral("The filter cannot be used as it stands.");

namespace {

// The time the preview waits for the typing to pause: a large page takes a moment to read.
constexpr int kPreviewDelayMs = 250;

// Addresses, selectors, rules and page text come from outside: never read as markup.
QLabel* wrappedLabel(QWidget* parent, const char* name, const QString& text = {}) {
    auto* label = ui::plainLabel(parent, name, text);
    label->setWordWrap(true);
    return label;
}

// Shows a problem under the control it concerns, or hides the line when there is none.
void showProblem(QLabel* label, const QString& problem) {
    label->setText(problem);
    label->setVisible(!problem.isEmpty());
}

// A site's window is found by its address as the list holds it, in any letter case.
ui::WindowRegistry<PageFilterWindow>& openWindows() {
    static ui::WindowRegistry<PageFilterWindow> windows(Qt::CaseInsensitive);
    return windows;
}

} // namespace

// What a preview shows: the line above the text, and the text as a document made on the worker
// thread (filling a document with a large page's lines takes longer than working them out) and
// left without a thread until the window takes it.
struct PageFilterWindow::Preview {
    QString matched;
    std::unique_ptr<QTextDocument> text;
};

// The latest version kept of the page, read from the page history by the first preview that
// needs it, on the preview's thread; the later ones use it as it was read.
struct PageFilterWindow::KeptPage {
    std::filesystem::path file;
    std::string key;

    std::mutex mutex;
    bool read = false;
    std::optional<history::Version> latest;
    QString problem; // why the history could not be read, if it could not

    // The page as Chromium draws it, for a site that runs its scripts: drawn by the first
    // preview that needs it (a browser of its own, ended as soon as the page is in).
    bool drawn = false;
    net::FetchResult drawing;

    // The preview of the page under the filter, as kept or, with rendered, as drawn now; called
    // on a thread of the pool.
    Preview preview(const filter::CompiledFilter& filter, const QFont& font, bool rendered) {
        std::lock_guard lock(mutex);
        if (rendered) {
            drawOnce();
            if (!drawing.complete) {
                return {QStringLiteral("The page could not be drawn: %1")
                            .arg(ui::toQString(drawing.error)),
                        {}};
            }
            return shownText(filter, font, drawing.body, drawing.contentType);
        }
        readOnce();
        if (!latest) {
            return {problem.isEmpty() ? kNothingKept : problem, {}};
        }
        return shownText(filter, font, latest->page, latest->contentType);
    }

private:
    Preview shownText(const filter::CompiledFilter& filter, const QFont& font,
                      const std::string& page, const std::string& contentType) {
        // Decoded by the charset it came with, as the scan reads it.
        const filter::ComparedText text = filter.comparedText(page, contentType);
        const QString lines = text.lines.size() == 1
                                  ? QStringLiteral("1 line compared")
                                  : QStringLiteral("%1 lines compared").arg(text.lines.size());
        Preview shown;
        if (filter.selects() && text.matched == 0) {
            // Allowed (the part may come back), but said plainly: nothing would be compared.
            shown.matched = PageFilterWindow::kMatchesNothing;
        } else if (filter.selects()) {
            shown.matched =
                (text.matched == 1 ? QStringLiteral("1 element matched")
                                   : QStringLiteral("%1 elements matched").arg(text.matched)) +
                QStringLiteral(", ") + lines;
        } else {
            shown.matched = QStringLiteral("The whole page, ") + lines;
        }
        QString joined;
        for (const std::string& line : text.lines) {
            joined += ui::toQString(line);
            joined += QLatin1Char('\n');
        }
        shown.text = std::make_unique<QTextDocument>();
        shown.text->setDefaultFont(font);
        // setPlainText: the page's text is shown as it is, never taken for markup.
        shown.text->setPlainText(joined);
        shown.text->moveToThread(nullptr);
        return shown;
    }

    void drawOnce() {
        if (drawn) {
            return;
        }
        drawn = true;
        render::RenderSettings settings;
        settings.timeLimit =
            std::chrono::seconds(store::SettingsFile(file.parent_path()).read().renderLimitSeconds);
        settings.idleLimit = std::chrono::milliseconds(0);
        render::Browser browser(settings);
        drawing = browser.wait(browser.submit(key));
    }

    void readOnce() {
        if (read) {
            return;
        }
        read = true;
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            return;
        }
        try {
            history::HistoryStore store(file, history::HistoryStore::Access::ReadOnly);
            std::vector<history::Version> versions = store.latestVersions(key, 1);
            if (!versions.empty()) {
                latest = std::move(versions.front());
            } else if (!store.problem().empty()) {
                problem = QStringLiteral("The page history cannot be read: %1")
                              .arg(ui::toQString(store.problem()));
            }
        } catch (const std::exception& failure) {
            problem = QStringLiteral("The page history cannot be read: %1")
                          .arg(ui::toQString(failure.what()));
        }
    }
};

PageFilterWindow::PageFilterWindow(const std::filesystem::path& folder, const QString& address,
                                   QWidget* owner)
    : QDialog(owner), m_folder(folder),
      m_address(ui::toQString(std::string(store::trimBlanks(address.toStdString())))),
      m_key(store::trimBlanks(address.toStdString())), m_kept(std::make_shared<KeptPage>()) {
    m_kept->file = m_folder / history::HistoryStore::kFileName;
    m_kept->key = m_key;
    buildControls();
    loadStored();
    validate();
    refreshPreview();
}

// Nothing waits here for the preview: one still queued is skipped, one running ends on its own
// with the page it shares, and its result goes nowhere.
PageFilterWindow::~PageFilterWindow() = default;

void PageFilterWindow::buildControls() {
    setObjectName(QStringLiteral("frmPageFilter"));
    setWindowTitle(QStringLiteral("Page Filter"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(560, 600);

    m_addressLabel = wrappedLabel(this, "lblAddress", m_address);
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stored = wrappedLabel(this, "lblStoredProblem");
    m_stored->hide();

    auto* selectLabel = new QLabel(QStringLiteral("Selec&tor (empty: the whole page)"), this);
    selectLabel->setObjectName(QStringLiteral("lblSelect"));
    m_selectBox = new QLineEdit(this);
    m_selectBox->setObjectName(QStringLiteral("txtSelect"));
    m_selectBox->setAccessibleName(QStringLiteral("Selector"));
    m_selectBox->setAccessibleDescription(
        QStringLiteral("A CSS selector: only the text of the elements it matches is compared"));
    selectLabel->setBuddy(m_selectBox);
    m_selectProblem = wrappedLabel(this, "lblSelectProblem");
    m_selectProblem->hide();

    auto* ignoreLabel =
        new QLabel(QStringLiteral("&Ignore lines matching (one rule a line)"), this);
    ignoreLabel->setObjectName(QStringLiteral("lblIgnore"));
    m_ignoreBox = new QPlainTextEdit(this);
    m_ignoreBox->setObjectName(QStringLiteral("txtIgnore"));
    m_ignoreBox->setAccessibleName(QStringLiteral("Ignore lines matching"));
    m_ignoreBox->setAccessibleDescription(
        QStringLiteral("Regular expressions, one a line: a line of the text that one matches "
                       "anywhere is not compared"));
    m_ignoreBox->setTabChangesFocus(true);
    m_ignoreBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_ignoreBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ignoreLabel->setBuddy(m_ignoreBox);
    m_ignoreProblem = wrappedLabel(this, "lblIgnoreProblem");
    m_ignoreProblem->hide();

    auto* stripLabel =
        new QLabel(QStringLiteral("Strip parts of lines matc&hing (one rule a line)"), this);
    stripLabel->setObjectName(QStringLiteral("lblStrip"));
    m_stripBox = new QPlainTextEdit(this);
    m_stripBox->setObjectName(QStringLiteral("txtStrip"));
    m_stripBox->setAccessibleName(QStringLiteral("Strip parts of lines matching"));
    m_stripBox->setTabChangesFocus(true);
    m_stripBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_stripBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    stripLabel->setBuddy(m_stripBox);
    auto* stripHint = wrappedLabel(
        this, "lblStripHint",
        QStringLiteral("Strip: the part a rule matches is taken out of each line, and a line left "
                       "empty goes; \" · \\d+ people are looking\" keeps \"Tickets left: 40\" "
                       "compared. Any order: a list served shuffled (a job list) is no change, a "
                       "line added or removed still is."));
    m_stripBox->setAccessibleDescription(stripHint->text());
    m_stripProblem = wrappedLabel(this, "lblStripProblem");
    m_stripProblem->hide();

    m_render = new QCheckBox(QStringLiteral("R&un the page's scripts"), this);
    m_render->setObjectName(QStringLiteral("chkRender"));
    m_render->setAccessibleDescription(
        QStringLiteral("The page is compared as Chromium draws it, for pages drawn by scripts; "
                       "slower, and it runs the page's scripts in the system's browser"));

    m_anyOrder = new QCheckBox(QStringLiteral("Compare the lines in &any order"), this);
    m_anyOrder->setObjectName(QStringLiteral("chkAnyOrder"));
    m_anyOrder->setAccessibleDescription(
        QStringLiteral("A list served in a new order is no change; a line added or removed "
                       "still is"));

    auto* learnedLabel = new QLabel(QStringLiteral("&Learned places of noise"), this);
    learnedLabel->setObjectName(QStringLiteral("lblLearned"));
    m_learnedList = new QListWidget(this);
    m_learnedList->setObjectName(QStringLiteral("lstLearned"));
    m_learnedList->setAccessibleName(QStringLiteral("Learned places of noise"));
    m_learnedList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_learnedList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    learnedLabel->setBuddy(m_learnedList);
    m_removeLearned =
        ui::button(this, "cmdRemoveLearned", QStringLiteral("&Remove"), ui::EnterKey::Ignored);
    m_removeLearned->setAccessibleDescription(QStringLiteral("Removes the chosen learned places"));
    m_removeLearned->setEnabled(false);
    m_learnedProblem = wrappedLabel(this, "lblLearnedProblem");
    m_learnedProblem->hide();

    auto* previewLabel =
        new QLabel(QStringLiteral("Com&pared text of the latest kept version"), this);
    previewLabel->setObjectName(QStringLiteral("lblPreview"));
    m_matched = wrappedLabel(this, "lblMatched");
    m_preview = new QPlainTextEdit(this);
    m_preview->setObjectName(QStringLiteral("txtPreview"));
    m_preview->setAccessibleName(QStringLiteral("Compared text"));
    m_preview->setReadOnly(true);
    m_preview->setTabChangesFocus(true);
    m_preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_preview->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    previewLabel->setBuddy(m_preview);

    // No default button: Enter typed in a box must neither save nor close.
    m_save = ui::button(this, "cmdSave", QStringLiteral("&Save"), ui::EnterKey::Ignored);
    m_cancel = ui::button(this, "cmdCancel", QStringLiteral("&Cancel"), ui::EnterKey::Ignored);

    auto* learnedRow = new QHBoxLayout;
    learnedRow->addWidget(m_learnedList, 1);
    auto* learnedButtons = new QVBoxLayout;
    learnedButtons->addWidget(m_removeLearned);
    learnedButtons->addStretch();
    learnedRow->addLayout(learnedButtons);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);

    // On a small screen the window is made smaller than its controls need; they scroll then.
    QWidget* content = ui::scrolledContent(this);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(m_addressLabel);
    layout->addWidget(m_stored);
    layout->addWidget(selectLabel);
    layout->addWidget(m_selectBox);
    layout->addWidget(m_selectProblem);
    // The two kinds of rule side by side: the window must still fit a small screen.
    auto* ruleColumns = new QHBoxLayout;
    auto* ignoreColumn = new QVBoxLayout;
    ignoreColumn->addWidget(ignoreLabel);
    ignoreColumn->addWidget(m_ignoreBox, 1);
    ignoreColumn->addWidget(m_ignoreProblem);
    auto* stripColumn = new QVBoxLayout;
    stripColumn->addWidget(stripLabel);
    stripColumn->addWidget(m_stripBox, 1);
    stripColumn->addWidget(m_stripProblem);
    ruleColumns->addLayout(ignoreColumn, 1);
    ruleColumns->addLayout(stripColumn, 1);
    layout->addLayout(ruleColumns, 2);
    layout->addWidget(m_anyOrder);
    layout->addWidget(m_render);
    layout->addWidget(stripHint);
    layout->addWidget(learnedLabel);
    layout->addLayout(learnedRow, 2);
    layout->addWidget(m_learnedProblem);
    layout->addWidget(previewLabel);
    layout->addWidget(m_matched);
    layout->addWidget(m_preview, 4);
    layout->addLayout(buttons);
    // Where the screen allows, nothing scrolls.
    resize(size().expandedTo(content->minimumSizeHint()));

    QWidget* const order[] = {m_selectBox,   m_ignoreBox,     m_stripBox, m_anyOrder, m_render,
                              m_learnedList, m_removeLearned, m_preview,  m_save,     m_cancel};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }

    m_previewTimer = new QTimer(this);
    m_previewTimer->setObjectName(QStringLiteral("previewTimer"));
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kPreviewDelayMs);
    connect(m_previewTimer, &QTimer::timeout, this, &PageFilterWindow::refreshPreview);

    connect(m_selectBox, &QLineEdit::textChanged, this, &PageFilterWindow::schedulePreview);
    connect(m_ignoreBox, &QPlainTextEdit::textChanged, this, &PageFilterWindow::schedulePreview);
    connect(m_stripBox, &QPlainTextEdit::textChanged, this, &PageFilterWindow::schedulePreview);
    connect(m_anyOrder, &QCheckBox::toggled, this, &PageFilterWindow::schedulePreview);
    connect(m_render, &QCheckBox::toggled, this, &PageFilterWindow::schedulePreview);
    connect(m_learnedList, &QListWidget::itemSelectionChanged, this,
            [this] { m_removeLearned->setEnabled(!m_learnedList->selectedItems().isEmpty()); });
    connect(m_removeLearned, &QPushButton::clicked, this,
            &PageFilterWindow::cmdRemoveLearned_Click);
    connect(m_save, &QPushButton::clicked, this, &PageFilterWindow::cmdSave_Click);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void PageFilterWindow::loadStored() {
    const filter::PageFilter stored = filter::FilterFile(m_folder).read(m_key);
    m_selectBox->setText(ui::toQString(stored.select));
    QStringList rules;
    for (const std::string& rule : stored.ignore) {
        rules.append(ui::toQString(rule));
    }
    m_ignoreBox->setPlainText(rules.join(QLatin1Char('\n')));
    QStringList strip;
    for (const std::string& rule : stored.strip) {
        strip.append(ui::toQString(rule));
    }
    m_stripBox->setPlainText(strip.join(QLatin1Char('\n')));
    m_anyOrder->setChecked(stored.anyOrder);
    m_render->setChecked(filter::FilterFile(m_folder).renders(m_key));
    m_learned = stored.learned;
    for (const std::string& rule : m_learned) {
        m_learnedList->addItem(ui::toQString(rule));
    }
    // A filter edited by hand may not parse: the pass compares the whole page meanwhile, and the
    // user is told so before changing anything.
    QStringList problems;
    if (const std::optional<std::string> problem = filter::unusableFilter(m_folder, m_key)) {
        problems.append(kStoredUnusable.arg(ui::toQString(*problem)));
    }
    if (const std::optional<std::string> repeated = filter::repeatedSections(m_folder, m_key)) {
        problems.append(ui::toQString(*repeated) + QLatin1Char('.'));
    }
    if (!problems.isEmpty()) {
        m_stored->setText(problems.join(QLatin1Char('\n')));
        m_stored->show();
    }
}

filter::PageFilter PageFilterWindow::shownFilter() const {
    filter::PageFilter shown;
    shown.select = std::string(store::trimBlanks(m_selectBox->text().toStdString()));
    const auto rulesOf = [](const QPlainTextEdit* box, std::vector<std::string>& rules) {
        for (const QString& line : box->toPlainText().split(QLatin1Char('\n'))) {
            std::string rule = line.toStdString();
            // A blank line separates nothing and would, as a rule, match every line.
            if (!store::trimBlanks(rule).empty()) {
                rules.push_back(std::move(rule));
            }
        }
    };
    rulesOf(m_ignoreBox, shown.ignore);
    rulesOf(m_stripBox, shown.strip);
    shown.anyOrder = m_anyOrder->isChecked();
    for (const std::string& rule : m_learned) {
        if (std::find(m_removedLearned.begin(), m_removedLearned.end(), rule) ==
            m_removedLearned.end()) {
            shown.learned.push_back(rule);
        }
    }
    return shown;
}

bool PageFilterWindow::validate() {
    const filter::PageFilter shown = shownFilter();

    // The same checks as the command line's and the file reader's; every part that cannot be
    // used is named under its box, not only the first. A learned place edited by hand may no
    // longer read as a selector: it can be removed here.
    using Part = filter::FilterProblem::Part;
    QStringList selectProblem;
    QStringList ruleProblems;
    QStringList stripProblems;
    QStringList learnedProblem;
    for (const filter::FilterProblem& problem : filter::checkFilter(shown)) {
        const QString message = ui::toQString(problem.message);
        const auto numbered = [&](const char* part) {
            return QStringLiteral("%1 %2: %3")
                .arg(QLatin1String(part))
                .arg(problem.index + 1)
                .arg(message);
        };
        switch (problem.part) {
        case Part::Select:
            selectProblem.append(QStringLiteral("Selector: %1").arg(message));
            break;
        case Part::Ignore:
            ruleProblems.append(numbered("Rule"));
            break;
        case Part::Strip:
            stripProblems.append(numbered("Rule"));
            break;
        case Part::Learned:
            if (learnedProblem.isEmpty()) {
                learnedProblem.append(numbered("Learned place"));
            }
            break;
        }
    }
    const QChar newLine = QLatin1Char('\n');
    showProblem(m_selectProblem, selectProblem.join(newLine));
    showProblem(m_ignoreProblem, ruleProblems.join(newLine));
    showProblem(m_stripProblem, stripProblems.join(newLine));
    showProblem(m_learnedProblem, learnedProblem.join(newLine));

    const bool usable = selectProblem.isEmpty() && ruleProblems.isEmpty() &&
                        stripProblems.isEmpty() && learnedProblem.isEmpty();
    m_save->setEnabled(usable);
    return usable;
}

void PageFilterWindow::schedulePreview() {
    validate();
    m_previewTimer->start();
}

void PageFilterWindow::refreshPreview() {
    m_previewTimer->stop();
    ++m_newestRequest;
    m_newestShared->store(m_newestRequest);
    if (!validate()) {
        showPreviewMessage(kUnusable);
        return;
    }
    if (m_previewRunning) {
        // The running one is out of date: skipped if it has not begun; the newest follows it.
        return;
    }
    startPreview();
}

void PageFilterWindow::startPreview() {
    filter::CompiledFilter::Build build = filter::CompiledFilter::compile(shownFilter());
    if (!build.ok()) {
        showPreviewMessage(kUnusable);
        return;
    }
    m_runningRequest = m_newestRequest;
    m_previewRunning = true;
    m_preview->viewport()->setCursor(Qt::BusyCursor);
    auto filter = std::make_shared<const filter::CompiledFilter>(std::move(*build.filter));
    // The job holds what it reads: the window may be gone before it ends.
    ui::runAsync(
        this,
        [filter, kept = m_kept, font = m_preview->font(), request = m_runningRequest,
         newest = m_newestShared, rendered = m_render->isChecked()]() -> Preview {
            // Skipped when the filter changed while it waited for a thread: the newest follows.
            if (newest->load() != request) {
                return {};
            }
            try {
                return kept->preview(*filter, font, rendered);
            } catch (const std::exception& failure) {
                // Out of memory on a huge page, most likely: said in the window, not a crash.
                return {QStringLiteral("The compared text could not be worked out: %1")
                            .arg(QString::fromLocal8Bit(failure.what())),
                        {}};
            }
        },
        [this](Preview shown) { previewDone(std::move(shown)); })
        ->setObjectName(QStringLiteral("previewWatcher"));
}

void PageFilterWindow::previewDone(Preview shown) {
    m_previewRunning = false;
    m_preview->viewport()->unsetCursor();
    if (m_runningRequest == m_newestRequest) {
        m_shownRequest = m_runningRequest;
        m_matched->setText(shown.matched);
        if (shown.text) {
            QTextDocument* document = shown.text.release();
            document->moveToThread(thread());
            document->setDocumentLayout(new QPlainTextDocumentLayout(document));
            // A child of the box: the one it replaces goes with it.
            document->setParent(m_preview);
            m_preview->setDocument(document);
        } else {
            m_preview->clear();
        }
        Q_EMIT previewShown();
        return;
    }
    // The filter changed meanwhile; a filter that cannot be used has said so already.
    if (m_shownRequest != m_newestRequest) {
        startPreview();
    }
}

void PageFilterWindow::showPreviewMessage(const QString& message) {
    m_shownRequest = m_newestRequest;
    m_matched->setText(message);
    m_preview->clear();
    Q_EMIT previewShown();
}

void PageFilterWindow::cmdRemoveLearned_Click() {
    // The user chose learned rules and pressed Remove: they go when the filter is saved.
    const QList<QListWidgetItem*> chosen = m_learnedList->selectedItems();
    for (QListWidgetItem* item : chosen) {
        const int row = m_learnedList->row(item);
        if (row >= 0 && static_cast<std::size_t>(row) < m_learned.size()) {
            m_removedLearned.push_back(m_learned[static_cast<std::size_t>(row)]);
        }
    }
    // Rows are matched to rules by position: rebuild the list from what is left.
    std::vector<std::string> left;
    for (const std::string& rule : m_learned) {
        if (std::find(m_removedLearned.begin(), m_removedLearned.end(), rule) ==
            m_removedLearned.end()) {
            left.push_back(rule);
        }
    }
    m_learned = std::move(left);
    m_learnedList->clear();
    for (const std::string& rule : m_learned) {
        m_learnedList->addItem(ui::toQString(rule));
    }
    m_removeLearned->setEnabled(false);
    if (m_learnedList->count() > 0) {
        m_learnedList->setFocus();
    }
    schedulePreview();
}

void PageFilterWindow::cmdSave_Click() {
    // The user pressed Save: the filter as shown replaces the stored one; rules the program
    // learned meanwhile are kept, those the user removed go.
    if (!validate()) {
        return;
    }
    // The site may have been removed from the list since the window opened.
    if (!listedAddress(m_folder, m_address)) {
        ui::MessageBoxes::inform(this, kNotListed.arg(m_address));
        return;
    }
    const filter::PageFilter shown = shownFilter();
    filter::FilterFile::Change change;
    change.select = shown.select;
    change.ignore = shown.ignore;
    change.strip = shown.strip;
    change.anyOrder = shown.anyOrder;
    change.render = m_render->isChecked();
    change.removeLearned = m_removedLearned;
    if (const store::Result saved = filter::FilterFile(m_folder).apply(m_key, change); !saved) {
        ui::MessageBoxes::inform(this, kNotSaved + QLatin1Char(' ') +
                                           ui::toQString(store::describe(saved.failure())));
        return;
    }
    accept();
}

std::optional<std::string> PageFilterWindow::listedAddress(const std::filesystem::path& folder,
                                                           const QString& address) {
    return store::findListedAddress(folder, address.toStdString());
}

PageFilterWindow* PageFilterWindow::showFor(const std::filesystem::path& folder,
                                            const QString& address, QWidget* owner) {
    // A site that has left the list keeps no filter: the window would save one for nothing.
    const std::optional<std::string> listed = listedAddress(folder, address);
    if (!listed) {
        ui::MessageBoxes::inform(
            owner,
            kNotListed.arg(ui::toQString(std::string(store::trimBlanks(address.toStdString())))));
        return nullptr;
    }
    const QString key = ui::toQString(*listed);
    PageFilterWindow* window = openWindows().find(key);
    if (window == nullptr) {
        window = new PageFilterWindow(folder, key, owner);
        window->setAttribute(Qt::WA_DeleteOnClose);
        openWindows().add(window, window->m_address);
        ui::centreOver(window, owner);
    }
    ui::bringToFront(window);
    return window;
}

} // namespace korvane::windows
