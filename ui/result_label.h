// SPDX-License-Identifier: GPL-3.0-or-later
// A page's result: the dose as the last successful calculation wrote it.
//
// When a later change cannot be calculated the text stays, but it no longer
// follows from what the fields hold: until the next result it is drawn
// struck through, screen readers hear it described as not current, and it
// cannot be selected or copied. A current result can be selected with the
// mouse and copied from the context menu; a double-click selects all of it,
// unit included.
#pragma once

#include <QKeySequence>
#include <QLabel>
#include <QString>

class ResultLabel : public QLabel {
    Q_OBJECT

public:
    explicit ResultLabel(QWidget* parent = nullptr);

    // The description of a result that is not current, and the note of a
    // refused copy.
    static QString notCurrentDescription();
    static QString notCopiedNote();

    // The key that copies the result, named in its tooltip and description.
    void setCopyShortcut(const QKeySequence& shortcut);

    // A calculation's result: shown, and current.
    void showResult(const QString& text);
    // The fields no longer give the text shown.
    void markNotCurrent();
    bool isCurrent() const { return current_; }

signals:
    // A copy was asked for while the result is not current.
    void copyRefused();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void present();

    QString copyHint_;  // the description of a current result: how to copy it
    Qt::TextInteractionFlags selectable_;  // the layout's, for a current result
    bool current_ = true;
};
