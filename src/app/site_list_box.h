#pragma once

#include <QListWidget>

namespace korvane::app {

// List1: the changed sites. Only the user picks its current entry, by a left click or with the
// keyboard; gaining the focus leaves it as it was, -1 until the first pick. A right click makes the
// entry under the pointer the current, highlighted one, so that its menu visibly acts on it, but
// is no pick: the status line stays as it was.
class SiteListBox : public QListWidget {
    Q_OBJECT
public:
    explicit SiteListBox(QWidget* parent = nullptr);

    // Shown in the empty list, in the palette's placeholder colour made readable; nothing when
    // empty.
    void setHint(const QString& hint);
    const QString& hint() const { return m_hint; }

Q_SIGNALS:
    // The user picked the current entry.
    void userSelected();
    // The user asked for the context menu at a place on the screen: by a right click (on the entry
    // under the pointer, which is now current) or from the keyboard (on the current entry).
    // target is the entry the menu acts on; null where there is none.
    void menuRequested(QListWidgetItem* target, const QPoint& globalPosition);
    // The Delete key: the selected entries go, as with the "Delete" button.
    void deleteRequested();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_hint;
};

} // namespace korvane::app
