// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/accessibility.h"

#include <QFontMetrics>
#include <QStackedWidget>
#include <QTabWidget>

#include "ui/field_input.h"
#include "ui/link_label.h"

namespace {

// Gives assistive technology its view of the window's fields, its link and the page stack. Qt
// passes the factory an object together with a class name from its inheritance chain, and the
// factory answers with an interface or null. The field interface keeps no copy of the text: each
// query reads the line edit at that moment. Its editing calls build the complete new text first
// and hand it to putText, which takes it whole or refuses it. The link interface turns a press
// action into the label's own activated signal.
QAccessibleInterface* windowAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QLineEdit")) {
        auto* field = static_cast<QLineEdit*>(object);
        // FieldAccessible hands out text() as it stands, which in a password field is the
        // characters typed. Fields with another echo mode or an input mask therefore fall through
        // to null.
        if (field->echoMode() == QLineEdit::Normal && field->inputMask().isEmpty()) {
            // Qt's accessibility cache owns the returned interface and deletes it.
            return new FieldAccessible(field);
        }
    } else if (className == QLatin1String("LinkLabel")) {
        return new LinkAccessible(static_cast<QWidget*>(object));
    } else if (className == QLatin1String("QStackedWidget") &&
               qobject_cast<QTabWidget*>(object->parent())) {
        // The stack that holds a tab widget's pages is plain layout. As a
        // "layered pane" without a name, screen readers say "layered pane"
        // each time the focus enters a page from the tab strip.
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Client);
    }
    // Null is no failure: Qt goes on to other factories and to the base class's name, and so
    // reaches its standard interface.
    return nullptr;
}

}  // namespace

// Qt keeps an interface once it has made one for an object, so this has to run before the controls
// are first queried; TForm1 calls it ahead of setupUi.
void installWindowAccessibility() { QAccessible::installFactory(&windowAccessibleFactory); }

FieldAccessible::FieldAccessible(QLineEdit* field)
    : QAccessibleWidget(field, QAccessible::EditableText) {
    // Receivers connected to these signals are reported as controlled by the field. The signatures
    // are plain strings, so a misspelt one shows up only at run time.
    addControllingSignal(QStringLiteral("textChanged(const QString&)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
}

QLineEdit* FieldAccessible::field() const { return static_cast<QLineEdit*>(widget()); }

QString FieldAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value && !field()->text().isEmpty()) {
        return field()->text();
    }
    QString text = QAccessibleWidget::text(t);
    // The placeholder stands in only where the base class finds no description.
    if (text.isEmpty() && t == QAccessible::Description) {
        text = field()->placeholderText();
    }
    return text;
}

void FieldAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t == QAccessible::Value) {
        putText(text);
    } else {
        QAccessibleWidget::setText(t, text);
    }
}

QAccessible::State FieldAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.readOnly = field()->isReadOnly();
    state.selectableText = true;
    return state;
}

// Each interface is a separate base with its own address inside the object. The cast to the exact
// base must come before the conversion to void*, because the caller casts straight back to that
// type.
void* FieldAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    if (t == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
}

void FieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && field()->hasSelectedText()) {
        *startOffset = field()->selectionStart();
        *endOffset = field()->selectionEnd();
    }
}

int FieldAccessible::selectionCount() const { return field()->hasSelectedText() ? 1 : 0; }

void FieldAccessible::addSelection(int startOffset, int endOffset) {
    // A line edit holds one selection, so adding one replaces what was selected.
    setSelection(0, startOffset, endOffset);
}

void FieldAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) {
        field()->deselect();
    }
}

void FieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0) {
        // The field wants a length, not an end: offsets 2 and 5 select three characters.
        field()->setSelection(startOffset, endOffset - startOffset);
    }
}

int FieldAccessible::cursorPosition() const { return field()->cursorPosition(); }

void FieldAccessible::setCursorPosition(int position) { field()->setCursorPosition(position); }

QString FieldAccessible::text(int startOffset, int endOffset) const {
    // Without this check, offsets 3 and 2 would ask mid() for length -1, which means everything up
    // to the end.
    if (startOffset > endOffset) {
        return {};
    }
    return field()->text().mid(startOffset, endOffset - startOffset);
}

