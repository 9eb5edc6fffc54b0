#pragma once

#include <QListWidget>

namespace korvane::app {

// List1: the changed sites. Only the user picks its current entry, by a left click or with the
// keyboard; gaining the focus or a right click leaves it as it was, -1 until the first pick.
class SiteListBox : public QListWidget {
    Q_OBJECT
public:
    explicit SiteListBox(QWidget* parent = nullptr);

Q_SIGNALS:
    // The user picked the current entry.
    void userSelected();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace korvane::app
