// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "app/application.h"
#include "app/guard.h"
#include "app/handler_error.h"
#include "app/platform.h"
#include "calc/dose.h"
#include "ui/accessibility.h"
#include "ui/field_input.h"

namespace {

// The information site: its host name is the link's caption.
constexpr auto kSiteHost = "www.isco3.org";
constexpr auto kSiteAddress = "https://www.isco3.org";

// The layout was designed at 96 dpi for a default font whose text is 13 px high.
constexpr int kDesignedTextHeight = 13;
constexpr int kDesignedPageHeight = 377;
constexpr QPoint kDesignedPosition(257, 120);

// Layout fonts are given in points as designed at 96 dpi: 8 pt is an 11 px font.
constexpr double kDesignedDpi = 96.0;
constexpr double kPointsPerInch = 72.0;
int designedPixels(double points) {
    return static_cast<int>(std::lround(points * kDesignedDpi / kPointsPerInch));
}
// The point size that is the given pixel height at 96 dpi.
double pointsAtDesignedDpi(int pixels) { return pixels * kPointsPerInch / kDesignedDpi; }

// A font as the layout gives it, in the face this platform prefers, if any,
// and at the pixel size its points were designed to be.
QFont inDesignedFace(QFont font) {
    if (const QString face = platform::preferredFace(); !face.isEmpty()) {
        font.setFamily(face);
    }
    font.setPointSizeF(pointsAtDesignedDpi(designedPixels(font.pointSizeF())));
    return font;
}

// Text height as the design measured it: ascent and descent each rounded up.
int textHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return static_cast<int>(std::ceil(metrics.ascent()) + std::ceil(metrics.descent()));
}

using Formula = dose::Outcome (*)(std::string_view, std::string_view, char);

