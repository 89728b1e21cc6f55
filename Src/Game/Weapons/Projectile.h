#pragma once
// CProjectile: one shot from a source to a target, made by Create from a
// parameter block (a weapon's, an ability's or a script's), the kind chosen
// by class name ("projectile", else "type"; none gives "instant"). Every
// kind ends in TargetHit, which applies the damage record, spawns the hit
// effect, starts the reaction, plays the impact and leaves a ground decal.
//
// "instant" hits at its launch and is deleted right after it; "beam" keeps
// beam objects (CP2PGameObject) between source and target for its duration.
//
// What is only shown goes through small sinks: IShotVisuals (tracers,
// instant-shot segments, muzzle flashes; the batched shot effects when the
// game database has made its instance manager) and IDecalSink (ground
// decals, recorded by default). A hit
// effect that is a gameplay effect is handed to the installed
// IHitEffectCollector, which callers set only through its scope guard.
#include <cstdint>
#include <string>
#include <vector>

#include "Src/Game/Actors/Target.h"
#include "Src/Game/Weapons/IShotVisuals.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/FixpVector.h"

class Actor;
class CGLNode;
class NiAVObject;
class CMapObject;
class CWorldObject;
class TDamageInfo;
class CP2PGameObject;
class NiAVObject;

// Keeps every call as a line: "trace kind", "instant kind", "muzzle kind",
// "remove kind".
class CRecordingShotVisuals : public IShotVisuals
{
public:
    void QueueTrace(const CQSID& sidDesc, const Vec3& kStart, const Vec3& kEnd, TFixp xDuration,
                    const void* pOwner) override;
    void AddMuzzleFlash(const CQSID& sidDesc, NiAVObject* pkNode, TFixp xDuration, const void* pOwner) override;
    void AddInstantShot(const CQSID& sidDesc, const void* pOwner, const Vec3& kStart, const Vec3& kEnd) override;
    void RemoveInstance(const CQSID& sidDesc, const void* pOwner) override;

    std::vector<std::string> m_Lines;
};

class IDecalSink
{
public:
    virtual ~IDecalSink() = default;
    // A decal definition (or, with bSettings, decal settings) at the point.
    virtual void AddDecal(const CQSID& sidDecal, const Vec3& kPoint, float fRotation, bool bSettings) = 0;

    static IDecalSink& Get();
    static void SetCurrent(IDecalSink* pSink);
};

class CRecordingDecals : public IDecalSink
{
public:
    void AddDecal(const CQSID& sidDecal, const Vec3& kPoint, float fRotation, bool bSettings) override;

    struct TDecal
    {
        CQSID m_sidDecal;
        Vec3 m_kPoint;
        float m_fRotation;
        bool m_bSettings;
    };
    std::vector<TDecal> m_Decals;
};

// Who collects the gameplay effects a hit spawns on its target.
class IHitEffectCollector
{
public:
    virtual ~IHitEffectCollector() = default;
    virtual void Add(uint32_t hTarget, CQObject* pEffect) = 0;
};

class CProjectile : public CQObject
{
    QCLASS_DECLARE(CProjectile)

public:
    enum : uint32_t
    {
        FLAG_TARGET = 0x1,
        FLAG_DAMAGE = 0x2,
        FLAG_PARAMS = 0x4,
        FLAG_HIT_EFFECT = 0x8,
        FLAG_REACT = 0x10,
        FLAG_SOURCE = 0x20,
        FLAG_LAUNCH = 0x40,
        FLAG_VISUAL = 0x80,
    };

    CProjectile() = default;
    ~CProjectile() override;
    CProjectile(const CProjectile&) = delete;
    CProjectile& operator=(const CProjectile&) = delete;

    // The projectile or null; with bLaunch it is launched at the map's time
    // (an instant kind hits and returns null: there is nothing left).
    static CProjectile* Create(CQVarObject* pParams, CWorldObject* pSource, const CTarget& kTarget, bool bLaunch);

