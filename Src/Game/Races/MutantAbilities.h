#pragma once
// The objects the mutants' area abilities place on the map, driven by their
// unit programs: the rain of fire (a volley of falling bodies around a
// point), the thunder (lightning strikes and damage pulses for a while), the
// dark wind (an environment change for its life) and the fog revealer (the
// fog lifted around it for a time). The field is a plain game object.
#include <cstdint>
#include <vector>

#include "Src/Common/World/GameObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/SpecialStateHosts.h"

class Thunder;

// What the abilities make in the world around them: effects, lightning
// projectiles, the thunder model's emitter points, the fog lifted and the
// environment changers. The default one makes the real things.
class IMutantAbilityHooks
{
public:
    virtual ~IMutantAbilityHooks() = default;
    // The effect of the template with the variables, owned by the object and
    // aimed at the point.
    virtual void CreateEffect(Actor& kOwner, const CQSID& sidEffect, CQVarObject* pVars, const Vec3& kAt);
    // One lightning from the source at the target record; false when no
    // projectile could be made.
    virtual bool Strike(Thunder& kThunder, const Vec3& kFrom, uint32_t hTarget, const Vec3& kAim);
    // The world positions of the logic nodes of the model's node set of that
    // id (the thunder's position for a node without one); none: the
    // thunder's own position is the only emitter.
    virtual void GetEmitters(Thunder& kThunder, const CQSID& sidSet, std::vector<Vec3>& out);
    virtual void RevealFog(Actor& kRevealer, TFixp xTime, int iCells);
    // The "HiddenEnvChanger" at the object reading the settings; its handle,
    // 0 when none was made.
    virtual uint32_t CreateEnvChanger(Actor& kOwner, CQVarObject& kSettings, bool bFollow);
    // The changer starts to fade out.
    virtual void FadeEnvChanger(uint32_t hChanger);

    static IMutantAbilityHooks& Get();
    // Null: the default.
    static void SetCurrent(IMutantAbilityHooks* pHooks);
};

// A random int in {a, b}: a + (next mod (b - a + 1)); a without a draw when
// the pair holds one value or is inverted.
int MutantRandomInt(BaseMap* pMap, int a, int b, int iLine);

class RainOfFire : public Actor, public IRainOfFire
{
    QCLASS_DECLARE(RainOfFire)

public:
    bool Start() override;
    bool GetParams(TRainOfFireParams& kOut) override;
    uint32_t GetOwnerHandle() override { return m_hCreator; }

    void SetCreator(uint32_t hCreator) { m_hCreator = hCreator; }

private:
    uint32_t m_hCreator = 0;
    TRainOfFireParams m_kParams;
    bool m_bHasParams = false;
};

struct TThunderParams
{
    TFixp m_fRadius{};
    TFixp m_fLightningRadius{};
    TFixp m_afLiveTime[2] = {};
    TFixp m_afDamageInterval[2] = {};
    TFixp m_afLightningsInterval[2] = {};
    int m_aiLightnings[2] = {};
    CQSID m_sidEmitters;
};

class Thunder : public Actor
{
    QCLASS_DECLARE(Thunder)

public:
    bool Start() override;
    // The movement controller never turns it.
    bool OverridesOrientation(const TMoveArgs&) override { return true; }
    virtual const TThunderParams& GetParams() const { return m_kParams; }

    // One damage effect at the thunder.
    void SpawnDamage();
    // One volley of lightning strikes; how many were launched.
    int SpawnLightnings();
    TFixp GetLightningTime();
    TFixp GetDamageTime();
    Vec3 GetMovePoint();
    bool IsAlive();
    TFixp GetEndTime() const { return m_fEndTime; }

private:
    TThunderParams m_kParams;
    TFixp m_fStartTime{};
    TFixp m_fEndTime{};
};

class DarkWind : public Actor
{
    QCLASS_DECLARE(DarkWind)

public:
    bool Start() override;
    void Done() override;
    bool OverridesOrientation(const TMoveArgs&) override { return true; }
    uint32_t GetChanger() const { return m_hChanger; }

private:
    uint32_t m_hChanger = 0;
};

class FogRevealer : public Actor
{
    QCLASS_DECLARE(FogRevealer)

public:
    bool Start() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Actor::UpdatePhase2;
    bool IsSelectable() override { return false; }
    bool IsTargetable() override { return false; }
    TFixp GetRevealEnd() const { return m_fRevealEnd; }

private:
    TFixp m_fRevealEnd{};
};

class Field : public CGameObject
{
    QCLASS_DECLARE(Field)
};
