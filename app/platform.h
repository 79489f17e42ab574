// SPDX-License-Identifier: GPL-3.0-or-later
// What the shell takes from the system it runs on. Each system has one file
// with these functions: platform_windows.cpp on Windows, platform_generic.cpp
// everywhere else. Nothing else in the program asks which system it runs on.
#pragma once

#include <QString>

class QApplication;
class QWidget;

namespace platform {

// The running program's full file name as the system reports it.
QString executablePath();

// The decimal separator of the user's current regional settings, as the
// system gives it (it may be longer than one character).
QString decimalSeparator();

// Turns the system's announcement that the regional settings changed into a
// QEvent::LocaleChange for the application object.
void watchRegionalSettings(QApplication& application);

// The face the window's default font should use on this system, or an empty
// text to keep the one of the layout.
QString preferredFace();

// Says text to screen readers on behalf of window, politely (after what
// they are saying) and without moving the focus: a UI Automation notification
// on Windows, a notification object shown on AT-SPI. Does nothing and gives
// false when no screen reader listens or the system refuses it; true when
// the text went out. Qt 6.8's QAccessibleAnnouncementEvent does the same on
// every system and can take the place of both.
bool announce(QWidget& window, const QString& text);

// Readies window for announce(), once it is first shown: on Windows the
// child window that notifications come from is made then, ahead of the
// first notification, as in the pattern screen readers are known to speak.
// Nothing to do elsewhere.
void prepareAnnouncements(QWidget& window);

// Shows the main window as the program was asked to start: maximised,
// minimised, or normally at its designed place.
void showMainWindow(QWidget& window);

}  // namespace platform
