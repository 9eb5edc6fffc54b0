#include "ui/designed_block.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvane::ui {

namespace {

constexpr const char* kAreaName = "designedArea";

// Room for the window manager's frame and title bar, which a window's size leaves out.
constexpr QSize kFrameAllowance{16, 48};

// A scroll area that asks for exactly its content: the window opens at the designed size, and
// Qt's own hint, bounded to a few dozen lines of text, would cut a larger block short.
//
// Laid-out content fills the area and is never smaller than its minimum; Qt's own resizing
// would size content with wrapped labels by their height for the width, taller than the area,
// and show a scroll bar where none is needed.
class BlockScrollArea : public QScrollArea {
public:
    BlockScrollArea(QWidget* parent, bool fills) : QScrollArea(parent), m_fills(fills) {}

    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        if (widget() == nullptr) {
            return QScrollArea::sizeHint();
        }
        return (m_fills ? widget()->sizeHint() : widget()->size()) + QSize(frame, frame);
    }
    // Laid-out content holds the window at its minimum, as it would without the area, as far as
    // the screen has room: only beyond that does it scroll.
    QSize minimumSizeHint() const override {
        const QSize least = QScrollArea::minimumSizeHint();
        if (!m_fills || widget() == nullptr) {
            return least;
        }
        QSize wanted = widget()->minimumSizeHint();
        if (const QScreen* shown = screen()) {
            wanted = wanted.boundedTo(shown->availableGeometry().size() - kFrameAllowance);
        }
        return wanted.expandedTo(least);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fill();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Content that needs more room (a problem shown) asks the window for it again.
        if (m_fills && watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            fill();
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void fill() {
        if (!m_fills || widget() == nullptr) {
            return;
        }
        const QSize least = widget()->minimumSizeHint();
        const QSize room = maximumViewportSize();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // A scroll bar one way takes room the other way.
        const bool down = least.height() > room.height();
        const bool across = least.width() > room.width() - (down ? bar : 0);
        const QSize target(std::max(least.width(), room.width() - (down ? bar : 0)),
                           std::max(least.height(), room.height() - (across ? bar : 0)));
        if (widget()->size() != target) {
            widget()->resize(target);
        }
    }

    bool m_fills;
};

// Parts of a pixel count as a whole one: a text a fraction too wide is still cut.
int shortBy(int needed, int room) {
    return std::max(0, needed - room);
}

QSize textSize(const QFontMetrics& metrics, const QString& text) {
    return metrics.size(Qt::TextShowMnemonic, text);
}

QSize labelShortfall(const QLabel* label) {
    if (label->wordWrap() || !label->pixmap().isNull()) {
        return {};
    }
    const QFontMetrics metrics = label->fontMetrics();
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    // An empty label is filled later, with a line of text.
    const QSize needed =
        label->text().isEmpty() ? QSize(0, metrics.height()) : metrics.size(0, label->text());
    return {shortBy(needed.width(), room.width()), shortBy(needed.height(), room.height())};
}

QSize buttonShortfall(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QSize needed = textSize(button->fontMetrics(), button->text());
    return {shortBy(needed.width(), room.width()), shortBy(needed.height(), room.height())};
}

QSize checkBoxShortfall(const QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    const QSize needed = textSize(box->fontMetrics(), box->text());
    return {shortBy(needed.width(), room.width()), shortBy(needed.height(), room.height())};
}

QSize groupBoxShortfall(const QGroupBox* box) {
    if (box->title().isEmpty()) {
        return {};
    }
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The title stays clear of the box's right edge.
    return {shortBy(title.right() + 1 + title.left(), box->width()), 0};
}

QSize lineEditShortfall(const QLineEdit* edit) {
    const int frame = edit->hasFrame()
                          ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit)
                          : 0;
    const QMargins margins = edit->textMargins() + edit->contentsMargins();
    // One pixel above and below the text is the line edit's own.
    const int room = edit->height() - 2 * frame - margins.top() - margins.bottom() - 2;
    return {0, shortBy(edit->fontMetrics().height(), room)};
}

QSize comboBoxShortfall(const QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, combo);
    const QFontMetrics metrics = combo->fontMetrics();
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    }
    return {shortBy(widest, room.width()), shortBy(metrics.height(), room.height())};
}

// A widget that only holds designed controls: the inner parts of a grid or a combo box are
// placed by their widget, not by the design.
bool holdsDesign(const QWidget* widget) {
    return qobject_cast<const QGroupBox*>(widget) != nullptr ||
           widget->metaObject() == &QWidget::staticMetaObject ||
           widget->metaObject() == &QFrame::staticMetaObject;
}

