// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into a program, ends it right after its first frame is on screen:
// the first expose of a top-level window paints and flushes that frame, and
// the call queued then runs after it. Nothing else of the program changes,
// so that what it costs to start can be counted up to that frame.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdlib>

namespace {

class FirstFrameExit : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !queued_) {
            if (auto* window = qobject_cast<QWindow*>(watched);
                window && window->isTopLevel() && window->isExposed()) {
                queued_ = true;
                // No destructors: only the way to the frame is counted.
                QTimer::singleShot(0, this, [] { std::_Exit(0); });
            }
        }
        return false;
    }

private:
    bool queued_ = false;
};

void installFirstFrameExit() {
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new FirstFrameExit(application));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameExit)
