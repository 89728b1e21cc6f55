#pragma once
// The controller on an actor's root that owns the actor's sequences: it keeps
// them in an array (a removed one leaves its slot empty, so indices stay) and
// by name, binds each to the actor's scene and advances all of them every
// update. The blending itself happens in the blend interpolators they feed.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiTimeController.h"

class NiAVObject;
class NiControllerSequence;
class NiDefaultAVObjectPalette;

class NiControllerManager : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    NiControllerManager();
    // Targets the object and makes a palette of its scene.
    explicit NiControllerManager(NiAVObject* pkTarget);
    ~NiControllerManager() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void ProcessClone(NiCloneContext& context) override;
    void PostLinkFromStream(NiSceneStream& stream) override;

    void Start(float) override {}
    void Stop() override {}
    void Update(float fTime) override;
    // The target is given at construction only.
    void SetTarget(NiObjectNET*) override {}
    bool AffectsTransform() const override { return false; }
    bool AffectsGeometryData() const override { return false; }
    void PrepareForRender() override {}
    bool IsSavedToStream() const override { return true; }
    bool AcceptsTarget(NiObjectNET* pTarget) const override;

    // The index-th sequence of a loaded animation file, bound and owned;
    // null when there is none, it has an owner, or it cannot be bound.
    NiControllerSequence* AddSequenceFromStream(NiSceneStream& stream, uint32_t uiIndex);
    // The same for a sequence in hand.
    bool AddSequence(NiControllerSequence* pkSequence);
    // The removed sequence (unbound, without owner), or null when it is not
    // one of this manager's.
    RefPtr<NiControllerSequence> RemoveSequence(NiControllerSequence* pkSequence);

    NiControllerSequence* GetSequenceByName(const char* pcName) const;
    NiControllerSequence* GetSequenceAt(uint32_t uiIndex) const { return m_kOwnedSequences.GetAt(uiIndex); }
    uint32_t GetSequenceArraySize() const { return m_kOwnedSequences.GetSize(); }
    NiDefaultAVObjectPalette* GetObjectPalette() const { return m_spNamedObjects; }
    bool GetCumulativeAnimations() const { return m_bAccumulateRootMotion; }
    void SetCumulativeAnimations(bool bCumulative) { m_bAccumulateRootMotion = bCumulative; }
    NiAVObject* GetTargetObject() const;

    // Objects carried along (not held) and remapped when the manager is cloned.
    void AddExtraObject(NiObject* pkObject) { m_kExtraObjects.Add(pkObject); }
    uint32_t GetExtraObjectCount() const { return m_kExtraObjects.GetSize(); }
    NiObject* GetExtraObjectAt(uint32_t uiIndex) const { return m_kExtraObjects.GetAt(uiIndex); }

private:
    // Owner, default accumulation root name, first empty slot and name map;
    // no binding.
    void Adopt(NiControllerSequence* pkSequence);

    RefArray<NiControllerSequence> m_kOwnedSequences;
    StringMap<uint32_t> m_kSequenceIndexByName{37, true};
    bool m_bAccumulateRootMotion = false;
    PtrArray<NiObject> m_kExtraObjects;
    RefPtr<NiDefaultAVObjectPalette> m_spNamedObjects;
};

using NiControllerManagerPtr = RefPtr<NiControllerManager>;
