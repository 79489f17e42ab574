// SPDX-License-Identifier: GPL-3.0-or-later
// Time from a keystroke in the concentration field to the result label
// holding the new dose (event delivery, calculation, label update; the
// repaint is scheduled, not waited for).
#include <benchmark/benchmark.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/application.h"
#include "ui/Unit1.h"

namespace {

void BM_KeystrokeToLabel(benchmark::State& state) {
    TForm1 form;
    form.show();
    auto* concentration = form.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* volume = form.findChild<QLineEdit*>(QStringLiteral("Edit2"));
    auto* result = form.findChild<QLabel*>(QStringLiteral("Label7"));
    volume->setText(QStringLiteral("0.2"));
    concentration->setText(QStringLiteral("100"));
    concentration->setFocus();
    concentration->end(false);
    for (auto _ : state) {
        QTest::keyClick(concentration, Qt::Key_5);  // 1005 -> "201 mcg"
        QTest::keyClick(concentration, Qt::Key_Backspace);
        benchmark::DoNotOptimize(result->text());
    }
    state.SetItemsProcessed(2 * state.iterations());  // two keystrokes, two calculations
}
BENCHMARK(BM_KeystrokeToLabel);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
