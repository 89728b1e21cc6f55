#pragma once
// An obstacle of a collider chain: the chain gives the earliest hit along a
// particle's straight path, and the hit collider bounces, slides, kills or
// spawns from the particle at the collision point.
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "engine/scene/NiPoint3.h"

class NiParticleSystem;
class NiPSysColliderManager;
class NiPSysData;
class NiPSysSpawnModifier;

class NiPSysCollider : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiPSysCollider();
    ~NiPSysCollider() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    void PostLinkFromStream(NiSceneStream& stream) override;

    // The collider of the chain from here hit first within [t0, end], or
    // null; end becomes the hit's time.
    virtual NiPSysCollider* TestCollision(float fStartTime, float& fEndTime, NiPSysData* pkData,
                                          uint16_t usIndex) = 0;
    // Changes the velocity (in the classes), then moves the particle to the
    // collision point, spawns from it and removes it as the flags ask.
    virtual void ResolveCollision(float fTime, NiPSysData* pkData, uint16_t usIndex);
    // Recomputes the collider's values for the current transforms, then the
    // next collider's.
    virtual void UpdateTransforms() = 0;

    float GetBounce() const { return m_fBounce; }
    void SetBounce(float f) { m_fBounce = f; }
    bool GetSpawnOnCollide() const { return m_bSpawnOnCollide; }
    void SetSpawnOnCollide(bool b) { m_bSpawnOnCollide = b; }
    bool GetDieOnCollide() const { return m_bDieOnCollide; }
    void SetDieOnCollide(bool b) { m_bDieOnCollide = b; }
    NiPSysSpawnModifier* GetSpawnModifier() const { return m_pkSpawnModifier; }
    void SetSpawnModifier(NiPSysSpawnModifier* pkSpawner) { m_pkSpawnModifier = pkSpawner; }
    NiPSysColliderManager* GetManager() const { return m_pkManager; }
    void SetManager(NiPSysColliderManager* pkManager) { m_pkManager = pkManager; }
    NiPSysCollider* GetNext() const { return m_spNext; }
    void SetNext(NiPSysCollider* pkNext);
    const Point3& GetCollisionPoint() const { return m_kCollisionPoint; }
    float GetCollisionTime() const { return m_fCollisionTime; }

protected:
    void CopyMembers(NiPSysCollider* pkDest, NiCloneContext& context);
    // The chain rule: a hit of a later collider is earlier than this one's.
    NiPSysCollider* ChainHit(bool bHit, float fStartTime, float& fEndTime, NiPSysData* pkData, uint16_t usIndex);
    void UpdateNextTransforms();
    // The system the manager runs in, or null.
    NiParticleSystem* GetSystem() const;

    float m_fBounce = 1.0f;
    bool m_bSpawnOnCollide = false;
    bool m_bDieOnCollide = false;
    NiPSysSpawnModifier* m_pkSpawnModifier = nullptr;   // not held
    Point3 m_kCollisionPoint = Point3(0.0f, 0.0f, 0.0f);
    float m_fCollisionTime = 0.0f;
    NiPSysColliderManager* m_pkManager = nullptr;       // not held
    RefPtr<NiPSysCollider> m_spNext;
};

using NiPSysColliderPtr = RefPtr<NiPSysCollider>;