    virtual bool SetTarget(const CTarget& kTarget);
    virtual bool SetDamage(TDamageInfo* pDamage);
    virtual bool SetParams(CQVarObject* pParams);
    virtual bool SetHitEffect(const CQSID& sidEffect, CQVarObject* pParams);
    virtual bool SetReact(const CQSID& sidReact, CQVarObject* pParams);
    virtual bool SetSource(CWorldObject* pSource);
    virtual void SetLaunchTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale);
    virtual void SetVisualTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale);
    // False when the projectile must be deleted.
    virtual bool Launch(TFixp xTime);
    virtual void HitAt(const Vec3& kPoint, CWorldObject* pBlocker);
    virtual CMapObject* GetMapObject() { return nullptr; }
    virtual Vec3 GetDirection() { return Vec3{}; }
    virtual bool CanLeaveDecal() { return true; }
    virtual void TargetHit();
    virtual void OnGroundHit() {}
    virtual void OnExpire() {}
    virtual bool GetImpact(Actor&, Vec3&, NiAVObject*&) { return false; }

    void SetOriginFromNode(CGLNode* pNode);
    // False when a shield of the target stopped the segment.
    bool PassShields(CWorldObject* pTarget, const Vec3& kFrom, const Vec3& kTo);

    const CTarget& GetTarget() const { return m_kTarget; }
    TDamageInfo* GetDamage() const { return m_spDamage; }
    CQVarObject* GetParams() const { return m_spParams.Get(); }
    uint32_t GetSourceHandle() const { return m_hSource; }
    uint32_t GetFlags() const { return m_uiFlags; }
    const CQSID& GetHitEffect() const { return m_kHitEffect; }
    const CQSID& GetReact() const { return m_kReact; }

    // The collector of the hit effects, set only by CollectorScope.
    static IHitEffectCollector* GetEffectCollector() { return s_pEffectCollector; }
    class CollectorScope
    {
    public:
        explicit CollectorScope(IHitEffectCollector* pCollector);
        ~CollectorScope();
        CollectorScope(const CollectorScope&) = delete;
        CollectorScope& operator=(const CollectorScope&) = delete;

    private:
        IHitEffectCollector* m_pPrevious;
    };

protected:
    CWorldObject* GetSourceObject() const;

    uint32_t m_hSource = 0;
    CTarget m_kTarget;
    CQVarObjectPtr m_spParams;
    CQSID m_kHitEffect;
    CQVarObjectPtr m_spHitEffectParams;
    CQSID m_kReact;
    CQVarObjectPtr m_spReactParams;
    uint32_t m_uiFlags = 0;
    TDamageInfo* m_spDamage = nullptr;   // one reference

private:
    static IHitEffectCollector* s_pEffectCollector;
};

class CInstantProjectile : public CProjectile
{
    QCLASS_DECLARE(CInstantProjectile)

public:
    void SetLaunchTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale) override;
    void SetVisualTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale) override;
    // Hits (unless a shield stops it) and returns false.
    bool Launch(TFixp xTime) override;
    void HitAt(const Vec3& kPoint, CWorldObject* pBlocker) override;
    Vec3 GetDirection() override { return Vec3Sub(m_kTarget.m_kPoint, m_kOrigin); }

    const Vec3& GetMuzzle() const { return m_kMuzzle; }
    const Vec3& GetHitPoint() const { return m_kHitPoint; }
    const Vec3& GetOrigin() const { return m_kOrigin; }

private:
    Vec3 m_kMuzzle{};
    Vec3 m_kHitPoint{};
    Vec3 m_kOrigin{};
};

class CBeamProjectile : public CProjectile
{
    QCLASS_DECLARE(CBeamProjectile)

public:
    ~CBeamProjectile() override;
    bool Launch(TFixp xTime) override;
    // 1 while the end time is later than the time, else 4.
    virtual int Update(TFixp xTime);

    TFixp GetStartTime() const { return m_fStartTime; }
    TFixp GetEndTime() const { return m_fEndTime; }
    uint32_t GetBeamObject() const { return m_hBeam; }

private:
    TFixp m_fStartTime{};
    TFixp m_fEndTime{};
    uint32_t m_hBeam = 0;
};
