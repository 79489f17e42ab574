// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include <QEvent>
#include <QIcon>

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

void Application::announce(QWidget& window, const QString& text) {
    if (announcer_) {
        announcer_(window, text);
    } else {
        platform::announce(window, text);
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

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/ozone-dose-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QPixmap picture(const QString& name) {
    // Screens at twice the density or more get the picture drawn for them.
    if (qApp->devicePixelRatio() > 1.0) {
        QPixmap sharp(QStringLiteral(":/%1@2x.png").arg(name));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QPixmap(QStringLiteral(":/%1.png").arg(name));
}