// Runs a formula on two field texts and gives the result text, or marks the
// page's result not current and raises the calculation's error, which the
// page's announcer hears of first. The core
// reads bytes; a separator outside ASCII passes through it as a control
// character that no field can hold.
QString evaluate(Formula formula, QString concentration, QString volume, QChar separator,
                 ResultLabel& result, ResultAnnouncer& announcer) {
    constexpr char16_t kStandIn = u'\x1f';
    const bool ascii = separator.unicode() < 0x80;
    if (!ascii) {
        concentration.replace(separator, QChar(kStandIn));
        volume.replace(separator, QChar(kStandIn));
    }
    const QByteArray c = concentration.toUtf8();
    const QByteArray v = volume.toUtf8();
    const dose::Outcome outcome =
        formula(std::string_view(c.constData(), static_cast<std::size_t>(c.size())),
                std::string_view(v.constData(), static_cast<std::size_t>(v.size())),
                ascii ? static_cast<char>(separator.unicode()) : static_cast<char>(kStandIn));
    QString text = QString::fromStdString(outcome.text);
    if (!ascii) {
        text.replace(QChar(kStandIn), separator);
    }
    if (!outcome.ok) {
        result.markNotCurrent();
        announcer.calculationFailed();
        throw HandlerError(text.toStdString());
    }
    return text;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    installWindowAccessibility();
    // uic builds the scroll area's client and the pages without a parent:
    // until they are placed, their controls take the application's font, and
    // each line edit and selectable label lays its text out at once, in a
    // face and size the window never shows. The designed font is the
    // application's until the window has its own; the application's comes
    // back after.
    const QFont applicationFont = QApplication::font();
    QFont building = applicationFont;
    building.setFamily(QString::fromLatin1(kDesignedFace));
    building.setPointSize(kDesignedPointSize);
    QApplication::setFont(inDesignedFace(building));
    ui.setupUi(this);
    ui.Label21->setText(QString::fromLatin1(kSiteHost));
    ui.Image2->setPixmap(picture(QStringLiteral("diagram-continued")));

    QPalette memo = ui.Memo1->palette();
    memo.setBrush(QPalette::Base, memo.brush(QPalette::Button));
    ui.Memo1->setPalette(memo);
    // A borderless memo draws its text right from its edges; the document's
    // own margin would wrap the designed lines before their last word.
    ui.Memo1->document()->setDocumentMargin(0);

    scaleLayout();
    QApplication::setFont(applicationFont);
    ui.PageControl1->setCurrentIndex(0);
    // The second page's picture is decoded, and its labels take the size of
    // their text, when that page is first shown: none is in the first frame.
    connect(ui.PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1 && ui.Image1->pixmap().isNull()) {
            ui.Image1->setPixmap(picture(QStringLiteral("diagram-stopped")));
            ui.Image1->resize(ui.Image1->pixmap().deviceIndependentSize().toSize());
            for (QLabel* label : std::exchange(unsizedLabels_, {})) {
                label->adjustSize();
            }
        }
    });
    ui.Client->installEventFilter(this);
    ui.Label21->keepColourReadable();
    connect(ui.Label21, &LinkLabel::activated, this, guarded([this] { Label21Click(); }));
    placePageControl();

    // Each page's dose copied in one keystroke from anywhere in the window,
    // so that the keyboard order stays that of the fields.
    const QKeySequence copyKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
    auto* copy = new QShortcut(copyKeys, this);
    copy->setObjectName(QStringLiteral("copyDose"));
    connect(copy, &QShortcut::activated, this, guarded([this] { CopyDose(); }));
    for (ResultLabel* result : {ui.Label7, ui.Label18}) {
        result->setCopyShortcut(copyKeys);
        connect(result, &ResultLabel::copyRefused, this,
                guarded([this, result] { refuseCopy(*result); }));
    }

    // Each page's result is spoken once the user pauses or leaves the field.
    // Connected before the calculations, so that a change first withdraws
    // what is left to say.
    const auto speak = [this](const QString& text) {
        Application* application = Application::instance();
        return application && application->announce(*this, text);
    };
    doseAnnouncer_ = new ResultAnnouncer(speak, eventLoopClock(), this);
    doseAnnouncer_->setObjectName(QStringLiteral("doseAnnouncer"));
    doseAfterStoppingAnnouncer_ = new ResultAnnouncer(speak, eventLoopClock(), this);
    doseAfterStoppingAnnouncer_->setObjectName(QStringLiteral("doseAfterStoppingAnnouncer"));
    for (QLineEdit* field : {ui.Edit1, ui.Edit2, ui.Edit3, ui.Edit4}) {
        connect(field, &QLineEdit::textChanged, announcerOf(field), &ResultAnnouncer::fieldChanged);
        field->installEventFilter(this);
        new WholeInput(field);
    }

    // Connected after the fields got their initial text, so building the
    // window runs no calculation.
    connect(ui.Edit1, &QLineEdit::textChanged, this, guarded([this] { Edit1Change(); }));
    connect(ui.Edit2, &QLineEdit::textChanged, this, guarded([this] { Edit2Change(); }));
    connect(ui.Edit3, &QLineEdit::textChanged, this, guarded([this] { Edit3Change(); }));
    connect(ui.Edit4, &QLineEdit::textChanged, this, guarded([this] { Edit4Change(); }));

    // The tab strip comes first in keyboard order, then each page's
    // controls, then the link; Tab and Shift+Tab go round the visible ones.
    keyboardOrder_ = {ui.PageControl1->tabBar(), ui.Edit1, ui.Edit2, ui.Edit3,
                      ui.Edit4,                  ui.Memo1, ui.Label21};
    for (qsizetype i = 1; i < keyboardOrder_.size(); ++i) {
        QWidget::setTabOrder(keyboardOrder_[i - 1], keyboardOrder_[i]);
    }
    ui.PageControl1->setFocus(Qt::OtherFocusReason);
    move(kDesignedPosition);

    // The separator in force follows the regional settings from the next keystroke on.
    if (Application* application = Application::instance()) {
        separator_ = application->decimalSeparator();
        connect(application, &Application::decimalSeparatorChanged, this,
                &TForm1::setDecimalSeparator);
    }
    setDecimalSeparator(separator_);
}

void TForm1::setDecimalSeparator(QChar separator) {
    separator_ = separator;
    const QString hint = QStringLiteral("separator is: ") + separator;
    for (QLabel* label : {ui.Label10, ui.Label17}) {
        label->setText(hint);
        label->adjustSize();
    }
}

void TForm1::Edit1Change() { CalculateDose(); }
void TForm1::Edit2Change() { CalculateDose(); }
void TForm1::Edit3Change() { CalculateDoseAfterStopping(); }
void TForm1::Edit4Change() { CalculateDoseAfterStopping(); }

void TForm1::CalculateDose() {
    ui.Label7->showResult(evaluate(dose::calculate, ui.Edit1->text(), ui.Edit2->text(), separator_,
                                   *ui.Label7, *doseAnnouncer_));
    doseAnnouncer_->resultWritten(ui.Label6->text() + u' ' + ui.Label7->text());
}

void TForm1::CalculateDoseAfterStopping() {
    ui.Label18->showResult(evaluate(dose::calculate_after_stopping, ui.Edit4->text(),
                                    ui.Edit3->text(), separator_, *ui.Label18,
                                    *doseAfterStoppingAnnouncer_));
    doseAfterStoppingAnnouncer_->resultWritten(ui.Label19->text() + u' ' + ui.Label18->text());
}

