// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/result_announcer.h"

#include <QMetaObject>
#include <QTimer>

namespace {

// The focus goes to another window, or to a popup of this one.
bool leavesTheWindow(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

}  // namespace

ResultAnnouncer::ResultAnnouncer(Speak speak, const Clock& clock, QObject* parent,
                                 std::chrono::milliseconds pause)
    : QObject(parent),
      speak_(std::move(speak)),
      timer_(clock([this] {
          if (away_) {
              kept_ = true;
          } else {
              say(waiting_);
          }
      })),
      pause_(pause) {}

void ResultAnnouncer::fieldChanged() {
    timer_->stop();
    kept_ = false;
}

void ResultAnnouncer::calculationFailed() {
    fieldChanged();
    lastSaid_.clear();
}

void ResultAnnouncer::resultWritten(const QString& text) {
    waiting_ = text;
    timer_->start(pause_);
}

void ResultAnnouncer::fieldLeft(Qt::FocusReason reason) {
    if (leavesTheWindow(reason)) {
        away_ = true;
        return;
    }
    if (!timer_->isActive()) {
        return;
    }
    timer_->stop();
    // Qt tells screen readers of a focus move after the focus events, on
    // its way out of setFocus(); a queued call runs after that.
    ++queued_;
    QMetaObject::invokeMethod(
        this,
        [this, text = waiting_, generation = generation_] {
            --queued_;
            if (generation == generation_) {
                say(text);
            }
        },
        Qt::QueuedConnection);
}

void ResultAnnouncer::fieldEntered() {
    away_ = false;
    if (kept_) {
        kept_ = false;
        timer_->start(pause_);
    }
}

void ResultAnnouncer::windowClosed() {
    timer_->stop();
    kept_ = false;
    ++generation_;
}

void ResultAnnouncer::say(const QString& text) {
    if (text == lastSaid_) {
        return;
    }
    // What no screen reader took was not said: the same text comes again.
    if (speak_(text)) {
        lastSaid_ = text;
    }
}

namespace {

class EventLoopTimer final : public ResultAnnouncer::Timer {
public:
    explicit EventLoopTimer(std::function<void()> timeout) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(timeout));
    }
    void start(std::chrono::milliseconds delay) override { timer_.start(delay); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace

ResultAnnouncer::Clock eventLoopClock() {
    return [](std::function<void()> timeout) -> std::unique_ptr<ResultAnnouncer::Timer> {
        return std::make_unique<EventLoopTimer>(std::move(timeout));
    };
}
