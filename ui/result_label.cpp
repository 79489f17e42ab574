// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/result_label.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

ResultLabel::ResultLabel(QWidget* parent) : QLabel(parent) {}

QString ResultLabel::notCurrentDescription() {
    return QStringLiteral("Not current: the last change could not be calculated.");
}

QString ResultLabel::notCopiedNote() {
    return QStringLiteral("Not copied: the dose shown is not current.");
}

void ResultLabel::setCopyShortcut(const QKeySequence& shortcut) {
    copyHint_ = shortcut.toString(QKeySequence::NativeText) + QStringLiteral(" copies the dose.");
    selectable_ = textInteractionFlags();
    present();
}

void ResultLabel::showResult(const QString& text) {
    setText(text);
    current_ = true;
    present();
}

void ResultLabel::markNotCurrent() {
    current_ = false;
    present();
}

void ResultLabel::present() {
    if (font().strikeOut() == current_) {
        QFont struck = font();
        struck.setStrikeOut(!current_);
        setFont(struck);
    }
    // Without selection there is nothing left to copy from the label itself.
    setTextInteractionFlags(current_ ? selectable_ : Qt::NoTextInteraction);
    const QString description = current_ ? copyHint_ : notCurrentDescription();
    // Told to screen readers only when it changes, not with every result.
    if (accessibleDescription() != description) {
        setToolTip(description);
        setAccessibleDescription(description);
    }
    adjustSize();
}

void ResultLabel::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (!current_) {
        emit copyRefused();
        return;
    }
    // The label's own text control offers no menu for plain text.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto named = [](const QString& name, QKeySequence::StandardKey key) {
        return name + u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    };
    // With nothing selected, Copy takes the whole dose: the one thing the
    // label is there to give.
    connect(menu->addAction(named(tr("&Copy"), QKeySequence::Copy)), &QAction::triggered, this,
            [this] {
                QGuiApplication::clipboard()->setText(hasSelectedText() ? selectedText() : text());
            });
    menu->addSeparator();
    connect(menu->addAction(named(tr("Select All"), QKeySequence::SelectAll)), &QAction::triggered,
            this, [this] { setSelection(0, static_cast<int>(text().size())); });
    menu->popup(event->globalPos());
}

void ResultLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (current_ && event->button() == Qt::LeftButton) {
        // The whole dose with its unit, not the word under the pointer.
        setSelection(0, static_cast<int>(text().size()));
        event->accept();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}
