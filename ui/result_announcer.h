// SPDX-License-Identifier: GPL-3.0-or-later
// Tells screen-reader users a page's new result, in the window's own words
// ("The Doze is 20 mcg"), once they stop typing.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class ResultAnnouncer : public QObject {
    Q_OBJECT

public:
    // How long the fields must rest before the result is spoken.
    static constexpr std::chrono::milliseconds kPause{500};

    // caption and result are the labels spoken; fields are those whose
    // changes give a new result. Connect it before the calculation handlers:
    // each change withdraws what the previous one left to say.
    ResultAnnouncer(QLabel* caption, QLabel* result, const QList<QLineEdit*>& fields,
                    QObject* parent);

    // A calculation wrote a result: it is spoken after the pause, or when the
    // focus leaves the field first. A failed calculation calls nothing, so
    // the result before it stays unsaid; its error box speaks for itself.
    void resultWritten();

    // Whether a result waits for the pause.
    bool pending() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void announce();

    QLabel* caption_;
    QLabel* result_;
    QList<QLineEdit*> fields_;
    QTimer timer_;
    QString lastSaid_;
};
