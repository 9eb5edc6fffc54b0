#pragma once

#include "store/settings_file.h"

#include <QString>

#include <functional>

class QWidget;

namespace korvane::setup {

// What the setup dialog needs of the running program; the main window implements it.
class SetupHost {
public:
    virtual ~SetupHost() = default;

    // The time between scans; a running countdown keeps going until it is next restarted.
    virtual void setInterval(const store::Interval& interval) = 0;
    virtual void setLogEnabled(bool enabled) = 0;
    // Starts the countdown again from the interval last set.
    virtual void restartCountdown() = 0;
    // Empties the main window's status line.
    virtual void clearStatus() = 0;
    virtual bool scanRunning() const = 0;
    // Runs action now when no scan runs, otherwise right after the running pass has ended.
    // Actions handed over during one pass run in the order they were handed over.
    virtual void runWhenScanIdle(std::function<void()> action) = 0;
    // Shows the page filter window of the address, over the window over.
    virtual void openPageFilter(const QString& address, QWidget* over) = 0;
};

} // namespace korvane::setup
