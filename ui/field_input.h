// SPDX-License-Identifier: GPL-3.0-or-later
// What a field takes: text goes in whole or not at all.
//
// A line edit cuts an insertion to its maximum length without a word: a
// pasted "98765432" becomes "98765", a pasted " 0.025" becomes " 0.02", a
// number that looks right and is wrong. Here such an insertion, by paste,
// drop, middle click or input method, leaves the field as it was and sounds
// the system's alert; so does one holding a control character, which the
// calculation would read as the separator it stands in for (U+001F) or not
// at all. Keys past the limit stay refused silently, as a line edit does.
// A refusal also shows a short note by the field, which screen readers hear:
// "Not pasted into Concentration o3: the text holds a control character."
#pragma once

#include <QString>
#include <QValidator>

class QWidget;

class QLineEdit;

class WholeInput : public QValidator {
    Q_OBJECT

public:
    // Guards field, and is owned by it.
    explicit WholeInput(QLineEdit* field);

    // Whether field could hold text in full.
    static bool fits(const QLineEdit& field, const QString& text);

    State validate(QString& input, int& position) const override;

    // Refuses text that does not fit field whole: sounds the alert and says why.
    static void refuse(QLineEdit& field, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Why { TooLong, ControlCharacter };
    static void refuse(QLineEdit& field, Why why);
    void rejected();

    QLineEdit* field_;
    QString known_;                 // the text as it was before the insertion under way
    mutable bool cut_ = false;      // an insertion was cut short; its validation follows
    mutable bool refused_ = false;  // validate() refused; the field reports it back
    mutable bool alerted_ = false;  // and the alert has sounded for it
};

// Sounds the system's alert through the application, where tests hear it.
void alertUser();

// Shows a short note by a control, as its tooltip does, and says it to
// screen readers through the application's announcements.
void tell(QWidget& near, const QString& note);
