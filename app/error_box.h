// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// The message as the box shows it: a full stop is appended unless the message
// is empty or ends in "." or a character of lower code (a blank, ")", "!").
QString errorBoxText(const QString& message);

// A modal critical box with a single OK button, owned by owner and captioned
// with the application title. When it closes, the window and the control that
// had the focus get it back.
void showErrorBox(QWidget* owner, const QString& title, const QString& message);
