#pragma once
// The modifier that runs a collider chain: each particle's path since the
// previous update is tested, the first hit changes the particle, and the
// hit's time becomes the particle's last update time, so that the position
// update moves it only for the time left.
#include "engine/scene/particle/NiPSysCollider.h"
#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysColliderManager : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysColliderManager();
    ~NiPSysColliderManager() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void Update(float fTime, NiPSysData* pkData) override;

    // Appends the collider to the end of the chain and makes this its
    // manager.
    void AddCollider(NiPSysCollider* pkCollider);
    NiPSysCollider* GetColliders() const { return m_spColliders; }

private:
    NiPSysColliderPtr m_spColliders;
};
