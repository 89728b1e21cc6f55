// A float handed to a script: the engine's conversion (shortest decimal and
// its double from the bits) against the C++ library's text round trip
// (std::to_chars, then std::from_chars), on patterns spread over every binade.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <vector>

#include "library/script/ScriptNumber.h"

namespace
{
// A fixed start value gives both benchmarks the same 4096 patterns. The unsigned product wraps
// modulo 2^32, which the language defines.
const std::vector<uint32_t>& Patterns()
{
    static const std::vector<uint32_t> v = [] {
        std::vector<uint32_t> p;
        uint32_t uState = 12345u;
        while (p.size() < 4096) {
            uState = uState * 1664525u + 1013904223u;
            // Exponent bits that are all ones mean infinity or NaN, which have no decimal to
            // convert. 0x7F800000 is drawn again, while 0x7F7FFFFF, the largest finite float, is
            // kept.
            if ((uState & 0x7F800000u) != 0x7F800000u)
                p.push_back(uState);
        }
        return p;
    }();
    return v;
}

void BM_FixpToScriptNumber(benchmark::State& state)
{
    for (auto _ : state)
        for (uint32_t u : Patterns())
            benchmark::DoNotOptimize(FixpToScriptNumber(TFixp{u}));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Patterns().size()));
}

void BM_ToCharsFromChars(benchmark::State& state)
{
    for (auto _ : state) {
        for (uint32_t u : Patterns()) {
            char acText[32];
            // to_chars picks the shorter of fixed and scientific form, so 32 characters are ample:
            // -1.17549435e-38 takes 15. It writes no terminating zero, so the parse below must
            // stop at written.ptr.
            const std::to_chars_result written = std::to_chars(acText, acText + sizeof acText, std::bit_cast<float>(u));
            double d = 0.0;
            // Parsing into a double gives the double nearest the short text: 0.1f becomes 0.1, not
            // the widened 0.10000000149.
            std::from_chars(acText, written.ptr, d);
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Patterns().size()));
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double a = Time("BM_FixpToScriptNumber"), b = Time("BM_ToCharsFromChars");
        // Both times must be above zero, which also guards the division. Times of 20 and 80 print
        // 0.25; below 1 the engine's conversion is the faster.
        if (a > 0 && b > 0)
            printf("BM_FixpToScriptNumber / BM_ToCharsFromChars = %.2f\n", a / b);
    }
};
}

BENCHMARK(BM_FixpToScriptNumber);
BENCHMARK(BM_ToCharsFromChars);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
