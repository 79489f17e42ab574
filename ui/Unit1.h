// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's one window. Controls, texts, positions and fonts come from
// Unit1.ui; this class scales them for the display, keeps the page control at
// the bottom, and connects the fields to the dose calculation.
//
// The controls keep the names they were designed with. What each holds:
//
//   control    page                     role
//   Edit1      1 Without stopping       concentration of ozone, mcg/L
//   Edit2      1                        volume of saline, L
//   Label7     1                        the dose, "… mcg" (Label6 is its caption)
//   Label10    1                        the decimal separator in force
//   Image2     1                        the diagram with ozonisation going on
//   Edit4      2 After stopping         concentration of ozone, mcg/L
//   Edit3      2                        volume of saline, L (first in keyboard order)
//   Label18    2                        the dose, "… mcg" (Label19 is its caption)
//   Label17    2                        the decimal separator in force
//   Image1     2                        the diagram after ozonisation stopped
//   Memo1      2                        the note on ozone's decay
//   Label21    above the pages          the link to the information site
//   PageControl1, TabSheet1, TabSheet2  the pages and their tabs
#pragma once

#include <QChar>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "ui/result_announcer.h"
#include "ui/result_label.h"
#include "ui_Unit1.h"

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // The face and size Unit1.ui gives the window's text.
    static constexpr const char* kDesignedFace = "Liberation Sans";
    static constexpr int kDesignedPointSize = 8;

    // The separator the fields are read and the results written with; the
    // hints show it. Follows the application's, set from the regional settings.
    void setDecimalSeparator(QChar separator);

    // Factor applied to the designed positions, sizes and fonts (1 when the
    // default font's text height is the designed 13 px).
    double layoutScale() const { return scale_; }

    // Handlers. Each may raise HandlerError; none catches it.
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit4Change();
    void Label21Click();

    // Reads the first page's fields and writes the dose into Label7.
    void CalculateDose();
    // Reads the second page's fields and writes the dose into Label18.
    void CalculateDoseAfterStopping();
    // Puts the visible page's dose on the clipboard, as shown; refuses one
    // that is not current, with the alert and a note.
    void CopyDose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Scaling for the display, in its four steps.
    void scaleLayout();
    QFont designedDefaultFont();  // also sets scale_
    void fitLetterSpacing(QFont& base) const;
    // A designed length, and a font, at the window's scale.
    int scaled(int length) const;
    QFont scaledFont(const QFont& from) const;
    void scaleControls(const QFont& base);  // also sets pageHeight_
    void setScrollRange();
    void placePageControl();
    void keepReachable();

    ResultLabel* visibleResult() const;
    void refuseCopy(ResultLabel& result);

    bool isField(const QObject* object) const;
    // The announcer of the page that field is on.
    ResultAnnouncer* announcerOf(const QObject* field) const;

    Ui::TForm1 ui;
    QList<QWidget*> keyboardOrder_;
    QList<QLabel*> unsizedLabels_;  // the second page's, until it is first shown
    ResultAnnouncer* doseAnnouncer_ = nullptr;
    ResultAnnouncer* doseAfterStoppingAnnouncer_ = nullptr;
    QChar separator_ = u'.';
    double scale_ = 1.0;
    int pageHeight_ = 0;  // the pages' designed height at this display's scale
    bool shown_ = false;
    bool activated_ = false;
    int openingChecks_ = 0;
};

// Where a window frame goes so that all of it lies in the available area of
// its screen: where it is if it fits, else moved as little as needed; along an
// edge where it is longer than the area, to the area's start.
QPoint reachablePosition(const QRect& frame, const QRect& available);
