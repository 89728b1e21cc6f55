#pragma once
// Building: the base of every building. On top of the actor it swaps its
// model through damage stages as health falls, is repaired by registered
// repairers at its race's repair price ("economy_consts"), may carry a hidden
// environment changer (child "env_changer"), takes over the xenolite deposit
// it stands on and gives it back when destroyed, and lays eggs from its
// "eggs" list at times drawn from "egg_spawn_time".
//
// CompositeBuilding, assembled from parts, fades its parts' material alpha.
#include <cstdint>
#include <vector>

#include "Src/Common/Data/CRes.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/WorkSubjects.h"

class NiAVObject;

class Building : public Actor, public IBuilding
{
    QCLASS_DECLARE(Building)

public:
    struct TDamageStage
    {
        CQSID m_sidModel;
        int32_t m_iHull = 0;
    };
    // What a building asks of the eggs it lays: the parent handle goes into
    // the egg, and a destroyed building starts its eggs' expiry. The default
    // stores "parent" and expires nothing; the egg class installs its own.
    struct TEggHooks
    {
        void (*m_pfnSetParent)(Actor& kEgg, uint32_t hParent);
        void (*m_pfnStartExpiry)(Actor& kEgg);
    };

    Building();

    // "radar_range" not 0: the building joins its faction's radar units and
    // its radar takes the range (IBuildingRadars). Then the actor's. Start
    // does the same for a range the definition holds.
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool Start() override;
    void Done() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Actor::UpdatePhase2;
    // The clearest of the fog at its centre and at its footprint's corners
    // (the model's extents times its scale, turned with it).
    float GetVisibility() override;
    bool IsSelectable() override;
    bool IsTargetable() override;
    bool TakeDamage(TDamageInfo* pDamage) override;
    // The destruction: the deposit comes back and the eggs go.
    void FinishDeath() override;
    void InitActions(const CQSID& sidList) override;
    std::vector<TNavPoint>* GetHoles() override { return &m_vecHoles; }
    // The actor's table with produceUnits and, while an upgrade of one of
    // its actions runs, upgrade = {id, progress (percent), icon}.
    void BuildStatsText(lua_State* L) override;

    // IBuilding: repairs for the elapsed time, paying the race's repair cost
    // in advance for each "repair health" worth of health; false when the
    // faction cannot pay.
    bool NeedsRepair() override;
    bool CalcRepairCost(TFixp xElapsed) override;

    // Health grows by t x 1000 / 60 up to the maximum (nothing without a
    // maximum); true.
    virtual bool Repair(TFixp xElapsed);
    // The stage of the smallest hull above the health percentage, or null.
    virtual const TDamageStage* GetDamageStage();
    virtual void UpdateDamageStage();

    // 3 with a weapon controller, else 4.
    int GetCategory();
    void ScheduleNextEgg();
    void SetEggsRate(TFixp xRate);
    // 0 without eggs.
    uint32_t PickEgg();
    void RemoveEgg(uint32_t hEgg);
    // False when it was listed already.
    bool RegisterRepairActor(uint32_t hRepairer);
    void UnRegisterRepairActor(uint32_t hRepairer);

    bool ProducesUnits() const { return m_bProducesUnits; }
    bool IsOnDeposit() const { return m_bOnDeposit; }
    void SetOnDeposit(bool bOn) { m_bOnDeposit = bOn; }
    // Null once it is gone.
    CMapObject* GetHiddenEnvChanger() const;
    TFixp GetRepairHealth() const { return m_xRepairHealth; }
    const CRes& GetRepairCost() const { return m_kRepairCost; }
    const std::vector<TDamageStage>& GetDamageStages() const { return m_vecStages; }
    const CQSID& GetStageModel() const { return m_sidStageModel; }
    const std::vector<uint32_t>& GetRepairers() const { return m_vecRepairers; }
    const std::vector<uint32_t>& GetEggs() const { return m_vecEggs; }
    TFixp GetNextEggTime() const { return m_xNextEggTime; }
    TFixp GetEggsRate() const { return m_xEggsRate; }
    const Vec3& GetStartPosition() const { return m_kStartPosition; }

    static TEggHooks& EggHooks();

protected:
    void TakeOverDeposit();
    void ReadRepairPrice();
    void ReadDamageStages();
    void LayEgg();
    // A non-zero range lists the building among its faction's radar units
    // and sets its radar (IBuildingRadars).
    void TakeRadarRange(TFixp xRange);

    bool m_bProducesUnits = false;
    bool m_bOnDeposit = false;
    // By handle: the map may end the changer before the building.
    uint32_t m_hHiddenEnvChanger = 0;
    // The footprint's outline in the navigation mesh.
    std::vector<TNavPoint> m_vecHoles;
    TFixp m_xRepairHealth{};
    CRes m_kRepairCost;
    // Health paid for and not yet repaired.
    TFixp m_xRepairCredit{};
    std::vector<TDamageStage> m_vecStages;
    CQSID m_sidStageModel;
    std::vector<uint32_t> m_vecRepairers;
    std::vector<uint32_t> m_vecEggs;
    TFixp m_xNextEggTime;
    TFixp m_xEggsRate;
    Vec3 m_kStartPosition{};
};

class CompositeBuilding : public Building
{
    QCLASS_DECLARE(CompositeBuilding)

public:
    struct TPart
    {
        NiAVObject* m_pObject = nullptr;   // the part's scene object, not owned
        float m_fAlpha = 0.0f;
        TFixp m_x{};   // where the part's decal lies
        TFixp m_y{};
        TFixp m_z{};
    };

    int32_t UpdatePhase2(TFixp xTime) override;
    using Building::UpdatePhase2;

    // The started site of the composite description of the name
    // (CompositeConstruction.cpp), standing for the main part (the first
    // entry when the id is null or names none); null when the description
    // has no objects or the site cannot start.
    static CMapObject* CreateConstruction(int iFaction, const Vec3& kPos, const char* pszName, const CQSID& sidMain);

    virtual void AddParts(const std::vector<uint32_t>& vecHandles, const std::vector<TPart>& vecParts);
    virtual void StartFade(float fDuration, float fFrom, float fTo);
    // The alpha of the fade at the time (the fade ends once it is past).
    void UpdateFade(float fNow);

    const std::vector<uint32_t>& GetPartHandles() const { return m_vecPartHandles; }
    const std::vector<TPart>& GetParts() const { return m_vecParts; }
    bool IsFading() const { return m_fFadeStart != 0.0f && m_fFadeDuration != 0.0f; }

private:
    void ApplyAlpha(float fAlpha);

    std::vector<uint32_t> m_vecPartHandles;
    std::vector<TPart> m_vecParts;
    float m_fFadeStart = 0.0f;
    float m_fFadeDuration = 0.0f;
    float m_fFadeFrom = 0.0f;
    float m_fFadeTo = 0.0f;
};

// The actor as a building, or null.
Building* CastToBuilding(CQObject* pObject);
