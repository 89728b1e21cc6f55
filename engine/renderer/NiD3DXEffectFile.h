#pragma once
// One loaded effect file: its name, the effect object (a device effect, or
// the compiler that parsed it when there was no device), the parameters the
// engine understands, the technique sets by shader name and the attribute
// descriptions tools read. Lives in the loader's map and the library's list.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "library/foundation/CQAllocator.h"

class GpuDevice;
class GpuEffectBase;
struct GpuEffectMacro;
class NiD3DXEffectParameter;
class NiD3DXEffectTechnique;
class NiD3DXEffectTechniqueSet;
class NiD3DXTechniqueSetMap;
class ShaderAttributeInfo;

class NiD3DXEffectFile : public CQHeapObject
{
public:
    using ParameterList = PtrList<NiD3DXEffectParameter>;
    using AttributeList = PtrList<ShaderAttributeInfo>;

    enum : uint32_t
    {
        // The state of a file loaded through the loader.
        STATE_LOADED = 2,
    };

    NiD3DXEffectFile();
    // Leaves the loader's map, releases the effect, then the sets, the
    // parameters and the attributes.
    ~NiD3DXEffectFile();
    NiD3DXEffectFile(const NiD3DXEffectFile&) = delete;
    NiD3DXEffectFile& operator=(const NiD3DXEffectFile&) = delete;

    // The effect-file name of a file name: lower case, cut after the first
    // ".fx" ("Skin.FX.bak" gives "skin.fx"). Engine-allocated; null for null.
    static char* MakeName(const char* pcFileName);
    const char* GetName() const { return m_pcName; }
    // Stores MakeName of the text.
    void SetName(const char* pcFileName);

    uint32_t GetState() const { return m_uiState; }
    void SetState(uint32_t uiState) { m_uiState = uiState; }

    // False when the effect is the one held. Otherwise the old effect goes,
    // the new one is held (a reference added) and the file parsed; with a
    // device the handles are resolved.
    bool SetEffect(GpuEffectBase* pkEffect, GpuDevice* pkDevice);
    // Parameters, then techniques, then the parameters no technique uses
    // are dropped. Once per file.
    bool Parse();
    // Looks every parameter and technique up again after the effect was
    // (re)created; false without a device effect.
    bool ResolveHandles();
    // Drops the effect: technique handles cleared, their shaders told the
    // device is lost, created textures released.
    void ReleaseEffect();

    // Device loss (false) and reset (true) for a device effect.
    void OnDevice(bool bReset);

    // Where the source was loaded from and the macros it was compiled with
    // (not copied; the library's), so that a new device loads it the same way.
    void SetSource(const char* pcPath, const GpuEffectMacro* pkMacros);
    const char* GetSourcePath() const { return m_pcSourcePath; }
    const GpuEffectMacro* GetSourceMacros() const { return m_pkSourceMacros; }

    GpuEffectBase* GetEffect() const { return m_pkEffect; }
    bool HasDeviceEffect() const { return m_bHasDeviceEffect; }
    bool IsParsed() const { return m_bParsed; }

    // Technique sets by shader name, with the walk over the techniques.
    NiD3DXTechniqueSetMap& GetTechniqueSets() { return *m_pkTechniqueSets; }
    const NiD3DXTechniqueSetMap& GetTechniqueSets() const { return *m_pkTechniqueSets; }
    NiD3DXEffectTechnique* FirstTechnique();
    NiD3DXEffectTechnique* NextTechnique();

    ParameterList& GetParameters() { return m_kParameters; }
    const ParameterList& GetParameters() const { return m_kParameters; }
    // Each entry holds one reference.
    AttributeList& GetAttributes() { return m_kAttributes; }
    const AttributeList& GetAttributes() const { return m_kAttributes; }
    AttributeList::Node*& AttributePosition() { return m_pkAttributePosition; }
    // The next index of a texture with the map name "shader" and no index.
    uint32_t& ShaderMapCounter() { return m_uiShaderMapCounter; }

private:
    bool ParseParameters();
    bool ParseTechniques();
    void DropUnusedParameters();

    char* m_pcName = nullptr;
    char* m_pcSourcePath = nullptr;
    const GpuEffectMacro* m_pkSourceMacros = nullptr;
    uint32_t m_uiState = 0;
    NiD3DXTechniqueSetMap* m_pkTechniqueSets;
    ParameterList m_kParameters;
    AttributeList::Node* m_pkAttributePosition = nullptr;
    AttributeList m_kAttributes;
    GpuEffectBase* m_pkEffect = nullptr;
    uint32_t m_uiShaderMapCounter = 0;
    bool m_bHasDeviceEffect = false;
    bool m_bParsed = false;
};
