// SPDX-License-Identifier: GPL-3.0-or-later
// The window as it was designed, at 96 dpi with a 13 px text height: the
// numbers the window tests hold the program to, written down once.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace designed {

constexpr QPoint kWindowPosition(257, 120);  // of the frame, on the screen
constexpr QSize kFrameSize(781, 534);
constexpr QSize kClientSize(765, 496);
constexpr QRect kFrame(kWindowPosition, kFrameSize);
// Below this client size the window scrolls: the right edge of Label21, and
// the lowest label plus the pages' height.
constexpr QSize kControlsExtent(760, 494);
constexpr int kPageHeight = 377;
constexpr int kLongestLineWidth = 751;  // Label22
constexpr int kResultLeft = 520;        // Label7 and Label18 grow to the right from here
constexpr QPoint kPicturePosition(8, 8);
constexpr QSize kPictureSize(240, 247);

}  // namespace designed
