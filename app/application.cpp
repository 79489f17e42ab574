// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QResource>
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
    Q_INIT_RESOURCE(decoded);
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

// A picture compiled in decoded: a binary PPM of 8-bit RGB whose 16-byte
// header holds its width and height, stored uncompressed. Null when the
// resources hold no such picture.
QPixmap readDecoded(const QString& path) {
    constexpr qint64 kHeaderSize = 16;
    const QResource resource(path);
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() < kHeaderSize) {
        return {};
    }
    const auto* data = reinterpret_cast<const char*>(resource.data());
    const QList<QByteArray> header = QByteArray(data, kHeaderSize).simplified().split(' ');
    bool wide = false;
    bool high = false;
    const int width = header.size() == 4 ? header[1].toInt(&wide) : 0;
    const int height = header.size() == 4 ? header[2].toInt(&high) : 0;
    const qint64 bytesPerLine = qint64(width) * 3;
    if (header.size() != 4 || header[0] != "P6" || header[3] != "255" || !wide || !high ||
        width <= 0 || height <= 0 || resource.size() != kHeaderSize + bytesPerLine * height) {
        return {};
    }
    // The image reads the resource's rows in place; the pixmap copies them
    // into the screen's format.
    const QImage rows(reinterpret_cast<const uchar*>(data) + kHeaderSize, width, height,
                      bytesPerLine, QImage::Format_RGB888);
    return QPixmap::fromImage(rows);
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
    // The first frame's picture is compiled in decoded.
    if (QPixmap decoded = readDecoded(QStringLiteral(":/%1.ppm").arg(name)); !decoded.isNull()) {
        return decoded;
    }
    return readPng(QStringLiteral(":/%1.png").arg(name));
}
