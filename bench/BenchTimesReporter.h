#pragma once
// A console reporter that keeps each run's adjusted real time and items per
// second by benchmark name, so that a benchmark can print its ratios to a
// peer after the table.
#include <benchmark/benchmark.h>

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
            m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                m_Rates[run.benchmark_name()] = it->second.value;
        }
    }

    // Items per second; 0 for a benchmark that did not run or counts no items.
    double Rate(const std::string& name) const
    {
        const auto it = m_Rates.find(name);
        return it == m_Rates.end() ? 0.0 : it->second;
    }

    // With repetitions the median's items per second, else the single run's.
    double MedianRate(const std::string& name) const
    {
        const double dMedian = Rate(name + "_median");
        return dMedian > 0 ? dMedian : Rate(name);
    }

protected:
    // 0 for a benchmark that did not run (filtered out).
    double Time(const std::string& name) const
    {
        const auto it = m_Times.find(name);
        return it == m_Times.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_Times;
    std::map<std::string, double> m_Rates;
};
