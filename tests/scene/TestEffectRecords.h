#pragma once
// Scene records of the dynamic effects written field by field at any
// version, and a leaf that keeps the effect set the effect pass hands it.
#include <cstdint>
#include <vector>

#include "engine/scene/NiEffectSet.h"
#include "tests/scene/TestAVObjects.h"

class TestEffectLeaf : public NiAVObject
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestEffectLeaf* pkClone = new TestEffectLeaf;
        CopyMembers(pkClone, context);
        return pkClone;
    }
    void UpdateEffectsDownward(NiEffectSet* pkSet) override { m_spSet = pkSet; }

    NiEffectSetPtr m_spSet;
};

inline constinit const NiTypeRecord TestEffectLeaf::ms_Type = {"TestEffectLeaf", &NiAVObject::ms_Type};

// The dynamic-effect part: switch, old values, unaffected-node links.
inline void WriteEffectPart(NiSceneWriter& w, const AVPart& kAV, bool bOn = true,
                            const std::vector<int32_t>& kUnaffected = {},
                            const std::vector<uint32_t>& kOldValues = {})
{
    const uint32_t v = w.GetVersion();
    WriteAVPart(w, kAV);
    if (v > NiStreamVersion(10, 1, 0, 101))
        w.U8(bOn ? 1 : 0);
    if (v < NiStreamVersion(4, 1, 0, 0))
    {
        w.U32(static_cast<uint32_t>(kOldValues.size()));
        for (uint32_t uiValue : kOldValues)
            w.U32(uiValue);
    }
    if (v >= NiStreamVersion(10, 0, 1, 14))
    {
        w.U32(static_cast<uint32_t>(kUnaffected.size()));
        for (int32_t iLink : kUnaffected)
            w.U32(static_cast<uint32_t>(iLink));
    }
}

// Dimmer and the ambient, diffuse and specular colours.
inline void WriteLightPart(NiSceneWriter& w, float fDimmer, const float (&afColors)[9])
{
    w.F32(fDimmer);
    for (float f : afColors)
        w.F32(f);
}

// A node part with children and effect links in file order.
inline void WriteNodeWithEffects(NiSceneWriter& w, const AVPart& kAV, const std::vector<int32_t>& kChildren,
                                 const std::vector<int32_t>& kEffects)
{
    WriteAVPart(w, kAV);
    w.U32(static_cast<uint32_t>(kChildren.size()));
    for (int32_t iLink : kChildren)
        w.U32(static_cast<uint32_t>(iLink));
    w.U32(static_cast<uint32_t>(kEffects.size()));
    for (int32_t iLink : kEffects)
        w.U32(static_cast<uint32_t>(iLink));
}
