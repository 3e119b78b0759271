#pragma once
// The main() of every benchmark that needs widgets: an offscreen
// application unless a platform is given, then Google Benchmark. With
// VANTOR_BENCH_EVENTS set, the costliest events are reported at exit.
#include "EventCostProbe.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

inline int RunWidgetBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QApplication> app = qEnvironmentVariableIsEmpty("VANTOR_BENCH_EVENTS")
                                            ? std::make_unique<QApplication>(argc, argv)
                                            : std::make_unique<TEventCostApplication>(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
