#pragma once
// The preprocessor of effect sources: #define (object- and function-like,
// with # and ##), #undef, #if / #ifdef / #ifndef / #elif / #else / #endif
// with defined() and integer expressions, #include through the include
// handler, #error, #pragma (ignored), line continuations and comments.
//
// The output keeps one output line per source line of every file it takes
// in, so that kLines maps each output line back to a file and line for
// error texts ("file(line): error: text").
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GpuEffectMacro;
class GpuEffectInclude;

struct GpuEffectSourceMap
{
    struct Line
    {
        uint32_t uiFile = 0;
        uint32_t uiLine = 0;   // from 1
    };
    std::vector<std::string> kFiles;   // [0] is the top-level source
    std::vector<Line> kLines;          // one per output line

    // "file(line)" of an output line (from 1); the last line for later ones.
    std::string Where(uint32_t uiOutputLine) const;
};

class GpuEffectPreprocessor
{
public:
    static constexpr uint32_t MAX_INCLUDE_DEPTH = 16;
    static constexpr size_t MAX_OUTPUT = 16u << 20;
    static constexpr size_t MAX_MACROS = 8192;
    static constexpr uint32_t MAX_EXPANSION_DEPTH = 64;
    static constexpr size_t MAX_EXPANSIONS = 200000;

    // pcName names the top-level source in error texts.
    bool Run(const char* pcSource, size_t uLength, const char* pcName, const GpuEffectMacro* pMacros,
             GpuEffectInclude* pInclude, std::string& kOut, GpuEffectSourceMap& kMap, std::string& kErrors);
};
