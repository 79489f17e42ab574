// SPDX-License-Identifier: GPL-3.0-or-later
// The system interface on Linux and other systems Qt covers by itself.
#include <QApplication>
#include <QLocale>
#include <QWidget>

#include "app/platform.h"

namespace platform {

QString executablePath() { return QCoreApplication::applicationFilePath(); }

// Qt reads LC_ALL, LC_NUMERIC and LANG for the system locale.
QString decimalSeparator() { return QLocale::system().decimalPoint(); }

// These systems announce no change of the locale to a running program.
void watchRegionalSettings(QApplication&) {}

QString preferredFace() { return {}; }

// No start request reaches a program here; the window manager decides.
void showMainWindow(QWidget& window) { window.show(); }

}  // namespace platform
