// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: title, decimal separator, and the one place where
// errors raised by event handlers are caught and reported.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    static Application* instance();

    // The executable's name as the error boxes' caption.
    const QString& title() const { return title_; }

    QChar decimalSeparator() const { return separator_; }

    // The window that owns the error boxes.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    // Shows a handler's error. Replaceable, so that tests see errors without a modal loop.
    using ErrorReporter = std::function<void(const QString& message)>;
    void setErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }
    void reportError(const QString& message);

    // Says a short text to screen-reader users of window, politely: after
    // what they hear now, without moving the focus. False when no screen
    // reader took it. Replaceable, so that tests hear what would be said.
    using Announcer = std::function<bool(QWidget& window, const QString& text)>;
    void setAnnouncer(Announcer announcer) { announcer_ = std::move(announcer); }
    bool announce(QWidget& window, const QString& text);

    // Sounds the system's alert, as for input refused. Replaceable, so that
    // tests hear it.
    void setAlert(std::function<void()> alert) { alert_ = std::move(alert); }
    void alert();

    // Where the regional settings come from; replaceable for tests. By default
    // the system's current decimal separator.
    void setLocaleSource(std::function<QLocale()> source);

    bool notify(QObject* receiver, QEvent* event) override;

signals:
    void decimalSeparatorChanged(QChar separator);

protected:
    bool event(QEvent* event) override;

private:
    void readDecimalSeparator();

    QString title_;
    QChar separator_ = u'.';
    QPointer<QWidget> mainWindow_;
    ErrorReporter reporter_;
    Announcer announcer_;
    std::function<void()> alert_;
    std::function<QString()> separatorSource_;
};

// The file name without folders, cut before its first ".", with every character
// after the first in lower case: "C:\Apps\OZONE-Dose.exe" gives "Ozone-dose".
QString applicationTitle(const QString& executablePath);

// The separator when it is one character, else ".".
QChar decimalSeparatorOf(const QString& separator);
QChar decimalSeparatorOf(const QLocale& locale);

// The program's icon in every size it ships.
QIcon applicationIcon();

// Gives the application and window the program's icon once the window's
// first frame is on screen (decoding it is no part of that frame), or at
// once when the window starts minimised and draws none.
void setWindowIconAfterFirstFrame(QWidget& window);

// A picture from the resources by name ("diagram-continued"), in the variant
// drawn for the screen's pixel density.
QPixmap picture(const QString& name);
