#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace korvane::app {

// While a scan pass runs, the main window takes no input except at the pass's designed yields.
// Input aimed at it in between is dropped, not held back: a click on "Update" or an Enter given
// during a fetch must not start a second pass once the first is over. Closing the window is not
// input and always goes through.
class ScanInputGuard : public QObject {
    Q_OBJECT
public:
    explicit ScanInputGuard(QWidget* window);
    ~ScanInputGuard() override;

    // For the whole pass.
    void engage();
    void release();

    // Lets input through for one designed yield of the pass.
    class Pause {
    public:
        explicit Pause(ScanInputGuard& guard);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        ScanInputGuard& m_guard;
        bool m_wasPaused;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool aimedAtWindow(QObject* watched) const;

    QPointer<QWidget> m_window;
    bool m_engaged = false;
    bool m_paused = false;
};

} // namespace korvane::app
