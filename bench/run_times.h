// Console output as usual, with the real time of every run kept by name,
// for the ratio lines the benchmarks print after the run.
#ifndef BENCH_RUN_TIMES_H
#define BENCH_RUN_TIMES_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RunTimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Name of the run -> its adjusted real time.
    std::map<std::string, double> times;
};

#endif
