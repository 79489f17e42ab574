// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    // Tab reaches it; a click opens the site without taking the focus from
    // the field being edited.
    setFocusPolicy(Qt::TabFocus);
    if (parent) {
        parent->installEventFilter(this);
    }
}

void LinkLabel::keepColourReadable() {
    designed_ = palette().color(QPalette::Active, foregroundRole());
    applyReadableColour();
}

void LinkLabel::applyReadableColour() {
    if (!designed_.isValid() || adjusting_) {
        return;
    }
    // What shows through behind the label is the window's face.
    const QWidget* behind = window();
    const QColor background = behind->palette().color(QPalette::Active, behind->backgroundRole());
    const QColor colour =
        readableLinkColour(designed_, behind->palette().color(QPalette::Active, QPalette::Link),
                           background);
    QPalette own = palette();
    if (own.color(QPalette::Active, foregroundRole()) == colour &&
        own.color(QPalette::Inactive, foregroundRole()) == colour &&
        own.color(QPalette::Disabled, foregroundRole()) == colour) {
        return;
    }
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, foregroundRole(), colour);
    }
    adjusting_ = true;
    setPalette(own);
    adjusting_ = false;
}

void LinkLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyReadableColour();
    } else if (event->type() == QEvent::ParentAboutToChange && parentWidget()) {
        parentWidget()->removeEventFilter(this);
    } else if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
    }
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat()) {
            emit activated();
        }
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit activated();
    }
    QLabel::mouseReleaseEvent(event);
}

QRect LinkLabel::focusFrame() const {
    return geometry().adjusted(-kFocusGap - 1, -kFocusGap - 1, kFocusGap, kFocusGap);
}

void LinkLabel::repaintFocusFrame() {
    if (QWidget* parent = parentWidget()) {
        parent->update(focusFrame().adjusted(0, 0, 1, 1));
    }
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    repaintFocusFrame();
}

void LinkLabel::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    repaintFocusFrame();
}

bool LinkLabel::eventFilter(QObject* watched, QEvent* event) {
    // The frame goes around the label, on its parent: the label is as large
    // as its text, and a frame inside it would cross the letters.
    if (watched == parentWidget() && event->type() == QEvent::Paint && hasFocus()) {
        // In the link's own colour, which reaches 4.5:1 on the face, where
        // some styles' focus frames are faint (Fusion's on a dark palette).
        QPainter painter(parentWidget());
        painter.setPen(QPen(palette().color(foregroundRole()), 1));
        painter.drawRect(focusFrame());
    }
    return QLabel::eventFilter(watched, event);
}

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableLinkColour(const QColor& designed, const QColor& paletteLink,
                          const QColor& background) {
    if (contrastRatio(designed, background) >= kTextContrast) {
        return designed;
    }
    if (paletteLink.isValid() && contrastRatio(paletteLink, background) >= kTextContrast) {
        return paletteLink;
    }
    // The designed hue and saturation, at the lightness nearest to the
    // designed one that reaches the contrast: lighter on a dark face, darker
    // on a light one.
    const bool lighter = luminance(background) < 0.18;
    const float hue = designed.hslHueF();
    const float saturation = designed.hslSaturationF();
    QColor best = designed;
    for (int step = 0; step <= 100; ++step) {
        const float start = designed.lightnessF();
        const float lightness =
            lighter ? start + (1.0f - start) * float(step) / 100.0f : start * float(100 - step) / 100.0f;
        const QColor candidate = QColor::fromHslF(hue, saturation, lightness).toRgb();
        if (contrastRatio(candidate, background) > contrastRatio(best, background)) {
            best = candidate;
        }
        if (contrastRatio(candidate, background) >= kTextContrast) {
            return candidate;
        }
    }
    return best;
}
