#pragma once
// A console reporter that keeps each run's adjusted real time and items per
// second by benchmark name, so that a benchmark can print its ratios to a
// peer after the table. With repetitions, the median stands for the name.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

class BenchTimesReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            Keep(run.benchmark_name(), run);
            // Aggregates come after the repetitions they sum up.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                Keep(run.run_name.str(), run);
        }
    }

    // Items per second; 0 for a benchmark that did not run or counts no items.
    double Rate(const std::string& name) const
    {
        const auto it = m_Rates.find(name);
        return it == m_Rates.end() ? 0.0 : it->second;
    }

protected:
    // 0 for a benchmark that did not run (filtered out).
    double Time(const std::string& name) const
    {
        const auto it = m_Times.find(name);
        return it == m_Times.end() ? 0.0 : it->second;
    }

private:
    void Keep(const std::string& name, const Run& run)
    {
        m_Times[name] = run.GetAdjustedRealTime();
        const auto it = run.counters.find("items_per_second");
        if (it != run.counters.end())
            m_Rates[name] = it->second.value;
    }

    std::map<std::string, double> m_Times;
    std::map<std::string, double> m_Rates;
};

// The arguments with nine repetitions run in random interleaving added,
// unless the command line gives its own repetitions: for loops that share
// the machine with a software rasteriser's threads and compare medians.
inline std::vector<char*> InterleavedRepetitionArgs(int argc, char** argv)
{
    static char acRepetitions[] = "--benchmark_repetitions=9";
    static char acInterleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> kArgs(argv, argv + argc);
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0)
            return kArgs;
    kArgs.insert(kArgs.begin() + 1, acRepetitions);
    kArgs.insert(kArgs.begin() + 2, acInterleave);
    return kArgs;
}
