#pragma once
// The alien race's unit classes. Every alien is activated or dormant: a
// dormant one (an indestructible alien that "died") shows its
// "actions_inactive" list and counts the energy charges it receives until
// "activate_minions" of them wake it at full health. Two aliens may share a
// health link for a time: a damage to either end is split once into two
// copies, each absorbed by its own percentage. A sacrificing alien leaves
// its "sacrifice_effect" where it dies when no living ally stands near.
#include <cstdint>

#include "Src/Game/Actors/Unit.h"

class CQVarObject;

// How the aliens and their abilities change their looks: attachments,
// textures and the scale animator. The default one changes nothing and
// answers the owner's own scale.
class IAlienLooks
{
public:
    virtual ~IAlienLooks() = default;
    virtual void RemoveAttachment(CWorldObject& /*kOwner*/, const char* /*pszPoint*/) {}
    virtual void Attach(CWorldObject& /*kOwner*/, const char* /*pszPoint*/, const char* /*pszAttachment*/,
                        bool /*bNoOrientation*/)
    {
    }
    // The texture file on every node of the owner's model.
    virtual void ApplyTexture(CWorldObject& /*kOwner*/, const char* /*pszTexture*/) {}
    virtual TFixp GetScale(CWorldObject& kOwner);
    // A new scale animator toward the scale at the speed for the time.
    virtual void AnimateScale(CWorldObject& /*kOwner*/, TFixp /*xTarget*/, TFixp /*xSpeed*/, TFixp /*xTime*/) {}
    // The owner's scale animator, when it has one, returns to where it began.
    virtual void ReturnScale(CWorldObject& /*kOwner*/) {}

    static IAlienLooks& Get();
    // Null: the default.
    static void SetCurrent(IAlienLooks* pLooks);
};

class Alien : public Unit
{
    QCLASS_DECLARE(Alien)

public:
    Alien();
    ~Alien() override = default;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Unit::UpdatePhase2;
    bool Start() override;
    bool TakeDamage(TDamageInfo* pDamage) override;
    bool OnDeath() override;
    void InitActions(const CQSID& sidList) override;
    bool AddEnergyCharge() override;
    bool CanAddEnergyCharge() override;
    void BuildStatsText(lua_State* L) override;

    // ------------------------------------------------- new, in slot order
    virtual bool IsActivated() { return m_bActivated; }
    virtual void SetActivated(bool bOn);
    virtual void SetSacrificeOnDeath(bool bOn) { m_bSacrificeOnDeath = bOn; }
    virtual bool IsLinkable();
    // Ends the current link on both ends; with a partner, starts a new one
    // lasting the duration.
    virtual void LinkHealth(Alien* pPartner, TFixp xDuration);
    virtual void SetLinkParams(TFixp xPrimary, TFixp xSecondary, TFixp xProjectileInterval);

    // The charges a call of AddEnergyCharge may still bring: 1 or 0 while
    // activated, the charges still needed to wake while dormant.
    int GetChargesWanted();
    int GetActivationProgress() const { return m_iActivationProgress; }
    int GetActivationThreshold() const { return m_iActivationThreshold; }
    uint32_t GetLinkPartner() const { return m_hLinkPartner; }
    TFixp GetLinkEndTime() const { return m_xLinkEndTime; }
    bool HasLink() const;
    TFixp GetPrimaryAbsorption() const { return m_xPrimaryAbsorption; }
    TFixp GetSecondaryAbsorption() const { return m_xSecondaryAbsorption; }
    TFixp GetProjectileInterval() const { return m_xProjectileInterval; }
    bool GetSacrificeOnDeath() const { return m_bSacrificeOnDeath; }
    // Power grows by the amount within [0, maximum], with no power notice.
    void AddPowerClamped(TFixp xAmount);
    // The partner while its handle names an alien, else null.
    Alien* FindLinkPartner() const;

private:
    bool m_bActivated = true;
    int m_iActivationProgress = 0;
    int m_iActivationThreshold = 0;
    uint32_t m_hLinkPartner = 0;
    TFixp m_xLinkEndTime;
    TFixp m_xPrimaryAbsorption;
    TFixp m_xSecondaryAbsorption;
    TFixp m_xProjectileInterval{};
    TFixp m_xNextProjectileTime{};
    bool m_bSacrificeOnDeath = false;
};

class Shifter : public Alien
{
    QCLASS_DECLARE(Shifter)
};

// With the twisted sense on, the arbiter sees what its side sees within
// "range", forgets what lies beyond "sight" and answers "aggro_range" 0.
class Arbiter : public Alien
{
    QCLASS_DECLARE(Arbiter)

public:
    bool GetVar(CQSID sidName, CQVariant& out) override;
    void UpdateTargets() override;

    virtual void SetTwistedSense(bool bOn);
    virtual bool IsTwistedSense() { return m_bTwistedSense; }

private:
    bool m_bTwistedSense = false;
    TFixp m_xLastSenseUpdate{};
};

// Sprints while it chases an enemy along a path with less than
// "sprint_distance" left to go.
class Harvester : public Alien
{
    QCLASS_DECLARE(Harvester)

public:
    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction) override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Alien::UpdatePhase2;

    bool IsSprinting() const { return m_bSprinting; }
    // Whether the harvester chases an enemy target with a short way left.
    bool IsChasingClose();

private:
    bool m_bSprinting = false;
};

class Dominator : public Alien
{
    QCLASS_DECLARE(Dominator)
};

// The alien commander: destructible only on mission maps; its wreak havoc
// haste ends with the "wreak_havoc_end" cooldown.
class Master : public Alien
{
    QCLASS_DECLARE(Master)

public:
    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction) override;
    bool Start() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Alien::UpdatePhase2;

    bool IsWreakingHavoc() const { return m_bWreakHavoc; }
    void SetWreakHavoc(bool bOn) { m_bWreakHavoc = bOn; }

private:
    bool m_bWreakHavoc = false;
};

// An egg laid around an alien building; it dies when its expiry time,
// which only the building's destruction sets, has passed.
class AlienEgg : public Unit
{
    QCLASS_DECLARE(AlienEgg)

public:
    AlienEgg();
    int32_t UpdatePhase2(TFixp xTime) override;
    using Unit::UpdatePhase2;
    // The egg leaves its living parent's egg list (unless the map closes).
    void Done() override;

    // The life from the race's "egg_expire_time" in the game database's
    // "pvp" section ("lo,hi", drawn on the map's generator; else 10).
    void StartExpiry();
    void SetParent(uint32_t hParent) { m_hParent = hParent; }
    uint32_t GetParent() const { return m_hParent; }
    TFixp GetExpiryTime() const { return m_xExpiryTime; }

    // The building's egg hooks call the egg's own.
    static void InstallEggHooks();

private:
    uint32_t m_hParent = 0;
    TFixp m_xExpiryTime;
};

class DarkVortex : public Actor
{
    QCLASS_DECLARE(DarkVortex)
};

Alien* CastToAlien(CQObject* pObject);
AlienEgg* ToAlienEgg(CQObject* pObject);