void TForm1::Label21Click() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kSiteAddress))); }

ResultLabel* TForm1::visibleResult() const {
    return ui.PageControl1->currentIndex() == 0 ? ui.Label7 : ui.Label18;
}

void TForm1::CopyDose() {
    ResultLabel* result = visibleResult();
    if (!result->isCurrent()) {
        refuseCopy(*result);
        return;
    }
    QGuiApplication::clipboard()->setText(result->text());
    tell(*result, QStringLiteral("Copied: ") + result->text());
}

void TForm1::refuseCopy(ResultLabel& result) {
    alertUser();
    tell(result, ResultLabel::notCopiedNote());
}

bool TForm1::isField(const QObject* object) const {
    return object == ui.Edit1 || object == ui.Edit2 || object == ui.Edit3 || object == ui.Edit4;
}

ResultAnnouncer* TForm1::announcerOf(const QObject* field) const {
    return field == ui.Edit1 || field == ui.Edit2 ? doseAnnouncer_ : doseAfterStoppingAnnouncer_;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && isField(watched)) {
        announcerOf(watched)->fieldEntered();
        // A field entered by Tab selects its text, but only after screen
        // readers were told of the focus move (focusNextPrevChild): selected
        // before, as QLineEdit does it, the selection reaches them first and
        // Orca reads the text out of place, ahead of the field's name.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            QFocusEvent entered(QEvent::FocusIn, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(watched, &entered);
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut && isField(watched)) {
        announcerOf(watched)->fieldLeft(static_cast<QFocusEvent*>(event)->reason());
    }
    if (watched == ui.Client && event->type() == QEvent::Resize) {
        placePageControl();
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::focusNextPrevChild(bool next) {
    // Qt's focus chain also holds the memo's viewport, which stands for the
    // memo: going back from the tabs it would be found after the link, and
    // Shift+Tab would skip the link. The order is walked here instead.
    QList<QWidget*> visible;
    std::copy_if(keyboardOrder_.begin(), keyboardOrder_.end(), std::back_inserter(visible),
                 [](const QWidget* control) {
                     return control->isVisible() && control->isEnabled() &&
                            (control->focusPolicy() & Qt::TabFocus);
                 });
    const qsizetype at = visible.indexOf(QApplication::focusWidget());
    if (at < 0) {
        if (!QWidget::focusNextPrevChild(next)) {
            return false;
        }
    } else {
        const qsizetype count = visible.size();
        visible[(at + (next ? 1 : count - 1)) % count]->setFocus(next ? Qt::TabFocusReason
                                                                      : Qt::BacktabFocusReason);
    }
    // The focus has moved and its accessibility event has gone out.
    QWidget* entered = QApplication::focusWidget();
    if (isField(entered)) {
        static_cast<QLineEdit*>(entered)->selectAll();
    }
    return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A result said after the window has gone would come from nowhere.
    doseAnnouncer_->windowClosed();
    doseAfterStoppingAnnouncer_->windowClosed();
    QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        platform::prepareAnnouncements(*this);
        // The frame's size is known once the window exists, on some window
        // systems only after it is mapped: placed now, and again in event().
        keepReachable();
    }
}

bool TForm1::event(QEvent* event) {
    // An X11 window manager reports its frame once the window is mapped; the
    // first paints and the first activation come after that. Later moves are
    // the user's own.
    constexpr int kOpeningChecks = 4;
    if (shown_ && openingChecks_ < kOpeningChecks &&
        (event->type() == QEvent::Paint || event->type() == QEvent::WindowActivate)) {
        ++openingChecks_;
        keepReachable();
    }
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        // Styles draw the focus only once the keyboard has moved it (a click
        // hides it again). At start it is where typing goes, so it shows
        // from the first activation on, as if Tab had put it there.
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focus = focusWidget()) {
            focus->update();
        }
    }
    return handled;
}

void TForm1::keepReachable() {
    if (windowState() != Qt::WindowNoState) {
        return;  // maximised or minimised as asked at start
    }
    QScreen* screen = QGuiApplication::screenAt(kDesignedPosition);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    // Only called while the window opens, so the designed place is where the
    // frame belongs. Before the frame was known, that place may have gone to
    // the client area instead (Windows then puts the frame around it).
    const QRect frame = frameGeometry();
    const QRect designed(kDesignedPosition, frame.size());
    const QPoint place = reachablePosition(designed, screen->availableGeometry());
    if (place != frame.topLeft()) {
        move(place);
    }
}

