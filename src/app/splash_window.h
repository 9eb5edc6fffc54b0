#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace korvane::app {

// frmSplash: the product picture with the version, shown first. After four seconds, or at once
// on a key, it closes itself and hands over to the main window, exactly once.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(std::function<void()> handOver, QWidget* parent = nullptr);

    QTimer* timer() const { return m_timer; }

public Q_SLOTS:
    void Timer1_Timer();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish();

    std::function<void()> m_handOver;
    QTimer* m_timer;
    bool m_done = false;
};

} // namespace korvane::app
