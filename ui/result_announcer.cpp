// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/result_announcer.h"

#include <QEvent>

#include "app/application.h"

ResultAnnouncer::ResultAnnouncer(QLabel* caption, QLabel* result, const QList<QLineEdit*>& fields,
                                 QObject* parent)
    : QObject(parent), caption_(caption), result_(result), fields_(fields) {
    timer_.setSingleShot(true);
    timer_.setInterval(kPause);
    connect(&timer_, &QTimer::timeout, this, &ResultAnnouncer::announce);
    for (QLineEdit* field : fields_) {
        connect(field, &QLineEdit::textChanged, &timer_, &QTimer::stop);
        field->installEventFilter(this);
    }
}

void ResultAnnouncer::resultWritten() { timer_.start(); }

bool ResultAnnouncer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && timer_.isActive()) {
        announce();
    }
    return QObject::eventFilter(watched, event);
}

void ResultAnnouncer::announce() {
    timer_.stop();
    const QString text = caption_->text() + u' ' + result_->text();
    if (text == lastSaid_) {
        return;
    }
    lastSaid_ = text;
    if (Application* application = Application::instance()) {
        application->announce(*result_->window(), text);
    }
}