QPoint reachablePosition(const QRect& frame, const QRect& available) {
    const auto along = [](int start, int length, int areaStart, int areaLength) {
        if (length > areaLength) {
            return areaStart;
        }
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    return {along(frame.x(), frame.width(), available.x(), available.width()),
            along(frame.y(), frame.height(), available.y(), available.height())};
}

void TForm1::scaleLayout() {
    QFont base = designedDefaultFont();
    fitLetterSpacing(base);
    scaleControls(base);
    setScrollRange();
}

QFont TForm1::designedDefaultFont() {
    // Qt turns points into pixels at the display's logical resolution, which
    // scales the 11 px default font by that resolution / 96.
    const QFont base = inDesignedFace(font());
    const int height = textHeight(base);
    scale_ = height == kDesignedTextHeight ? 1.0 : double(height) / kDesignedTextHeight;
    return base;
}

void TForm1::fitLetterSpacing(QFont& base) const {
    // The available faces run a few per cent wider than the designed one;
    // set the letters of the default font closer so that the designed lines
    // keep their widths: the longest label instead of running past the
    // window's edge, the memo's lines instead of wrapping before their last
    // word. Spacing, not a condensed face: Qt lays it out the same with every
    // font engine, where Windows' GDI draws a stretched small bold face thin.
    // Each glyph's spacing is rounded on its own: step down until all fit.
    // Measured as drawn, at the scaled size against the scaled widths: a
    // face's advances do not scale in proportion at every size.
    const auto fits = [&](const QFont& font) {
        const QFontMetricsF metrics(scaledFont(font));
        if (metrics.horizontalAdvance(ui.Label22->text()) > scaled(ui.Label22->width())) {
            return false;
        }
        // The memo keeps a pixel for its caret.
        const QStringList lines = ui.Memo1->toPlainText().split(u'\n');
        return std::all_of(lines.begin(), lines.end(), [&](const QString& line) {
            return metrics.horizontalAdvance(line.trimmed()) <= scaled(ui.Memo1->width()) - 1;
        });
    };
    if (fits(base)) {
        return;
    }
    // Start from the longest label's ratio, in half per cent steps, down to
    // a spacing that would visibly squeeze the text.
    constexpr double kStep = 0.5;
    constexpr double kTightest = 85.0;
    const double ratio = scaled(ui.Label22->width()) /
                         QFontMetricsF(scaledFont(base)).horizontalAdvance(ui.Label22->text());
    for (double spacing = std::min(100.0, std::floor(ratio * 100.0 / kStep) * kStep);
         spacing > kTightest; spacing -= kStep) {
        base.setLetterSpacing(QFont::PercentageSpacing, spacing);
        if (fits(base)) {
            return;
        }
    }
}

int TForm1::scaled(int length) const { return static_cast<int>(std::lround(length * scale_)); }

QFont TForm1::scaledFont(const QFont& from) const {
    QFont font = from;
    font.setPointSizeF(pointsAtDesignedDpi(designedPixels(from.pointSizeF())) * scale_);
    return font;
}

void TForm1::scaleControls(const QFont& base) {
    const auto scaleFont = [&](QWidget* widget, const QFont& from) {
        widget->setFont(scaledFont(from));
    };
    scaleFont(this, base);

    // Controls positioned by the layout: those on the window and on the pages.
    QList<QWidget*> controls;
    for (QWidget* parent : {ui.Client, ui.TabSheet1, ui.TabSheet2}) {
        controls += parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    }
    controls.removeOne(ui.PageControl1);
    for (QWidget* control : controls) {
        if (control->testAttribute(Qt::WA_SetFont)) {
            scaleFont(control, control->font());
        }
        const QRect r = control->geometry();
        control->setGeometry(scaled(r.x()), scaled(r.y()), scaled(r.width()), scaled(r.height()));
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // Pictures are never scaled; labels take the size of their text.
            if (!label->pixmap().isNull()) {
                label->resize(label->pixmap().deviceIndependentSize().toSize());
            } else if (!label->text().isEmpty()) {
                if (label->parentWidget() == ui.TabSheet2) {
                    unsizedLabels_ << label;
                } else {
                    label->adjustSize();
                }
            }
        }
    }
    pageHeight_ = scaled(kDesignedPageHeight);
}

void TForm1::setScrollRange() {
    // The controls above the pages, plus the pages' height.
    int right = 0;
    int bottom = 0;
    for (QWidget* control : ui.Client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != ui.PageControl1) {
            right = std::max(right, control->geometry().right() + 1);
            bottom = std::max(bottom, control->geometry().bottom() + 1);
        }
    }
    ui.Client->setMinimumSize(right, bottom + pageHeight_);
}

void TForm1::placePageControl() {
    ui.PageControl1->setGeometry(0, ui.Client->height() - pageHeight_, ui.Client->width(),
                                 pageHeight_);
}