// The controls placed by hand on the block: those a layout places follow their layout.
QList<QWidget*> placedControls(QWidget* block) {
    QList<QWidget*> placed;
    for (QWidget* child : block->findChildren<QWidget*>()) {
        QWidget* parent = child->parentWidget();
        if (!child->isWindow() && child->isVisibleTo(block) && parent != nullptr &&
            parent->layout() == nullptr &&
            (parent == block || (holdsDesign(parent) && placed.contains(parent)))) {
            placed.append(child);
        }
    }
    return placed;
}

int scaled(int at, double factor) {
    return static_cast<int>(std::ceil(at * factor - 1e-9));
}

QRect scaledRect(const QRect& r, double across, double down) {
    const int left = scaled(r.left(), across);
    const int top = scaled(r.top(), down);
    return {left, top, scaled(r.left() + r.width(), across) - left,
            scaled(r.top() + r.height(), down) - top};
}

QWidget* scrolledWidget(QWidget* window, bool fills) {
    auto* area = new BlockScrollArea(window, fills);
    area->setObjectName(QLatin1String(kAreaName));
    area->setFrameShape(QFrame::NoFrame);
    // Tab walks the controls; the area itself takes no focus.
    area->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    area->setWidget(content);
    // The window's background shows through, as it would without the area.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    return content;
}

// The window at the block's size and no larger; smaller only as far as the screen needs, so that
// on a screen with room it stays a fixed-size window, as designed, with no grip to resize it.
void holdAt(QWidget* window, QSize size) {
    QSize least = size;
    if (const QScreen* shown = window->screen()) {
        const QSize room = shown->availableGeometry().size() - kFrameAllowance;
        least = size.boundedTo(room);
        // Scrolled one way, the scroll bar takes room the other way: the window is wider (or
        // taller) by it where the screen allows, so that the content scrolls one way only.
        const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
        if (least.height() < size.height()) {
            size.setWidth(std::min(size.width() + bar, std::max(room.width(), size.width())));
        }
        if (least.width() < size.width() - bar) {
            size.setHeight(std::min(size.height() + bar, std::max(room.height(), size.height())));
        }
        least = size.boundedTo(room);
    }
    window->setMaximumSize(size);
    window->setMinimumSize(least);
    window->resize(size);
}

} // namespace

QWidget* designedBlock(QWidget* window, QSize designed) {
    QWidget* block = scrolledWidget(window, false);
    block->setFixedSize(designed);
    holdAt(window, designed);
    return block;
}

QWidget* scrolledContent(QWidget* window) {
    return scrolledWidget(window, true);
}

QSize textShortfall(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return labelShortfall(label);
    }
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        return buttonShortfall(button);
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        return checkBoxShortfall(box);
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(control)) {
        return groupBoxShortfall(box);
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return lineEditShortfall(edit);
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
        return comboBoxShortfall(combo);
    }
    return {};
}

void growToText(QWidget* block) {
    // Rounding can leave a pixel short: measured again until everything fits.
    for (int round = 0; round < 4; ++round) {
        const QList<QWidget*> controls = placedControls(block);
        double across = 1.0;
        double down = 1.0;
        for (const QWidget* control : controls) {
            // A control with a font of its own (the countdown's) is sized by the design for that
            // font, whatever the desktop's; a substitute font's line spacing does not cut it.
            if (control->testAttribute(Qt::WA_SetFont)) {
                continue;
            }
            const QSize shortfall = textShortfall(control);
            if (shortfall.width() > 0 && control->width() > 0) {
                across = std::max(across, 1.0 + double(shortfall.width()) / control->width());
            }
            if (shortfall.height() > 0 && control->height() > 0) {
                down = std::max(down, 1.0 + double(shortfall.height()) / control->height());
            }
        }
        if (across == 1.0 && down == 1.0) {
            break;
        }
        for (QWidget* control : controls) {
            control->setGeometry(scaledRect(control->geometry(), across, down));
        }
        const QSize grown = scaledRect(QRect(QPoint(0, 0), block->size()), across, down).size();
        if (block->minimumSize() == block->maximumSize()) {
            block->setFixedSize(grown);
        } else {
            block->resize(grown);
        }
    }
    auto* area = block->parentWidget() != nullptr
                     ? dynamic_cast<BlockScrollArea*>(block->parentWidget()->parentWidget())
                     : nullptr;
    if (area != nullptr && area->objectName() == QLatin1String(kAreaName)) {
        holdAt(area->window(), area->sizeHint());
    }
}

} // namespace korvane::ui
