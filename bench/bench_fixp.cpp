// The deterministic float's software routines against the C library's
// hardware-float ones: square root, sine, decimal text and parsing. Each
// routine's ratio to its reference is printed at the end of the run.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "library/foundation/TFixp.h"

namespace
{
constexpr int INPUTS = 1024;

// The seed is fixed, so each call with the same bounds gives the same numbers, and a routine and
// its reference work on identical input.
std::vector<float> MakeInputs(float fLo, float fHi)
{
    std::vector<float> v(INPUTS);
    uint32_t uState = 12345;
    for (float& f : v) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        uState = uState * 1664525u + 1013904223u;
        // Dropping the low 8 bits, the least random ones of such a generator, leaves 24, which a
        // float holds exactly; dividing by 2^24 gives a fraction below 1. The first state is
        // 87628868, shifted 342300, fraction about 0.0204, so the range 0 to 1000 starts with
        // about 20.4.
        f = fLo + (fHi - fLo) * static_cast<float>(uState >> 8) / 16777216.0f;
    }
    return v;
}

const std::vector<float>& Positive()
{
    // Built on the first call and then kept. The benchmarks take the reference before their timed
    // loop, so generating the input is not measured.
    static const std::vector<float> v = MakeInputs(0.0f, 1000.0f);
    return v;
}

const std::vector<float>& Angles()
{
    // Slightly more than one full turn each way, as 2 pi is about 6.283.
    static const std::vector<float> v = MakeInputs(-6.3f, 6.3f);
    return v;
}

const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> t;
        char buffer[64];
        for (float f : MakeInputs(-1000.0f, 1000.0f)) {
            // The longest text, such as -1000.000000, takes 12 characters and fits the buffer
            // easily.
            snprintf(buffer, sizeof(buffer), "%.6f", static_cast<double>(f));
            t.push_back(buffer);
        }
        return t;
    }();
    return v;
}

TFixp ToFixp(float f)
{
    // Takes over the float's bit pattern with no numeric conversion: 1.0f goes in as 0x3F800000.
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

void BM_FixpSqrt(benchmark::State& state)
{
    const auto& in = Positive();
    for (auto _ : state)
        for (float f : in)
            benchmark::DoNotOptimize(FixpSqrt(ToFixp(f)));
    state.SetItemsProcessed(state.iterations() * INPUTS);
}

void BM_sqrtf(benchmark::State& state)
{
    const auto& in = Positive();
    for (auto _ : state)
        for (float f : in)
            benchmark::DoNotOptimize(sqrtf(f));
    state.SetItemsProcessed(state.iterations() * INPUTS);
}

void BM_FixpSin(benchmark::State& state)
{
    const auto& in = Angles();
    for (auto _ : state)
        for (float f : in)
            benchmark::DoNotOptimize(FixpSin(ToFixp(f)));
    state.SetItemsProcessed(state.iterations() * INPUTS);
}

void BM_sinf(benchmark::State& state)
{
    const auto& in = Angles();
    for (auto _ : state)
        for (float f : in)
            benchmark::DoNotOptimize(sinf(f));
    state.SetItemsProcessed(state.iterations() * INPUTS);
}

void BM_FixpToText(benchmark::State& state)
{
    const auto& in = Angles();
    char buffer[200];
    for (auto _ : state)
        for (float f : in) {
            // Scaling gives values up to about 630 either way. The reference below multiplies too,
            // so that cost falls on both sides.
            FixpToTextBuffer(ToFixp(f * 100.0f), buffer, sizeof(buffer));
            benchmark::DoNotOptimize(buffer);
        }
    state.SetItemsProcessed(state.iterations() * INPUTS);
}

void BM_snprintf(benchmark::State& state)
{
    const auto& in = Angles();
    char buffer[200];
    for (auto _ : state)
        for (float f : in) {
            // Nine significant digits are enough to tell any two floats apart.
            snprintf(buffer, sizeof(buffer), "%.9g", static_cast<double>(f * 100.0f));
            benchmark::DoNotOptimize(buffer);
        }
    state.SetItemsProcessed(state.iterations() * INPUTS);
}

void BM_FixpParse(benchmark::State& state)
{
    const auto& in = Texts();
    for (auto _ : state)
        for (const std::string& s : in)
            benchmark::DoNotOptimize(FixpParse(s.c_str()));
    state.SetItemsProcessed(state.iterations() * INPUTS);
}

void BM_strtof(benchmark::State& state)
{
    const auto& in = Texts();
    for (auto _ : state)
        for (const std::string& s : in)
            benchmark::DoNotOptimize(strtof(s.c_str(), nullptr));
    state.SetItemsProcessed(state.iterations() * INPUTS);
}

// Collects the time per item of each run so that the ratios can be printed.
class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // The software routine comes first and its reference second, so a ratio above 1 is the
        // slowdown: 30 against 2 prints 15.00. The strings must match the registered function
        // names.
        const char* pairs[][2] = {
            {"BM_FixpSqrt", "BM_sqrtf"},
            {"BM_FixpSin", "BM_sinf"},
            {"BM_FixpToText", "BM_snprintf"},
            {"BM_FixpParse", "BM_strtof"},
        };
        for (const auto& pair : pairs) {
            const double a = Time(pair[0]), b = Time(pair[1]);
            // A pair is left out when a filter kept one of its runs from happening, which also
            // avoids dividing by zero.
            if (a > 0 && b > 0)
                printf("%-14s / %-12s = %.2f\n", pair[0], pair[1], a / b);
        }
    }
};
}

BENCHMARK(BM_FixpSqrt);
BENCHMARK(BM_sqrtf);
BENCHMARK(BM_FixpSin);
BENCHMARK(BM_sinf);
BENCHMARK(BM_FixpToText);
BENCHMARK(BM_snprintf);
BENCHMARK(BM_FixpParse);
BENCHMARK(BM_strtof);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The custom main exists to pass this reporter in; the default one would print no ratios.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
