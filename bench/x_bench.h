// What the benchmarks that play the game on their own X server share: the
// figures kept for the table printed after the run, its ratio lines, and a
// main that starts the server before anything is measured.
#ifndef BENCH_X_BENCH_H
#define BENCH_X_BENCH_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "support/xserver.h"

// Figures kept for the table at the end, in milliseconds, by name.
inline std::map<std::string, double>& figures() {
    static std::map<std::string, double> f;
    return f;
}

// One line of the table: figure a against figure b; a target of 0 prints none.
// Nothing is printed when either figure was not measured.
inline void print_ratio(const char* what, const std::string& a, const std::string& b, double target) {
    auto& f = figures();
    if (!f.count(a) || !f.count(b) || f[b] <= 0) return;
    printf("%-44s %10.2f %10.2f %8.2f", what, f[a], f[b], f[a] / f[b]);
    if (target > 0) printf("  (target %.2f)", target);
    printf("\n");
}

// Runs the benchmarks named on the command line once `server` is up, then
// `after` (the figures table), if given.
inline int run_on_x_server(int argc, char** argv, tessel_test::XServer* server, void (*after)() = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!server->ok()) {
        fprintf(stderr, "cannot start Xvfb: %s\n", server->error().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (after) after();
    benchmark::Shutdown();
    return 0;
}

#endif
