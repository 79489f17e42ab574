// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"
#include "app/platform.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[]) {
    Application application(argc, argv);

    // Declared after application, so destroyed before it: widgets need a living QApplication.
    TForm1 Form1;
    application.setMainWindow(&Form1);
    platform::showMainWindow(Form1);
    // Comes after showMainWindow because it checks whether the window started minimised.
    setWindowIconAfterFirstFrame(Form1);

    Application::exec();
    return 0;
}
