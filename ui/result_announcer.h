// SPDX-License-Identifier: GPL-3.0-or-later
// Tells screen-reader users a page's new result, in the window's own words
// ("The Doze is 20 mcg"), once they stop typing or leave the field.
//
// It knows no widget and no application: its owner tells it what happens in
// the fields, and gives it the way to speak and the clock it waits by.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class ResultAnnouncer : public QObject {
    Q_OBJECT

public:
    // How long the fields must rest before the result is spoken.
    static constexpr std::chrono::milliseconds kPause{500};

    // Says a text to screen readers; false when none took it.
    using Speak = std::function<bool(const QString& text)>;

    // A single-shot timer.
    class Timer {
    public:
        virtual ~Timer() = default;
        // Calls its timeout once delay has passed; started again while it
        // runs, it counts from now.
        virtual void start(std::chrono::milliseconds delay) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };
    // The clock: makes a timer that calls timeout.
    using Clock = std::function<std::unique_ptr<Timer>(std::function<void()> timeout)>;

    ResultAnnouncer(Speak speak, const Clock& clock, QObject* parent = nullptr,
                    std::chrono::milliseconds pause = kPause);

    // A field's text changed: the result before it is withdrawn. Call it
    // before the calculation, so that a failed one leaves nothing to say;
    // its error box speaks for itself.
    void fieldChanged();

    // The calculation failed. What was said last is forgotten: the user
    // heard the error since, so a mended field's result is news again even
    // when it equals the one before.
    void calculationFailed();

    // A calculation wrote a result, said as text after the pause unless the
    // field changes again first. A text said last is not said again.
    void resultWritten(const QString& text);

    // The focus left a field. Within the window, a result waiting for the
    // pause is said at once, but only after the events queued now: screen
    // readers hear of the focus move first, and the next field's name does
    // not cut the result short. Typing on in the next field does not
    // withdraw it.
    //
    // To another window (Alt+Tab) or a popup (a context menu) it is kept
    // instead: screen readers drop what a program without the focus says,
    // and the popup's own words would bury it. A pause that ends meanwhile
    // leaves it waiting for the focus to come back.
    void fieldLeft(Qt::FocusReason reason);

    // The focus came into a field, so the window has it, however it came.
    // Back from another window or a popup, a result whose pause ended
    // meanwhile gets a pause of its own, so that the window's and the
    // field's names are heard first.
    void fieldEntered();

    // The window closes: nothing waiting is said any more.
    void windowClosed();

    // Whether a result waits to be said.
    bool pending() const { return timer_->isActive() || queued_ > 0 || kept_; }

private:
    void say(const QString& text);

    Speak speak_;
    std::unique_ptr<Timer> timer_;
    std::chrono::milliseconds pause_;
    QString waiting_;
    QString lastSaid_;
    bool away_ = false;        // the focus is in another window or a popup
    bool kept_ = false;        // the pause ended while away_: waiting_ is due on return
    int queued_ = 0;           // results of left fields, queued to be said
    unsigned generation_ = 0;  // counts closings: a queued result of an earlier one is dropped
};

// The clock of the event loop, with QTimer.
ResultAnnouncer::Clock eventLoopClock();
