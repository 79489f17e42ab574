// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

void showErrorBox(QWidget* owner, const QString& title, const QString& message) {
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const QPointer<QWidget> active = QApplication::activeWindow();

    QMessageBox box(QMessageBox::Critical, title, errorBoxText(message), QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();

    if (active) {
        active->activateWindow();
    }
    if (focus) {
        // Not a Tab focus reason: the field keeps its caret and does not select all.
        focus->setFocus(Qt::ActiveWindowFocusReason);
    }
}
