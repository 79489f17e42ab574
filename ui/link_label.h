// SPDX-License-Identifier: GPL-3.0-or-later
// A label that acts as a link: clicked, or reached by Tab and pressed with
// Enter or Space, it reports activated(). It shows the keyboard focus with a
// frame in its own colour, and screen readers hear a link they can press.
//
// Its colour is the one the layout gives it only where that colour stays
// readable on the window's background: pure blue on a dark palette's face is
// about 1.5:1, so there it takes the palette's link colour, or a lighter
// blue, that reaches 4.5:1. It follows each change of palette.
#pragma once

#include <QColor>
#include <QLabel>
#include <QRect>

class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget* parent = nullptr);

    // Takes the text colour the label has now as the designed one, and from
    // then on draws in it wherever it is readable.
    void keepColourReadable();

signals:
    void activated();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Between the text and the focus frame.
    static constexpr int kFocusGap = 1;
    // The focus frame's outline, in the parent's coordinates.
    QRect focusFrame() const;
    void repaintFocusFrame();
    void applyReadableColour();

    QColor designed_;
    bool adjusting_ = false;
};

// WCAG 2.x contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// The least contrast text needs against its background (WCAG 1.4.3, AA).
inline constexpr double kTextContrast = 4.5;

// The colour a link is drawn in on background: designed where it reaches
// kTextContrast, else the palette's link colour where that does, else the
// designed colour's hue made lighter or darker until it does, or as far as
// it goes.
QColor readableLinkColour(const QColor& designed, const QColor& paletteLink,
                          const QColor& background);
