// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/result_announcer.h"

#include <QMetaObject>
#include <QTimer>

ResultAnnouncer::ResultAnnouncer(Speak speak, const Clock& clock, QObject* parent,
                                 std::chrono::milliseconds pause)
    : QObject(parent),
      speak_(std::move(speak)),
      timer_(clock([this] { say(waiting_); })),
      pause_(pause) {}

void ResultAnnouncer::fieldChanged() { timer_->stop(); }

void ResultAnnouncer::resultWritten(const QString& text) {
    waiting_ = text;
    timer_->start(pause_);
}

void ResultAnnouncer::fieldLeft() {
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

void ResultAnnouncer::windowClosed() {
    timer_->stop();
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
