#pragma once
// The parser of the effect framework over preprocessed text: global
// parameters with semantics, annotations and initial values, structs,
// sampler_state blocks, functions (kept as HLSL), techniques and passes with
// their state assignments and "compile <profile> <entry>(<args>)".
//
// Alongside the model it leaves the HLSL body: the same text with the
// effect-only syntax blanked out (techniques, annotations, sampler_state
// initialisers, texture, string and shader objects, semantics and initial
// values of parameters), lines and columns unchanged, from which each pass
// shader is compiled.
#include <cstdint>
#include <string>
#include <vector>

class GpuEffectModel;
struct GpuEffectShader;
struct GpuEffectSourceMap;

struct GpuEffectHlsl
{
    struct Param
    {
        std::string kText;   // declaration without its default value
        std::string kName;
        bool bUniform = false;
    };
    struct Function
    {
        std::string kName;
        std::string kReturn;           // return type text
        std::string kReturnSemantic;   // empty without one
        std::vector<Param> kParams;
    };
    std::string kBody;
    std::vector<Function> kFunctions;
};

// False with "file(line): error: text" lines in kErrors.
bool GpuEffectParse(const std::string& kText, const GpuEffectSourceMap& kMap, GpuEffectModel& kModel,
                    GpuEffectHlsl& kHlsl, std::string& kErrors);

// Compiles one shader of the model from the body (through a wrapper entry
// when the shader binds literal arguments); false with the reason.
bool GpuEffectCompileShader(const GpuEffectHlsl& kHlsl, GpuEffectShader& kShader, std::string& kErrors);
