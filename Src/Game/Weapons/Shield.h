#pragma once
// CShieldController: a shield between the damage that reaches its owner and
// the owner's health. For every damage record it decides whether it takes
// part (CanAbsorb) and registers its absorption parameters ("effects") on
// it (AbsorbDamage), may destroy the projectile outright, intercepts flying
// projectiles on a sphere around the owner (InterceptSegment), wears and
// regrows an optional hull, and shows itself with four sphere effects
// (on-hit, appear, idle, disappear), each a short-lived clone of
// "data/models/effects/shield/shield_sphere.nif" under the owner's node.
//
// Idle timing and the idle effect's length draw from the map's run-time
// generator (presentation only); absorption draws from the map's logged
// generator.
//
// CLZShield lets weapons of its own "lzweapon" kind pass; CLZShieldAura
// hands CLZShield controllers of the current kind to objects in range.
#include <cstdint>
#include <string>
#include <vector>

#include "Src/Common/Controllers/AuraController.h"
#include "Src/Common/Controllers/WorldObjectController.h"
#include "engine/scene/NiAVObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/FixpVector.h"

class Actor;
class CProjectile;
class TDamageInfo;
class NiNode;
class NiTexture;

class CShieldController : public CWorldObject::CController
{
    QCLASS_DECLARE(CShieldController)

public:
    enum EEffect : int
    {
        EFFECT_ON_HIT = 0,
        EFFECT_APPEAR = 1,
        EFFECT_IDLE = 2,
        EFFECT_DISAPPEAR = 3,
        EFFECT_KINDS = 4,
    };

    CShieldController();
    ~CShieldController() override;

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    void SetActive(bool bOn) override;
    int UpdatePhase2(float fTime) override;

    // ------------------------------------------------- new, in slot order
    // True when the projectile flies on, false when the shield stopped it.
    virtual bool InterceptSegment(CProjectile* pProjectile, const Vec3& kFrom, const Vec3& kTo);
    virtual bool PlayOnHit(const Vec3& kPoint);
    virtual bool PlayAppear();
    virtual bool PlayIdle();
    virtual bool PlayDisappear();
    virtual void OnHitEffectRemoved();
    virtual int GetMaxEffects();
    virtual void EnsureRadius();
    virtual void PurgeObjectIds();
    virtual void ScheduleIdle(TFixp xTime);
    virtual void PlayVarSound(const char* pszVar);
    virtual void DiscardEffects();
    virtual bool CanAbsorb(TDamageInfo* pDamage);
    virtual bool AbsorbDamage(TDamageInfo* pDamage);

    // The centre and radius of the sphere now.
    void GetSphere(Vec3& kCentre, TFixp& xRadius);
    // Steps the effects' lifetimes to the time, removing expired ones.
    void ExpireEffects(TFixp xTime);

    TFixp GetHull() const { return m_fHull; }
    TFixp GetHullMax() const { return m_fHullMax; }
    void SetHull(TFixp x) { m_fHull = x; }
    bool IsDepleted() const { return m_bDepleted; }
    TFixp GetRadiusFactor() const { return m_fRadiusFactor; }
    TFixp GetNextIdleTime() const { return m_fNextIdleTime; }
    int GetLiveHitEffects() const { return m_iLiveHitEffects; }
    const std::vector<CQSID>& GetDamageKinds() const { return m_vecDamageKinds; }
    std::vector<uint32_t>& GetObjectIds() { return m_vecObjectIds; }
    // How many effects of each kind were shown, the sounds played (last 32),
    // and the effect nodes now in the scene.
    int GetPlayed(EEffect eKind) const { return m_aiPlayed[eKind]; }
    const std::vector<std::string>& GetSounds() const { return m_vecSounds; }
    struct TEffect
    {
        RefPtr<NiAVObject> m_spNode;
        TFixp m_fExpire;
        EEffect m_eKind;
    };
    const std::vector<TEffect>& GetEffects() const { return m_vecEffects; }
    NiTexture* GetTexture() const { return m_spTexture; }

