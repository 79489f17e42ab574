// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of what screen readers are told of a page's result, without a
// window: the announcer is driven step by step, on a clock the test moves.
#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "ui/result_announcer.h"

using std::chrono::milliseconds;

namespace {

// A clock that stands still until the test moves it on; its timers fire in
// the order they fall due, each at its own time.
class ManualClock {
public:
    class Timer final : public ResultAnnouncer::Timer {
    public:
        Timer(ManualClock& clock, std::function<void()> timeout)
            : clock_(clock), timeout_(std::move(timeout)) {
            clock_.timers_.push_back(this);
        }
        ~Timer() override { std::erase(clock_.timers_, this); }
        void start(milliseconds delay) override {
            active_ = true;
            due_ = clock_.now_ + delay;
        }
        void stop() override { active_ = false; }
        bool isActive() const override { return active_; }

    private:
        friend class ManualClock;
        ManualClock& clock_;
        std::function<void()> timeout_;
        bool active_ = false;
        milliseconds due_{0};
    };

    ResultAnnouncer::Clock clock() {
        return [this](std::function<void()> timeout) -> std::unique_ptr<ResultAnnouncer::Timer> {
            return std::make_unique<Timer>(*this, std::move(timeout));
        };
    }

    milliseconds now() const { return now_; }

    void advance(milliseconds by) {
        const milliseconds end = now_ + by;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* timer : timers_) {
                if (timer->active_ && timer->due_ <= end && (!next || timer->due_ < next->due_)) {
                    next = timer;
                }
            }
            if (!next) {
                break;
            }
            now_ = next->due_;
            next->active_ = false;
            next->timeout_();
        }
        now_ = end;
    }

private:
    milliseconds now_{0};
    std::vector<Timer*> timers_;
};

// Runs steps on an announcer with the given pause and gives what it said,
// each as "text at N ms", with ", not taken" when the screen reader was deaf.
//
// Steps: "key T" changes the field and the calculation writes the result T;
// "bad key" changes it and the calculation fails; "+N" lets N ms pass;
// "leave" moves the focus out of the field by Tab; "alt-tab away" and
// "alt-tab back" move it to another window and into the field again;
// "menu" opens a context menu on the field and "menu closed" gives the
// focus back; "queued" runs the calls queued on the event loop; "close"
// closes the window; "deaf" and "hearing" make the screen reader refuse or
// take what it is given.
QStringList run(const QStringList& steps, milliseconds pause) {
    ManualClock clock;
    QStringList said;
    bool hearing = true;
    const auto speak = [&](const QString& text) {
        said << QStringLiteral("%1 at %2 ms%3")
                    .arg(text)
                    .arg(clock.now().count())
                    .arg(hearing ? QString() : QStringLiteral(", not taken"));
        return hearing;
    };
    // Deleted at the end, and with it whatever it left queued.
    ResultAnnouncer announcer(speak, clock.clock(), nullptr, pause);
    for (const QString& step : steps) {
        if (step.startsWith(u"key ")) {
            announcer.fieldChanged();
            announcer.resultWritten(step.mid(4));
        } else if (step == u"bad key") {
            announcer.fieldChanged();
            announcer.calculationFailed();
        } else if (step.startsWith(u'+')) {
            clock.advance(milliseconds(step.mid(1).toInt()));
        } else if (step == u"leave") {
            announcer.fieldLeft(Qt::TabFocusReason);
        } else if (step == u"alt-tab away") {
            announcer.fieldLeft(Qt::ActiveWindowFocusReason);
        } else if (step == u"menu") {
            announcer.fieldLeft(Qt::PopupFocusReason);
        } else if (step == u"alt-tab back" || step == u"menu closed") {
            announcer.fieldEntered();
        } else if (step == u"queued") {
            QCoreApplication::sendPostedEvents(&announcer, QEvent::MetaCall);
        } else if (step == u"close") {
            announcer.windowClosed();
        } else if (step == u"deaf" || step == u"hearing") {
            hearing = step == u"hearing";
        } else {
            qFatal("unknown step %s", qPrintable(step));
        }
    }
    return said;
}

struct Case {
    const char* name;
    QStringList steps;
    QStringList said;
};

