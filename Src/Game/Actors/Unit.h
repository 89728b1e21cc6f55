#pragma once
// Unit: the base of the scriptable units (troopers, workers, officers,
// creatures, mobs). It adds to Actor a resource record, a link that makes it
// no target while set, the actors repairing it, the beams it spawned and the
// source points of its drain-life and mend beams; and the heal-candidate
// rules the healers share.
#include <cstdint>
#include <vector>

#include "Src/Common/Data/CRes.h"
#include "Src/Game/Actors/Actor.h"

class Unit;

// What the drain-life and mend attacks show: reactions, the heal-back
// effect, floating texts and beams. The default one starts reactions and
// nothing else.
class IUnitEffects
{
public:
    virtual ~IUnitEffects() = default;
    // The reaction, with no time limit.
    virtual void StartReaction(Actor& kTarget, const CQSID& sidReaction);
    // An effect of the database's "E_shaman_drainheal" with its "amount".
    virtual void StartDrainHeal(Actor& /*kCaster*/, TFixp /*xAmount*/) {}
    // The text of the key formatted with the amount, over the actor.
    virtual void ShowText(Actor& /*kActor*/, const char* /*pszKey*/, int /*iAmount*/) {}
    // A beam object of the definition at the caster from the source point to
    // the target, living for the time, tinted when a colour is given; its
    // handle, or 0 when the object made is no beam (it is then destroyed).
    virtual uint32_t CreateBeam(Actor& /*kCaster*/, const CQSID& /*sidDefinition*/, Actor& /*kTarget*/,
                                const CQSID& /*sidSource*/, const CQSID& /*sidPoint*/, TFixp /*xLifetime*/,
                                const float* /*pfColor*/)
    {
        return 0;
    }

    static IUnitEffects& Get();
    // Null: the default.
    static void SetCurrent(IUnitEffects* pEffects);
};

class Unit : public Actor
{
    QCLASS_DECLARE(Unit)

public:
    Unit();
    ~Unit() override = default;

    bool IsTargetable() override;
    bool PlayEventSound(const char* pszEvent, uint32_t uFlags) override;
    bool IsChargeTarget() override;
    // Stunned, or driven by a states controller.
    virtual bool IsDisabled();
    // From the variable "idiot": "civilian" 1, "military" 2, "tower" 3,
    // "building" 4; anything else, or none, 2.
    virtual int GetCategory();

    static bool CanHealTarget(Actor* pTarget, Actor* pHealer, const CQSID& sidTag);
    // 100 - 100 x (health + "incoming_heal") / maximum health while that
    // is below the maximum, else 0.
    static TFixp GetHealNeed(Actor* pActor);
    static TFixp NeedsHeal(Actor* pActor, Actor* pHealer, TFixp xThreshold, const CQSID& sidTag);
    // The 2D edge-to-edge distance from the anchor actor (or, without one,
    // from the point to the actor's edge) is at most the range.
    static bool IsWithinReach(Actor* pAnchor, const Vec3& kAnchor, Actor* pActor, TFixp xRange);

    // One drain-life hit of the caster on the target; the damage dealt.
    static TFixp StartDrainLife(Unit* pCaster, Actor* pTarget);
    // One mend of the caster on the target; the health given.
    static TFixp StartMend(Unit* pCaster, Actor* pTarget);

    void SetLink(CQObject* pLink) { m_pLink = pLink; }
    CRes& GetRes() { return m_kRes; }
    std::vector<uint32_t>& GetRepairers() { return m_Repairers; }
    const std::vector<uint32_t>& GetBeams() const { return m_Beams; }
    void AddBeam(uint32_t hBeam) { m_Beams.push_back(hBeam); }
    void ForgetBeams() { m_Beams.clear(); }

private:
    // The beam source points of the prefix's "_points" (filled once).
    void FillBeamSources(const char* pszPrefix);
    // The beam of the prefix's settings from a random source point.
    void SpawnBeam(const char* pszPrefix, Actor& kTarget);

    CRes m_kRes;
    CQObject* m_pLink = nullptr;   // not owned
    std::vector<uint32_t> m_Repairers;
    std::vector<uint32_t> m_Beams;
    std::vector<CQSID> m_BeamSources;
};

// Whether a heal candidate (need, distance) replaces the best so far (its
// need and distance; no best: pBest null) for heal range R and threshold T.
bool CompareHealCandidates(const Actor* pBest, TFixp xBestNeed, TFixp xBestDistance, TFixp xNeed, TFixp xDistance,
                           TFixp xRange, TFixp xThreshold);
