// ratio_reporter.h - the benches' console output, then their ratios.
//
// A bench compares work on the machine with the same work on plain memory
// in the same run. RatioReporter prints Google Benchmark's table as usual
// and keeps each benchmark's time (microseconds) and counters by name
// ("function" or "function/args"); after the table it calls the bench's
// summary, which prints the ratios from them.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Which time a benchmark is known by: that of its single run, or the
    // "min" aggregate of its repetitions (the least disturbed by other load
    // on the host).
    enum class Take { single_run, fastest_repetition };
    using Summary = std::function<void(const RatioReporter&)>;

    RatioReporter(Take take, Summary summary) : take_(take), summary_(std::move(summary)) {}

    bool has(const std::string& name) const { return us_.count(name) != 0; }
    double us(const std::string& name) const { return us_.at(name); }
    // A counter of a benchmark; 0 when it has none.
    double counter(const std::string& name, const std::string& counter) const
    {
        auto b = counters_.find(name);
        if (b == counters_.end()) return 0;
        auto c = b->second.find(counter);
        return c == b->second.end() ? 0 : c->second.value;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool taken = take_ == Take::single_run
                                   ? r.run_type == Run::RT_Iteration
                                   : r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
            if (!taken) continue;
            const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            us_[name] = r.GetAdjustedRealTime();
            counters_[name] = r.counters;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        summary_(*this);
    }

private:
    Take take_;
    Summary summary_;
    std::map<std::string, double> us_;
    std::map<std::string, benchmark::UserCounters> counters_;
};

// A bench's main: the benchmarks named on the command line (all by
// default), reported through reporter.
inline int run_benchmarks(int argc, char** argv, RatioReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