// The rules, each with the steps that show it. The times are those of a
// pause of half a second.
const std::vector<Case>& rules() {
    static const std::vector<Case> cases = {
        {"said once after the pause", {"key A", "+499", "+1", "+10000"}, {"A at 500 ms"}},
        {"not said while typing goes on",
         {"key A", "+300", "key AB", "+300", "key ABC", "+499", "+1"},
         {"ABC at 1100 ms"}},
        {"not said again", {"key A", "+500", "key A", "+500"}, {"A at 500 ms"}},
        {"said again after a failed calculation is mended",
         {"key A", "+500", "bad key", "key A", "+500"},
         {"A at 500 ms", "A at 1000 ms"}},
        {"said again after another result",
         {"key A", "+500", "key B", "+500", "key A", "+500"},
         {"A at 500 ms", "B at 1000 ms", "A at 1500 ms"}},
        {"nothing after a failed calculation", {"key A", "+200", "bad key", "+10000"}, {}},
        {"nothing on leaving after a failed calculation",
         {"key A", "bad key", "leave", "queued", "+10000"},
         {}},
        {"said at once on leaving the field",
         {"key A", "+100", "leave", "queued", "+10000"},
         {"A at 100 ms"}},
        {"leaving says nothing before the queued calls run",
         {"key A", "+100", "leave", "+10000"},
         {}},
        {"leaving with nothing waiting says nothing",
         {"leave", "queued", "key A", "+500", "leave", "queued"},
         {"A at 500 ms"}},
        {"typing on in the next field keeps what leaving says",
         {"key A", "leave", "key AB", "+100", "queued", "+400"},
         {"A at 100 ms", "AB at 500 ms"}},
        {"Alt+Tab away and back within the pause: said when it ends",
         {"key A", "+100", "alt-tab away", "queued", "+100", "alt-tab back", "+299", "+1"},
         {"A at 500 ms"}},
        {"Alt+Tab away past the pause: kept, said a pause after coming back",
         {"key A", "+100", "alt-tab away", "queued", "+10000", "alt-tab back", "+499", "+1"},
         {"A at 10600 ms"}},
        {"kept while away, said at once on leaving the field once back",
         {"key A", "alt-tab away", "+10000", "alt-tab back", "+100", "leave", "queued"},
         {"A at 10100 ms"}},
        {"typing on after coming back says the new result only",
         {"key A", "alt-tab away", "+10000", "alt-tab back", "key AB", "+500"},
         {"AB at 10500 ms"}},
        {"a context menu keeps it; said a pause after the menu closes",
         {"key A", "+100", "menu", "queued", "+10000", "menu closed", "+499", "+1"},
         {"A at 10600 ms"}},
        {"a context menu shut within the pause: said when it ends",
         {"key A", "+100", "menu", "queued", "+100", "menu closed", "+300"},
         {"A at 500 ms"}},
        {"a context menu, then Tab out of the field: said at once",
         {"key A", "menu", "+100", "menu closed", "leave", "queued"},
         {"A at 100 ms"}},
        {"nothing when the calculation fails while away, as by dictation",
         {"key A", "alt-tab away", "+10000", "bad key", "alt-tab back", "+10000"},
         {}},
        {"nothing when the window closes while away",
         {"key A", "alt-tab away", "+10000", "close", "alt-tab back", "+10000", "queued"},
         {}},
        {"nothing when the window closes with a result waiting",
         {"key A", "+100", "close", "+10000", "queued"},
         {}},
        {"nothing when it closes before a left field's result is said",
         {"key A", "leave", "close", "queued", "+10000"},
         {}},
        {"what no screen reader took is said when it comes again",
         {"deaf", "key A", "+500", "hearing", "key A", "+500"},
         {"A at 500 ms, not taken", "A at 1000 ms"}},
    };
    return cases;
}

}  // namespace

class ResultAnnouncerTest : public QObject {
    Q_OBJECT

private slots:
    void rulesHold_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("said");
        for (const Case& rule : rules()) {
            QTest::newRow(rule.name) << rule.steps << rule.said;
        }
    }
    void rulesHold() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, said);
        QCOMPARE(run(steps, ResultAnnouncer::kPause), said);
    }

    // The rules above hold for a pause of half a second and for no other:
    // they would catch a pause changed to a moment or to a long wait.
    void theRulesPinThePause_data() {
        QTest::addColumn<int>("pause");
        QTest::addColumn<bool>("holds");
        QTest::newRow("500 ms") << 500 << true;
        QTest::newRow("1 ms") << 1 << false;
        QTest::newRow("9 s") << 9000 << false;
    }
    void theRulesPinThePause() {
        QFETCH(int, pause);
        QFETCH(bool, holds);
        const bool all = std::all_of(rules().begin(), rules().end(), [&](const Case& rule) {
            return run(rule.steps, milliseconds(pause)) == rule.said;
        });
        QCOMPARE(all, holds);
    }

    // The clock of the event loop, which the window gives it: a real pause.
    void theEventLoopClockEndsThePause() {
        QStringList said;
        ResultAnnouncer announcer(
            [&](const QString& text) {
                said << text;
                return true;
            },
            eventLoopClock());
        announcer.resultWritten(QStringLiteral("A"));
        QVERIFY(announcer.pending());
        QVERIFY(said.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(said, QStringList{QStringLiteral("A")}, 10000);
        QVERIFY(!announcer.pending());
    }
};

QTEST_GUILESS_MAIN(ResultAnnouncerTest)

#include "result_announcer_test.moc"
