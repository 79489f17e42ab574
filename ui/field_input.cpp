// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/field_input.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QToolTip>

#include <algorithm>

#include "app/application.h"

namespace {

bool holdsControl(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Whether a line edit takes a key's text as typing; the same test as Qt's
// own (QInputControl::isAcceptableInput), which looks at the first
// character only.
bool typesText(const QKeyEvent& key) {
    const QString text = key.text();
    if (text.isEmpty()) {
        return false;
    }
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format) {
        return true;
    }
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    if (modifiers == Qt::ControlModifier ||
        modifiers == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

}  // namespace

WholeInput::WholeInput(QLineEdit* field) : QValidator(field), field_(field), known_(field->text()) {
    field->setValidator(this);
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { known_ = text; });
    // Emitted by the line edit once an insertion ran past its maximum
    // length, before the validation of the text it cut; and after a
    // validation refused, before the text is put back.
    connect(field, &QLineEdit::inputRejected, this, &WholeInput::rejected);
}

bool WholeInput::fits(const QLineEdit& field, const QString& text) {
    return text.size() <= field.maxLength() && !holdsControl(text);
}

QValidator::State WholeInput::validate(QString& input, int& position) const {
    Q_UNUSED(position);
    if (cut_) {
        cut_ = false;
        refused_ = alerted_ = true;
        return Invalid;
    }
    if (holdsControl(input)) {
        refused_ = true;
        alerted_ = false;
        return Invalid;
    }
    return Acceptable;
}

void WholeInput::refuse(QLineEdit& field, const QString& text) {
    refuse(field, holdsControl(text) ? Why::ControlCharacter : Why::TooLong);
}

void WholeInput::refuse(QLineEdit& field, Why why) {
    alertUser();
    QString name;
    for (const QLabel* label : field.window()->findChildren<QLabel*>()) {
        if (label->buddy() == &field) {
            name = label->text();
            break;
        }
    }
    const QString reason = why == Why::ControlCharacter
                               ? QStringLiteral("holds a control character")
                               : QStringLiteral("would make more than %1 characters")
                                     .arg(field.maxLength());
    const QString note = name.isEmpty()
                             ? QStringLiteral("Not pasted: the text %1.").arg(reason)
                             : QStringLiteral("Not pasted into %1: the text %2.").arg(name, reason);
    tell(field, note);
}

void WholeInput::rejected() {
    if (refused_) {
        refused_ = false;
        if (!alerted_) {
            refuse(*field_, Why::ControlCharacter);
        }
        return;
    }
    refuse(*field_, Why::TooLong);
    // When part of it went in, the text is validated next, and refused whole;
    // when none did, the field is as it was.
    cut_ = field_->text() != known_;
}

bool WholeInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || field_->isReadOnly()) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        // A key past the limit is refused silently, as the line edit always
        // did: only what comes in whole, as a paste, sounds the alert.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Paste) && typesText(*key) && !holdsControl(key->text())) {
            const qsizetype room =
                field_->maxLength() - field_->text().size() + field_->selectedText().size();
            if (key->text().size() > room) {
                event->accept();
                return true;
            }
        }
    } else if (event->type() == QEvent::Drop) {
        // A drop inserts at the pointer and keeps the text selected. Refused
        // here, the drag's source hears that nothing was dropped, and keeps
        // what it would otherwise delete for a move.
        auto* drop = static_cast<QDropEvent*>(event);
        const QString text = drop->mimeData()->text();
        if (!text.isNull() && !fits(*field_, field_->text() + text)) {
            drop->ignore();
            refuse(*field_, text);
            return true;
        }
    }
    return false;
}

void alertUser() {
    if (Application* application = Application::instance()) {
        application->alert();
    } else {
        QApplication::beep();
    }
}

void tell(QWidget& near, const QString& note) {
    QToolTip::showText(near.mapToGlobal(QPoint(0, near.height())), note, &near);
    if (Application* application = Application::instance()) {
        application->announce(*near.window(), note);
    }
}
