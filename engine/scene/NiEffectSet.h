#pragma once
// The effects that reach one geometry: lights and projected lights and
// shadows in ascending effect index, each at most once, and single
// environment-map and fog-map effects. Shared by the geometries it applies
// to; the effects themselves are not held.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"

class NiDynamicEffect;
class NiNode;
class NiTextureEffect;

class NiEffectSet : public NiRefObject
{
public:
    using EffectList = PtrList<NiDynamicEffect>;

    NiEffectSet() = default;
    ~NiEffectSet() override = default;

    // Null is ignored. A light goes into the light list; a texture effect by
    // its texture mode.
    void AddEffect(NiDynamicEffect* pkEffect);
    void RemoveEffect(NiDynamicEffect* pkEffect);
    // New lists of the same effects, the same single slots; no references.
    NiEffectSet* Copy() const;

    // The set in force below a node: the inherited set without the effects
    // for which the node is unaffected, with the node's own effects added.
    // Without copy-on-write an inherited set the node changes is changed in
    // place. The result may be new and unreferenced: hold it.
    static NiEffectSet* Merge(const NiNode* pkNode, NiEffectSet* pkInherited, bool bCopyOnWrite);

    const EffectList& GetLights() const { return m_kLights; }
    const EffectList& GetProjectedLights() const { return m_kProjLights; }
    const EffectList& GetProjectedShadows() const { return m_kProjShadows; }
    NiTextureEffect* GetEnvironmentMap() const { return m_pkEnvMap; }
    NiTextureEffect* GetFogMap() const { return m_pkFogMap; }
    bool HasTextureEffects() const { return m_bHasTextureEffects; }
    // Only the lights: no projections, environment or fog map.
    bool HasOnlyLights() const;

private:
    static void Insert(EffectList& kList, NiDynamicEffect* pkEffect);
    static bool Erase(EffectList& kList, const NiDynamicEffect* pkEffect);
    static void CopyList(const EffectList& kSource, EffectList& kDest);
    bool PlaceOf(const NiDynamicEffect* pkEffect, EffectList*& pkList, NiTextureEffect**& ppkSlot);

    bool m_bHasTextureEffects = false;
    EffectList m_kLights;
    EffectList m_kProjLights;
    EffectList m_kProjShadows;
    NiTextureEffect* m_pkEnvMap = nullptr;
    NiTextureEffect* m_pkFogMap = nullptr;
};

using NiEffectSetPtr = RefPtr<NiEffectSet>;
