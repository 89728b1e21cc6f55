#pragma once
// CTrailObject: a node object whose model carries particle systems (the
// trail of a flying boom part, say). It follows its target object while that
// lives; once the target is gone it stops its emitters and ends itself when
// their last particle has died.
//
// Presentation: a local object outside the checksums.
#include <cstdint>
#include <vector>

#include "Src/Common/World/NodeObject.h"
#include "Src/Game/Weapons/PartTrails.h"
#include "engine/scene/NiRefPtr.h"

class NiParticleSystem;

class CTrailObject : public CNodeObject
{
    QCLASS_DECLARE(CTrailObject)

public:
    enum EState : int { STATE_RUNNING = 0, STATE_FINISHING = 1 };

    ~CTrailObject() override;

    // Follows the target while it lives, then finishes; a finishing object
    // ends once no watched system has a live particle.
    void PostUpdate(float fTime) override;
    using CNodeObject::PostUpdate;
    // Watches the node's world-space particle systems and puts the model
    // under a depth test without depth writes; the node is not adopted (it
    // is the model's already). False for a null node.
    bool AttachNode(NiAVObject* pNode) override;

    virtual void SetTarget(CMapObject* pTarget);
    // Stops the emitters of every watched system.
    virtual void Finish();
    // Watches every world-space particle system below the node (the model
    // root for null).
    virtual void CollectParticleSystems(NiAVObject* pNode);

    EState GetState() const { return m_eState; }
    uint32_t GetTarget() const { return m_hTarget; }
    size_t GetWatchedCount() const { return m_vecSystems.size(); }

private:
    bool HasLiveParticles() const;

    EState m_eState = STATE_RUNNING;
    std::vector<RefPtr<NiParticleSystem>> m_vecSystems;
    uint32_t m_hTarget = 0;
};