    // Whether the owner counts as drawn; tests and the offscreen run decide
    // (the owner's membership in the map's visual list by default).
    static void SetDrawnOverride(int iDrawn) { s_iDrawnOverride = iDrawn; }

    // The sphere model's file.
    static const char* SphereModel() { return "data/models/effects/shield/shield_sphere.nif"; }

protected:
    // The shield's own block: its keys are never the owner's (an actor's
    // "hull" or "radius" is not the shield's).
    CQVarObject& Own();
    bool OwnerDrawn();
    Actor* OwnerActor() const;
    TFixp MapTime() const;
    // Builds one sphere effect; false when it cannot be made.
    bool MakeEffect(EEffect eKind, const Vec3* pHit, TFixp xLife);
    TFixp TickStep() const;

    TFixp m_fRadiusFactor{};
    TFixp m_fHitExpire = FixpFromInt(1);
    TFixp m_fNextIdleTime{};
    TFixp m_fIdleReappear = FixpFromInt(20);
    int32_t m_iLiveHitEffects = 0;
    int32_t m_iMaxEffects = 100;
    int32_t m_iUpdateCounter = 0;
    TFixp m_fDrainOnHit{};
    TFixp m_fActivateProbability = FixpFromInt(100);
    std::vector<CQSID> m_vecDamageKinds;
    std::vector<uint32_t> m_vecObjectIds;
    bool m_bActive = true;
    TFixp m_fHull{};
    TFixp m_fHullMax{};
    TFixp m_fRegenPerMinute{};
    TFixp m_fRegenBoostPercent = FixpFromInt(100);
    TFixp m_fRegenTick = FixpFromInt(2);
    TFixp m_fReactivateThreshold = FixpFromInt(30);
    TFixp m_fNextRegenTime = FixpFromBits(0xFF7FFFFFu);
    TFixp m_fLastHitTime = FixpFromBits(0xFF7FFFFFu);
    TFixp m_fRegenBoostTimeout = FixpFromInt(20);
    bool m_bDepleted = false;
    bool m_bNoDisappearEffect = false;
    bool m_bDiscardIdleOnDeactivate = false;
    std::string m_strFullAbsorbProgram;
    std::string m_strTexture;
    RefPtr<NiTexture> m_spTexture;   // null: the effects keep their own
    // White, for spheres that have no texture of their own either.
    RefPtr<NiTexture> m_spPlainTexture;

    int m_aiPlayed[EFFECT_KINDS] = {};
    std::vector<std::string> m_vecSounds;
    std::vector<TEffect> m_vecEffects;

    static int s_iDrawnOverride;
};

class CLZShield : public CShieldController
{
    QCLASS_DECLARE(CLZShield)

public:
    bool CanAbsorb(TDamageInfo* pDamage) override;
};

// Hands a CLZShield of the current kind to every object in range, from the
// database entry "RizUzoviv": its "lzshield_aura" block holds the aura's
// parameters, its block named after a kind that kind's shield parameters.
class CLZShieldAura : public CAuraController
{
    QCLASS_DECLARE(CLZShieldAura)

public:
    CLZShieldAura();
    // False without the entry or its "lzshield_aura" block.
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void OnTargetEnter(CMapObject& kObject, const CQSID& sidName) override;
    void OnTargetLeave(CMapObject& kObject, const CQSID& sidName) override;

    // A kind without a block of the entry becomes 0 (no shields handed out).
    // Every object in range is entered anew at the next refresh.
    void SetKind(const CQSID& sidKind);
    const CQSID& GetKind() const { return m_sidKind; }
    CQVarObject* GetShieldParams() const { return m_spShieldParams.Get(); }

    static CQSID AuraId() { return CQSID("lzshield_aura", true); }

private:
    CQSID m_sidKind;
    CQVarObjectPtr m_spEntry;
    CQVarObjectPtr m_spShieldParams;
};

// The object's CLZShieldAura switched to the kind (made when the kind is not
// 0); false when the object has none and none can be made.
bool SetLZShieldAura(CWorldObject* pObject, const CQSID& sidKind);

// Every shield controller of the object in list order; a shield that is not
// active is skipped by the callers.
std::vector<CShieldController*> ShieldsOf(CWorldObject& kObject);
