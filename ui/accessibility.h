// SPDX-License-Identifier: GPL-3.0-or-later
// How the window's controls present themselves to screen readers, where Qt's
// own accessible objects mislead them.
#pragma once

#include <QAccessibleWidget>
#include <QLineEdit>

// Installs the factory below. Idempotent; call once the application exists.
void installWindowAccessibility();

// A single-line field as screen readers see it: name from its buddy label,
// the text as value and text, caret and selection, and one run of text
// attributes over the whole text. Qt's own line-edit object reports an empty
// attribute run (0, 0) at every offset, and Orca, which splits what it speaks
// by those runs, then leaves the field's text out when the focus arrives.
class FieldAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit FieldAccessible(QLineEdit* field);

    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QLineEdit* field() const;
    void putText(const QString& text);
};

// The information site's label as screen readers see it: a link, named by
// its text, with the one action that opens it.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(QWidget* link);

    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
};
