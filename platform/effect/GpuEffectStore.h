#pragma once
// Effects from source text and the stored (compiled) form of an effect.
//
// Stored form, little-endian: "QFXE", layer version, the 64-bit hash of the
// preprocessed source and the macro set, then the sampler blocks, the
// parameters (nodes with their annotations, members and values), the pass
// shaders with their GpuShaderBlob bytes and the techniques with their
// passes and states. A reader takes a whole form of this layer version or
// nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GpuEffectMacro;
class GpuEffectInclude;
class GpuEffectModel;
struct GpuEffectHlsl;

struct GpuEffectStore
{
    static constexpr uint32_t MAGIC = 0x45584651;   // "QFXE"
    static constexpr uint32_t VERSION = 1;
    static constexpr size_t HEADER = 16;
};

// Preprocesses and parses effect source into kModel and kHlsl; uiHash
// receives the hash of the preprocessed text and the macros. False with
// "file(line): error: text" lines in kErrors.
bool GpuEffectFromSource(const void* pvData, size_t uBytes, const GpuEffectMacro* pMacros,
                         GpuEffectInclude* pInclude, GpuEffectModel& kModel, GpuEffectHlsl& kHlsl, uint64_t& uiHash,
                         std::string& kErrors);
// Compiles every shader of the model that has no code yet.
bool GpuEffectCompileShaders(GpuEffectModel& kModel, const GpuEffectHlsl& kHlsl, std::string& kErrors);

// The hash of preprocessed text and a macro array (FNV-1a, 64 bits).
uint64_t GpuEffectHash(const std::string& kPreprocessed, const GpuEffectMacro* pMacros);

// Appends the stored form; false when a bound of the model's own is passed.
bool GpuEffectStoreWrite(const GpuEffectModel& kModel, uint64_t uiHash, std::vector<uint8_t>& kOut);
// True when the bytes start with the stored form's magic (of any version).
bool GpuEffectStoreIsStore(const void* pvData, size_t uBytes);
// The hash in a stored form's header; false unless the header is one of this
// layer version.
bool GpuEffectStoreHash(const void* pvData, size_t uBytes, uint64_t& uiHash);
// Fills an empty model from a stored form; false with the reason in kErrors
// for a foreign, truncated, stale or malformed form (kModel is then to be
// dropped).
bool GpuEffectStoreRead(const void* pvData, size_t uBytes, GpuEffectModel& kModel, uint64_t& uiHash,
                        std::string& kErrors);
