#include "app/site_list_box.h"

#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace korvane::app {

SiteListBox::SiteListBox(QWidget* parent) : QListWidget(parent) {}

void SiteListBox::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    QListWidget::focusInEvent(event);
    // The view makes its first entry current when it gains the focus; here that is no pick.
    if (!hadCurrent && currentIndex().isValid()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

void SiteListBox::keyPressEvent(QKeyEvent* event) {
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

} // namespace korvane::app
