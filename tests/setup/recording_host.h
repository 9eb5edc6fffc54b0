#pragma once

#include "setup/setup_host.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::test {

// Stands in for the main window: records what the dialog asks of it, and plays a scan that is
// under way until the test ends the pass.
class RecordingHost : public setup::SetupHost {
public:
    void setInterval(const store::Interval& interval) override {
        interval_ = interval;
        calls.push_back("setInterval " + std::to_string(interval.totalSeconds()));
    }
    void setLogEnabled(bool enabled) override {
        logEnabled = enabled;
        calls.push_back(enabled ? "setLogEnabled 1" : "setLogEnabled 0");
    }
    void restartCountdown() override {
        calls.push_back("restartCountdown");
        if (onRestart) {
            onRestart();
        }
    }
    void clearStatus() override { calls.push_back("clearStatus"); }
    bool scanRunning() const override { return scanning; }
    void runWhenScanIdle(std::function<void()> action) override {
        if (scanning) {
            waiting.push_back(std::move(action));
        } else {
            action();
        }
    }

    void openPageFilter(const QString& address, QWidget* over) override {
        calls.push_back("openPageFilter " + address.toStdString());
        filterOver = over;
    }

    // The running pass ends: what waited for it runs, in order.
    void endPass() {
        scanning = false;
        auto actions = std::move(waiting);
        waiting.clear();
        for (auto& action : actions) {
            action();
        }
    }

    store::Interval interval() const { return interval_; }

    std::vector<std::string> calls;
    bool logEnabled = false;
    bool scanning = false;
    std::vector<std::function<void()>> waiting;
    std::function<void()> onRestart;
    QWidget* filterOver = nullptr;

private:
    store::Interval interval_{-1, -1, -1};
};

} // namespace korvane::test
