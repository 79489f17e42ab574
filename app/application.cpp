// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include <QEvent>
#include <QIcon>
#include <QImageReader>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include <exception>

#include "app/error_box.h"
#include "app/guard.h"
#include "app/platform.h"

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv),
      title_(applicationTitle(platform::executablePath())),
      separatorSource_(&platform::decimalSeparator) {
    Q_INIT_RESOURCE(assets);
    readDecimalSeparator();
    platform::watchRegionalSettings(*this);
}

Application* Application::instance() {
    return static_cast<Application*>(QCoreApplication::instance());
}

void Application::reportError(const QString& message) {
    if (reporter_) {
        reporter_(message);
    } else {
        showErrorBox(mainWindow_, title_, message);
    }
}

bool Application::announce(QWidget& window, const QString& text) {
    return announcer_ ? announcer_(window, text) : platform::announce(window, text);
}

void Application::alert() {
    if (alert_) {
        alert_();
    } else {
        beep();
    }
}

void Application::setLocaleSource(std::function<QLocale()> source) {
    separatorSource_ = [source = std::move(source)] { return source().decimalPoint(); };
    readDecimalSeparator();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Last resort for an event handler that lets an error escape; the handlers
    // connected through guarded() never get here.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportError(QString::fromUtf8(error.what()));
        return false;
    }
}

bool Application::event(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        // Takes effect from the next calculation; nothing is recomputed now.
        readDecimalSeparator();
    }
    return QApplication::event(event);
}

void Application::readDecimalSeparator() {
    const QChar separator = decimalSeparatorOf(separatorSource_());
    if (separator != separator_) {
        separator_ = separator;
        emit decimalSeparatorChanged(separator_);
    }
}

void reportHandlerError(const QString& message) {
    if (Application* application = Application::instance()) {
        application->reportError(message);
    }
}

QString applicationTitle(const QString& executablePath) {
    QString name = executablePath;
    const qsizetype folder = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name.remove(0, folder + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (name.size() > 1) {
        name = name.left(1) + name.mid(1).toLower();
    }
    return name;
}

QChar decimalSeparatorOf(const QString& separator) {
    return separator.size() == 1 ? separator.front() : QChar(u'.');
}

QChar decimalSeparatorOf(const QLocale& locale) {
    return decimalSeparatorOf(locale.decimalPoint());
}

namespace {

// A PNG from the resources. The format is named and not probed: without a
// name, Qt asks every image plugin installed (GIF, ICO, JPEG, SVG) whether
// it can read the file, loading each with its libraries, before its own PNG
// reader takes it.
QPixmap readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImageReader(&reader);
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(readPng(QStringLiteral(":/icons/ozone-dose-%1.png").arg(size)));
    }
    return icon;
}

void setWindowIconAfterFirstFrame(QWidget& window) {
    const auto setIcon = [] { QApplication::setWindowIcon(applicationIcon()); };
    // A window that starts minimised draws no frame: it gets the icon now,
    // for its taskbar entry.
    if (window.isMinimized()) {
        setIcon();
        return;
    }
    // Else once the first frame is on screen: the window system's first
    // expose paints and flushes it, and what is queued then comes after.
    class FirstFrame : public QObject {
    public:
        FirstFrame(QWindow& window, std::function<void()> then)
            : QObject(&window), window_(window), then_(std::move(then)) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Expose && window_.isExposed() && !done_) {
                done_ = true;
                QTimer::singleShot(0, this, [this] {
                    then_();
                    deleteLater();
                });
            }
            return false;
        }

    private:
        QWindow& window_;
        std::function<void()> then_;
        bool done_ = false;
    };
    window.winId();  // the native window, whose expose marks the frame
    QWindow* native = window.windowHandle();
    if (native->isExposed()) {  // a window system that exposed it at once
        QTimer::singleShot(0, native, setIcon);
        return;
    }
    native->installEventFilter(new FirstFrame(*native, setIcon));
}

QPixmap picture(const QString& name) {
    // Screens at twice the density or more get the picture drawn for them.
    if (qApp->devicePixelRatio() > 1.0) {
        QPixmap sharp = readPng(QStringLiteral(":/%1@2x.png").arg(name));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return readPng(QStringLiteral(":/%1.png").arg(name));
}
