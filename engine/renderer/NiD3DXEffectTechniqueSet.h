#pragma once
// The techniques of an effect file that implement one shader name, indexed
// by implementation number; the file's map of them by name with its
// technique and shader-description iteration; and the filing of a parsed
// technique into that map.
#include <cstdint>

#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"
#include "library/foundation/CQSID.h"

class ShaderAttributeInfo;
class ShaderInfo;

class NiD3DXEffectTechniqueSet : public NiRefObject
{
public:
    // Implementation numbers come from the effect's annotations; a number
    // at or above this would size the array from outside input.
    static constexpr uint32_t MAX_IMPLEMENTATIONS = 256;

    explicit NiD3DXEffectTechniqueSet(const char* pcName);
    ~NiD3DXEffectTechniqueSet() override;

    const CQSID& GetName() const { return m_kName; }
    // At its implementation number; an earlier technique there goes. False
    // (not filed) for a number of MAX_IMPLEMENTATIONS or more.
    bool InsertTechnique(NiD3DXEffectTechnique* pkTechnique);
    // Slots may be empty; null beyond the size.
    NiD3DXEffectTechnique* GetTechnique(uint32_t uiIndex) const { return m_kTechniques.GetAt(uiIndex); }
    uint32_t GetSize() const { return m_kTechniques.GetSize(); }

    // The first technique in index order that yields a shader, answered as
    // implementation 0 from then on.
    NiD3DXEffectShader* ChooseShader(NiDX9Renderer* pkRenderer);
    NiD3DXEffectTechnique* GetChosenTechnique() const { return m_pkChosen; }

    // Built on the first request from the techniques and the file's
    // attributes, then kept.
    ShaderInfo* GetShaderDesc(const PtrList<ShaderAttributeInfo>& kAttributes);

private:
    CQSID m_kName;
    RefArray<NiD3DXEffectTechnique> m_kTechniques;
    NiD3DXEffectTechnique* m_pkChosen = nullptr;   // not held
    ShaderInfo* m_pkShaderDesc = nullptr;          // held
};

using NiD3DXEffectTechniqueSetPtr = RefPtr<NiD3DXEffectTechniqueSet>;

// An effect file's sets by name (37 buckets, key copies, one reference per
// set), with the iteration the file offers.
class NiD3DXTechniqueSetMap
{
public:
    NiD3DXTechniqueSetMap();
    ~NiD3DXTechniqueSetMap();
    NiD3DXTechniqueSetMap(const NiD3DXTechniqueSetMap&) = delete;
    NiD3DXTechniqueSetMap& operator=(const NiD3DXTechniqueSetMap&) = delete;

    NiD3DXEffectTechniqueSet* Find(const char* pcName) const;
    // The set of the name, made when missing.
    NiD3DXEffectTechniqueSet* FindOrCreate(const char* pcName);
    uint32_t GetCount() const { return m_kSets.GetCount(); }
    // Releases every set.
    void RemoveAll();

    // Every technique: sets in map order, within a set by index, empty
    // slots skipped; null at the end.
    NiD3DXEffectTechnique* FirstTechnique();
    NiD3DXEffectTechnique* NextTechnique();
    // The shader description of every set in map order; null at the end.
    ShaderInfo* GetFirstShaderDesc(const PtrList<ShaderAttributeInfo>& kAttributes);
    ShaderInfo* GetNextShaderDesc(const PtrList<ShaderAttributeInfo>& kAttributes);
    // The set's technique at that index, or null.
    NiD3DXEffectTechnique* GetTechnique(const char* pcShaderName, uint32_t uiImplementation) const;

    // Calls pfnVisit for every technique, without touching the iteration.
    template <class Visit>
    void ForEachTechnique(Visit pfnVisit) const
    {
        for (Node* p = m_kSets.GetFirst(); p; p = m_kSets.GetNext(p))
        {
            for (uint32_t i = 0; i < p->m_Value->GetSize(); i++)
            {
                if (NiD3DXEffectTechnique* pkTechnique = p->m_Value->GetTechnique(i))
                    pfnVisit(pkTechnique);
            }
        }
    }

private:
    using Map = StringMap<NiD3DXEffectTechniqueSet*>;
    using Node = Map::Node;
    NiD3DXEffectTechnique* TechniqueFrom(uint32_t uiIndex);

    Map m_kSets;
    Node* m_pkTechniqueNode = nullptr;
    NiD3DXEffectTechniqueSetPtr m_spTechniqueSet;
    uint32_t m_uiTechniqueIndex = 0;
    Node* m_pkDescNode = nullptr;
};

// True when the technique reads the parameter; true for an effect without a
// device (a compiler cannot tell).
bool IsParameterUsedByName(GpuEffectBase* pkEffect, const char* pcParameter, const char* pcTechnique);

// Marks the parameters the technique uses and links them to it, then files
// the technique in the set of its shader name (its own name without one).
void AddTechnique(NiD3DXTechniqueSetMap& kSets, PtrList<NiD3DXEffectParameter>& kParameters,
                  GpuEffectBase* pkEffect, NiD3DXEffectTechnique* pkTechnique);
