#pragma once
// Moving projectiles: shots that fly over several logic steps. The logic
// motion (deterministic floats) decides the hits; the visual motion (plain
// floats) moves the model every frame and may aim at the target's impact
// node. Each shot predicts when it hits its target, the terrain or leaves
// the map, and ends at the earliest of them.
//
// Kinds, registered by class name: "linear" (straight, leading the target),
// "spread" (a wave along the ground), "chase" (re-aims every step),
// "parabolic" (ballistic) and "splitparabolic" (splits at the top of its
// arc into secondaries). The map object of a shot carries a
// CMapProjectileController that steps it.
#include <vector>

#include "engine/scene/NiPoint3.h"

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Settings/Settings.h"
#include "Src/Game/Weapons/Projectile.h"

class BaseMap;
class CMapProjectileController;

// Steps the shots flying on the map as the map's tick does: every object
// carrying a CMapProjectileController, in the map's patch order, gets its
// phase-2 update at the time (an ended shot's object is destroyed), then
// its visual update. For runs that step their actors by hand.
void StepFlyingShots(BaseMap& kMap, TFixp xNow);
// Ends every shot in flight with its object (a run that made its objects
// by hand ends them before the map goes).
void EndFlyingShots(BaseMap& kMap);
// How many shots fly on the map now.
int CountFlyingShots(BaseMap& kMap);


class CMovingProjectile : public CProjectile
{
    QCLASS_DECLARE(CMovingProjectile)

public:
    void SetLaunchTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale) override;
    void SetVisualTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale) override;
    bool Launch(TFixp xTime) override;
    bool GetImpact(Actor& kTarget, Vec3& kDir, NiAVObject*& pNode) override;
    Vec3 GetDirection() override { return m_vVel; }
    void OnGroundHit() override;
    void OnExpire() override;

    // ------------------------------------------------- new, in slot order
    virtual Vec3 GetPos() { return m_ptPos; }
    virtual Point3 GetVisualPos() { return m_ptVisualPos; }
    virtual Point3 GetVisualVel() { return m_vVisualVel; }
    // "speed" of the parameters, 0 without them.
    virtual TFixp GetSpeed();
    virtual void SetPos(const Vec3& kPos) { m_ptPos = kPos; }
    virtual void SetVel(const Vec3& kVel) { m_vVel = kVel; }
    virtual void SetVisualPos(const Point3& kPos) { m_ptVisualPos = kPos; }
    virtual void SetVisualVel(const Point3& kVel) { m_vVisualVel = kVel; }
    virtual Vec3 PredictPos(TFixp xNow, TFixp xDt);
    virtual Point3 PredictVisualPos(TFixp xNow, TFixp xDt);
    virtual void Retarget() {}
    virtual TFixp CalcGroundHitTime();
    virtual TFixp CalcTargetHitTime();
    virtual TFixp CalcExpireTime();
    virtual void RecalcStopTime();
    // A controller result: 0 not yet, 1 moved, 5 ended.
    virtual int UpdateLogic(TFixp xNow);
    virtual void UpdateVisual(TFixp xTime);

    TFixp GetStartTime() const { return m_fStartTime; }
    TFixp GetPosTime() const { return m_fPosTime; }
    TFixp GetStopTime() const { return m_fStopTime; }
    TFixp GetTargetHitTime() const { return m_fTargetHitTime; }
    TFixp GetGroundHitTime() const { return m_fGroundHitTime; }
    TFixp GetExpireTime() const { return m_fExpireTime; }
    const Vec3& GetVel() const { return m_vVel; }
    const Vec3& GetImpactOffset() const { return m_vImpactOffset; }
    // How the last logic step ended: "target", "shield", "terrain",
    // "expired", or empty while it flies.
    const char* GetEnd() const { return m_pszEnd; }

protected:
    BaseMap* GetMap() const;
    // The map's size in world units, (0, 0) without a map.
    void GetMapSize(TFixp& xWidth, TFixp& xHeight) const;
    // Spawns the effect named by the key with its sub-object at the point.
    virtual CQObject* SpawnNamed(const char* pszKey, const Vec3& kAt);

    Vec3 m_ptPos{};
    Vec3 m_vVel{};
    Point3 m_ptVisualPos{};
    Point3 m_vVisualVel{};
    Vec3 m_vImpactOffset{};
    TFixp m_fStartTime = FixpFromBits(0xFF7FFFFFu);
    TFixp m_fPosTime = FixpFromBits(0xFF7FFFFFu);
    TFixp m_fVisualTime = FixpFromBits(0xFF7FFFFFu);
    TFixp m_fExpireTime = FixpFromBits(0x7F7FFFFFu);
    TFixp m_fTargetHitTime = FixpFromBits(0x7F7FFFFFu);
    TFixp m_fGroundHitTime = FixpFromBits(0x7F7FFFFFu);
    TFixp m_fStopTime = FixpFromBits(0x7F7FFFFFu);
    const char* m_pszEnd = "";
};

class CMapObjBasedProjectile : public CMovingProjectile
{
    QCLASS_DECLARE(CMapObjBasedProjectile)

public:
    ~CMapObjBasedProjectile() override;
    bool Launch(TFixp xTime) override;
    void SetPos(const Vec3& kPos) override;
    void SetVel(const Vec3& kVel) override;
    void SetVisualPos(const Point3& kPos) override;
    void SetVisualVel(const Point3& kVel) override;
    void UpdateVisual(TFixp xTime) override;
    bool CanLeaveDecal() override;
    CMapObject* GetMapObject() override;

