#pragma once
// The state names of effect passes and sampler_state blocks and the names
// of their values, mapped to the DX9 state numbers of GpuTypes.h.
#include <cstdint>

struct GpuEffectStateInfo
{
    // How the value is read.
    enum : uint8_t
    {
        VALUE_DWORD = 0,    // integer or named value
        VALUE_FLOAT = 1,    // stored as float bits
        VALUE_COLOR = 2,    // a DWORD colour; a float4 value becomes ARGB
        VALUE_VECTOR = 3,   // up to four floats
        VALUE_MATRIX = 4,   // sixteen floats
        VALUE_TEXTURE = 5,  // a texture parameter
        VALUE_SHADER = 6,   // compile ... or NULL or a shader parameter
        VALUE_SAMPLER = 7   // a sampler parameter
    };
    // Index limit of "Name[n]": 0 for a state without an index.
    enum : uint8_t
    {
        INDEX_NONE = 0,
        INDEX_STAGE = 1,     // texture stages
        INDEX_SAMPLER = 2,   // samplers and Texture[n]
        INDEX_LIGHT = 3,
        INDEX_TRANSFORM = 4  // WorldTransform[n]
    };
    const char* pcName = nullptr;
    uint32_t uiKind = 0;      // GpuEffectState::KIND_*
    uint32_t uiState = 0;
    uint8_t uiValue = VALUE_DWORD;
    uint8_t uiIndex = INDEX_NONE;
    uint8_t uiNames = 0;      // table of value names (GpuEffectStateValueTable)
};

namespace GpuEffectLimits
{
enum : uint32_t
{
    STAGES = 8,
    SAMPLERS = 16,
    LIGHTS = 8,
    WORLD_MATRICES = 256
};
}

// The state named (without regard to case); bSampler looks in the
// sampler_state table (sampler states and Texture), otherwise in the pass
// table (which has the sampler states with an index too). Null when unknown.
const GpuEffectStateInfo* GpuEffectFindState(const char* pcName, bool bSampler);
// The value of a named value for a state's table (without regard to case);
// false when the name is not one of them.
bool GpuEffectStateValue(const GpuEffectStateInfo& kState, const char* pcName, uint32_t& uiValue);
