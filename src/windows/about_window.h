#pragma once

#include <QDialog>

class QLabel;

namespace korvane::windows {

// The product picture with the version. A click on it hides it; closing it with its close box
// deletes it, so the next opening builds it anew.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // "&About": shows the one About window application-modal and returns it, creating it first
    // when there is none yet (or the last one was closed with its close box). Returns at once.
    static AboutWindow* showAbout(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_label2 = nullptr;
};

} // namespace korvane::windows