    uint32_t GetDebugObject() const { return m_hDebug; }
    // Its controller's owner is ending: leave it to the map.
    void ForgetMapObject() { m_hObject = 0; }

protected:
    uint32_t m_hObject = 0;
    uint32_t m_hDebug = 0;
};

class CLinearProjectile : public CMapObjBasedProjectile
{
    QCLASS_DECLARE(CLinearProjectile)

public:
    bool Launch(TFixp xTime) override;
    TFixp CalcGroundHitTime() override;
    TFixp CalcExpireTime() override;

protected:
    // The velocity toward the target point led by the target's velocity
    // over the flight time; false for a speed <= 0. A target at the muzzle
    // gives a zero velocity and flight time 0.
    bool AimVelocity(Vec3& kVel, Vec3& kAim, TFixp& xFlight);

    TFixp m_fGroundCache = FixpFromBits(0xFF7FFFFFu);
    TFixp m_fExpireCache = FixpFromBits(0xFF7FFFFFu);
};

class CSpreadProjectile : public CLinearProjectile
{
    QCLASS_DECLARE(CSpreadProjectile)

public:
    bool Launch(TFixp xTime) override;
    void TargetHit() override {}
    TFixp CalcTargetHitTime() override { return FixpFromBits(0x7F7FFFFFu); }
    TFixp CalcExpireTime() override { return m_fSpreadExpire; }
    int UpdateLogic(TFixp xNow) override;

    const std::vector<uint32_t>& GetHitList() const { return m_vecHit; }

private:
    Vec3 m_kStart{};
    Vec3 m_kDir{};
    TFixp m_fSafeDistance{};
    TFixp m_fImpactRadius{};
    TFixp m_fSpreadExpire = FixpFromBits(0x7F7FFFFFu);
    std::vector<uint32_t> m_vecHit;
};

class CChaseProjectile : public CLinearProjectile
{
    QCLASS_DECLARE(CChaseProjectile)

public:
    void Retarget() override;
    TFixp CalcTargetHitTime() override;
    void UpdateVisual(TFixp xTime) override;
};

class CParabolicProjectile : public CMapObjBasedProjectile
{
    QCLASS_DECLARE(CParabolicProjectile)

public:
    bool SetTarget(const CTarget& kTarget) override;
    bool Launch(TFixp xTime) override;
    TFixp GetSpeed() override { return g_fixpOne; }
    Vec3 PredictPos(TFixp xNow, TFixp xDt) override;
    Point3 PredictVisualPos(TFixp xNow, TFixp xDt) override;
    void Retarget() override;
    TFixp CalcTargetHitTime() override;
    TFixp CalcGroundHitTime() override;
    TFixp CalcExpireTime() override { return FixpFromBits(0x7F7FFFFFu); }
    void UpdateVisual(TFixp xTime) override;

    const Vec3& GetStartVelocity() const { return m_kStartVel; }
    TFixp GetGravity() const { return m_fGravity; }

    // The launch velocity from S to T at the angle (degrees) under gravity
    // g, and the flight time; false when h tan(angle) - dz < 0 (no real
    // flight time).
    static bool BallisticVelocity(const Vec3& S, const Vec3& T, TFixp xAngle, TFixp g, Vec3& W, TFixp& xTau);

protected:
    TFixp m_fGravity = FixpFromInt(3920);
    TFixp m_fAngle = FixpFromInt(45);
    Vec3 m_kStart{};
    Vec3 m_kStartVel{};
    Point3 m_kVisualStart{};
    Point3 m_kVisualStartVel{};
    TFixp m_fHitCache = FixpFromBits(0xFF7FFFFFu);
    TFixp m_fGroundCache = FixpFromBits(0xFF7FFFFFu);
};

class CSplitParabolicProjectile : public CParabolicProjectile
{
    QCLASS_DECLARE(CSplitParabolicProjectile)

public:
    bool SetParams(CQVarObject* pParams) override;
    bool Launch(TFixp xTime) override;
    int UpdateLogic(TFixp xNow) override;
    virtual void Split();

    TFixp GetSplitTime() const { return m_fSplitTime; }
    int GetSplitCount() const { return m_iSplits; }

private:
    TFixp m_fSplitTime = FixpFromBits(0x7F7FFFFFu);
    CQSID m_kSplitEffect;
    CQVarObjectPtr m_spPrimary;
    CQVarObjectPtr m_spSecondary;
    TFixp m_fSecondaryRadius{};
    int m_iSecondaries = 0;
    int m_iSplits = 0;
};

// Steps its projectile: the logic in phase 2, the visual every frame. It
// owns the projectile and deletes it when the logic ends (result 5, which
// ends the map object too).
class CMapProjectileController : public CWorldObject::CController
{
    QCLASS_DECLARE(CMapProjectileController)

public:
    CMapProjectileController();
    ~CMapProjectileController() override;
    void Hold(CMovingProjectile* pProjectile) { m_pProjectile = pProjectile; }
    CMovingProjectile* GetProjectile() const { return m_pProjectile; }
    // The projectile forgets its map object first (it is ending anyway).
    void Drop();

    int UpdatePhase2(float fTime) override;
    void PostUpdate(float fTime) override;

private:
    CMovingProjectile* m_pProjectile = nullptr;
};
