// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of what Qt Widgets costs for a window like the calculator's: the
// same kinds and number of controls (a scroll area, a tab widget with two
// pages, 24 text labels, 4 line edits and a plain-text edit), the same size
// and place, with default fonts and no pictures, and nothing computed.
// With --bare, a bare window: the same size and place, one line of text.
// With --designed-faces, the same window with its texts in the faces the
// calculator's design gives them, as they are drawn at 96 dpi: Liberation
// Sans at 11 px, the title bold at 19 px, the link and the formulas bold, the
// results at 32 px. What that floor costs above the plain one is what the
// design's four faces cost, whoever draws them.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>

namespace {

enum class Face { Text, Bold, Link, Title, Result };
bool designedFaces = false;

QFont faceOf(Face face) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(face == Face::Title ? 19 : face == Face::Result ? 32 : 11);
    font.setBold(face == Face::Bold || face == Face::Link || face == Face::Title);
    font.setUnderline(face == Face::Link);
    return font;
}

void addLabel(QWidget* parent, int x, int y, const char* text, Face face = Face::Text) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    if (designedFaces && face != Face::Text) {
        label->setFont(faceOf(face));
    }
    label->move(x, y);
    label->adjustSize();
}

void addField(QWidget* parent, int x, int y) {
    auto* field = new QLineEdit(QStringLiteral("0"), parent);
    field->setGeometry(x, y, 49, 21);
    field->setMaxLength(5);
}

// One page: its caption lines, two fields with their labels and units, the
// separator hint and the result with its caption.
QWidget* page(bool withMemo) {
    auto* sheet = new QWidget;
    addLabel(sheet, 272, 24, "The dose is calculated as follows:");
    addLabel(sheet, 272, 48, "Dose (mcg) = 0.2 * concentration (mcg/L) * volume (L)", Face::Bold);
    addLabel(sheet, 272, 136, "Concentration");
    addLabel(sheet, 272, 176, "Volume");
    addLabel(sheet, 424, 136, "mcg/L");
    addLabel(sheet, 424, 176, "L");
    addLabel(sheet, 368, 192, "separator is: .");
    addLabel(sheet, 520, 128, "The dose is");
    addLabel(sheet, 520, 160, "0 mcg", Face::Result);
    addField(sheet, 368, 128);
    addField(sheet, 368, 168);
    if (withMemo) {
        auto* memo = new QPlainTextEdit(QStringLiteral("A note of three lines.\nSecond.\nThird."),
                                        sheet);
        memo->setGeometry(272, 224, 425, 81);
        memo->setReadOnly(true);
    }
    return sheet;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    if (QApplication::arguments().contains(QStringLiteral("--designed-faces"))) {
        designedFaces = true;
        window.setFont(faceOf(Face::Text));
    }
    if (QApplication::arguments().contains(QStringLiteral("--bare"))) {
        addLabel(&window, 264, 16, "Title");
        window.resize(765, 496);
        window.move(257, 120);
        window.show();
        return QApplication::exec();
    }
    auto* scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* client = new QWidget;
    client->setMinimumSize(760, 494);
    addLabel(client, 264, 16, "Title", Face::Title);
    addLabel(client, 632, 104, "www.example.org", Face::Link);
    addLabel(client, 8, 56, "A first line of explanation, about as long as the window is wide.");
    addLabel(client, 8, 72, "A second line of explanation, about as long as the first one.");
    addLabel(client, 8, 88, "A third line of explanation.");
    addLabel(client, 504, 104, "More info at");
    auto* pages = new QTabWidget(client);
    pages->setGeometry(0, 119, 765, 377);
    pages->addTab(page(false), QStringLiteral("First page"));
    pages->addTab(page(true), QStringLiteral("Second page"));
    scroll->setWidget(client);
    scroll->setGeometry(0, 0, 765, 496);
    window.resize(765, 496);
    window.move(257, 120);
    window.show();
    return QApplication::exec();
}