// Offset -2 stands for the caret in the platform bridges' requests.
QString FieldAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const {
    // Qt's default search for the boundary then works on text() and characterCount() of this
    // class.
    return QAccessibleTextInterface::textBeforeOffset(offset == -2 ? cursorPosition() : offset,
                                                      boundaryType, startOffset, endOffset);
}

QString FieldAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    return QAccessibleTextInterface::textAfterOffset(offset == -2 ? cursorPosition() : offset,
                                                     boundaryType, startOffset, endOffset);
}

QString FieldAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                      int* startOffset, int* endOffset) const {
    return QAccessibleTextInterface::textAtOffset(offset == -2 ? cursorPosition() : offset,
                                                  boundaryType, startOffset, endOffset);
}

int FieldAccessible::characterCount() const { return static_cast<int>(field()->text().size()); }

QRect FieldAccessible::characterRect(int offset) const {
    const QString character = text(offset, offset + 1);
    if (character.isEmpty()) {
        return {};
    }
    // The caret's place is the one position the field tells; the others
    // follow from the advances of the text between.
    const QString all = field()->text();
    const QFontMetrics metrics(field()->font());
    const QRect caret = field()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // With the caret at x 40 after three characters of 6 px each, the character at offset 1 starts
    // at 40 + 6 - 18 = 28. Starting from the caret also accounts for text scrolled sideways.
    const int x = caret.x() + metrics.horizontalAdvance(all.left(offset)) -
                  metrics.horizontalAdvance(all.left(field()->cursorPosition()));
    const QRect rect(x, caret.y(), metrics.horizontalAdvance(character), metrics.height());
    // Accessibility rectangles are in screen coordinates, the caret's in the field's own.
    return QRect(field()->mapToGlobal(rect.topLeft()), rect.size());
}

int FieldAccessible::offsetAtPoint(const QPoint& point) const {
    return field()->cursorPositionAt(field()->mapFromGlobal(point));
}

void FieldAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // A line edit scrolls to keep its caret in view, so scrolling here moves the caret. It ends at
    // startIndex, and a selection is lost.
    field()->setCursorPosition(endIndex);
    field()->setCursorPosition(startIndex);
}

QString FieldAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // Plain text: no attributes, over the whole text.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void FieldAccessible::deleteText(int startOffset, int endOffset) {
    // text() returns a copy, so the field is untouched until putText accepts the result. Offsets 1
    // and 3 in "12.5" leave "15".
    putText(field()->text().remove(startOffset, endOffset - startOffset));
}

void FieldAccessible::insertText(int offset, const QString& text) {
    putText(field()->text().insert(offset, text));
}

void FieldAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    // Done as one edit, so the fit is judged on the final text and no half-edited value reaches
    // the calculation through textChanged.
    putText(field()->text().replace(startOffset, endOffset - startOffset, text));
}

void FieldAccessible::putText(const QString& text) {
    // Dictation and voice control write here. setText() would cut the text
    // to the field's length and take a control character; as with a paste,
    // what does not fit whole is refused.
    if (!WholeInput::fits(*field(), text)) {
        WholeInput::refuse(*field(), text);
        return;
    }
    // A changed text emits textChanged, so the dose is recalculated as after typing. The caret
    // goes to the end and the undo history is cleared.
    field()->setText(text);
}

LinkAccessible::LinkAccessible(QWidget* link) : QAccessibleWidget(link, QAccessible::Link) {}

QString LinkAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        // The caption is the name, even if the widget was given a different accessible name.
        return static_cast<QLabel*>(widget())->text();
    }
    return QAccessibleWidget::text(t);
}

QStringList LinkAccessible::actionNames() const {
    return QAccessibleWidget::actionNames() << pressAction();
}

void LinkAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction()) {
        // Emitting the label's signal runs the same handler as activating the link in the window;
        // TForm1 connects it to Label21Click.
        emit static_cast<LinkLabel*>(widget())->activated();
    } else {
        QAccessibleWidget::doAction(actionName);
    }
}
