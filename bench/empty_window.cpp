// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of what Qt Widgets costs: an empty window, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(765, 496);
    window.show();
    return QApplication::exec();
}
