#include "app/site_list_box.h"

#include "ui/contrast.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace korvane::app {

SiteListBox::SiteListBox(QWidget* parent) : QListWidget(parent) {}

void SiteListBox::setHint(const QString& hint) {
    if (hint != m_hint) {
        m_hint = hint;
        viewport()->update();
    }
}

void SiteListBox::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (count() > 0 || m_hint.isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    // The theme's placeholder colour is often a half-transparent text colour that reads poorly
    // on the list: the nearest one that reads is taken where it does not.
    const QColor base = palette().color(QPalette::Base);
    painter.setPen(
        ui::readableOn(ui::opaqueOn(palette().color(QPalette::PlaceholderText), base), base));
    const int margin = fontMetrics().averageCharWidth();
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap, m_hint);
}

void SiteListBox::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    QListWidget::focusInEvent(event);
    // The view makes its first entry current when it gains the focus; here that is no pick.
    if (!hadCurrent && currentIndex().isValid()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

void SiteListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT deleteRequested();
        return;
    }
    const QModelIndex before = currentIndex();
    QListWidget::keyPressEvent(event);
    if (currentIndex().isValid() && currentIndex() != before) {
        Q_EMIT userSelected();
    }
}

void SiteListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void SiteListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && currentIndex().isValid() &&
        indexAt(event->position().toPoint()).isValid()) {
        Q_EMIT userSelected();
    }
}

void SiteListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void SiteListBox::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse) {
        QListWidgetItem* item = itemAt(event->pos());
        if (item != nullptr) {
            // The highlight moves to the entry the menu will act on; no pick is reported, so the
            // status line stays as it was.
            setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        }
        Q_EMIT menuRequested(item, event->globalPos());
        return;
    }
    // From the keyboard (the Menu key, Shift+F10) the menu acts on the entry the user chose, shown
    // highlighted; with none, the menu opens with its commands disabled, beside the entry with the
    // focus frame or at the list's top left.
    QListWidgetItem* current = currentItem();
    QListWidgetItem* target =
        current != nullptr && current->isSelected() && currentIndex().isValid() ? current : nullptr;
    QPoint place = viewport()->rect().topLeft();
    if (current != nullptr) {
        const QRect cell = visualItemRect(current);
        if (viewport()->rect().intersects(cell)) {
            place = cell.bottomLeft();
        }
    }
    Q_EMIT menuRequested(target, viewport()->mapToGlobal(place));
}

} // namespace korvane::app
