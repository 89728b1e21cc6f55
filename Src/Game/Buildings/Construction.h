#pragma once
// CConstruction: the site that stands on a xenolite deposit while a building
// is built. Creating it pays the building's cost; it grows through the
// phases of "construction" while the building time runs, hands out build
// spots to its builders and at the end puts the building in its place.
// Cancelling refunds the whole cost, destruction at zero hull refunds none.
#include <cstdint>
#include <vector>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/WorkSubjects.h"

struct TClassRecord;

class CConstruction : public Actor, public IConstructionSite
{
    QCLASS_DECLARE(CConstruction)

public:
    enum : int { MAX_PHASES = 10 };

    struct TBuildSpot
    {
        TFixp x{};
        TFixp y{};
        TFixp z{};
        bool m_bOccupied = false;
        std::vector<CQSID> m_vecAnims;
    };

    CConstruction();

    // Pays the definition's cost and starts the site at the position; null
    // (and the cost back) when the faction cannot pay, the object cannot be
    // placed or the start fails.
    static CConstruction* Create(int iFaction, const Vec3& kPos, const TClassRecord* pRecord, const CQSID& sidDef);

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool CreateControllersFromVars() override;
    bool SetupModel() override;
    bool OnModelReady() override;
    bool Start() override;
    void Done() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    int32_t UpdatePhase3(TFixp xTime) override;
    using Actor::UpdatePhase2;
    using CGameObject::UpdatePhase3;
    // The construction look's pulse from the time since the last progress.
    void PostUpdate(TFixp xTime) override;
    using Actor::PostUpdate;
    void InitActions(const CQSID& sidList) override;
    // A dying site shows its last phase first.
    bool OnDeath() override;
    // The actor's entries and "construct" = {progress = per cent of the
    // building time passed; 100 without building time}.
    void BuildStatsText(lua_State* L) override;

    // IConstructionSite: 0 building, 1 the builder must pick a new spot,
    // 2 complete.
    int UpdateProgress(TFixp xAmount, int iSpotHandle) override;
    void RefundCost() override;

    // The building in the site's place, or null.
    virtual CMapObject* Complete();
    virtual void ShowConstructGauge();
    virtual void HideConstructGauge();
    // Shows the phase and rebuilds the build spots.
    virtual void InitModel(int iPhase);

    // Build spots: handles carry the phase in the high 16 bits and the
    // index in the low 16 bits; -1 is none. Mode 0 the nearest free spot,
    // 1 a random free one.
    int ChooseBuildSpot(CMapObject* pWorker, int iMode);
    bool TakeBuildSpot(int iHandle);
    void FreeBuildSpot(int iHandle);
    // The zero point for a handle of another phase or out of range.
    Vec3 GetBuildSpotPos(int iHandle) const;
    CQSID GetBuildAnim(int iIndex);
    bool IsAnySpotOccupied() const;
    // True when the actor runs "PrgBuild" on this site.
    bool IsBuilderOf(CMapObject& kActor);

    // The object placement test from the start state (0 free, 1 only movable
    // units in the way, 2 blocked), without the slope test; every blocker
    // goes into the list when one is given.
    static int TestPlacement(int iStartState, std::vector<CMapObject*>* pBlockers, CMapObject& kObject);
    // The blocker question of that test: a placement rule is never blocked,
    // units never block (they set state 1 unless they build the site), a
    // site is blocked by nothing else, other objects block where the shapes
    // overlap (state 2). Answers 0 or 2.
    static int CanBlock(CMapObject& kPlaced, CMapObject& kOther, int& riState);
    int GetPlacementState() const { return m_iPlacementState; }

    // "constr_model" of the definition, else its model (sites and previews
    // show the construction model).
    static CQString GetConstructionModelName(CObjectDef& kDef);
    // Of the definition's controllers only its safe areas, and one made
    // when it has none: a site or preview takes no other controller of the
    // building. False when one fails to attach.
    static bool CreateSafeAreaControllers(CWorldObject& kObject);
    // The definition's controllers of that class or one derived from it;
    // false when one fails to attach (the rest are left out).
    static bool CreateDefinitionControllers(CWorldObject& kObject, const TClassRecord* pBase);
    // The projection look of a "constr_model" (a real site's when the
    // object is a site).
    static void SetupModelVisuals(CWorldObject& kObject);
    static bool HasConstructionModel(CWorldObject& kObject);

    int GetPhaseCount() const { return m_iPhaseCount; }
    int GetCurrentPhase() const { return m_iCurPhase; }
    TFixp GetPhaseShare(int i) const { return m_axShares[i]; }
    const std::vector<TBuildSpot>& GetSpots() const { return m_vecSpots; }
    uint32_t GetDeposit() const { return m_hDeposit; }
    TFixp GetStartTime() const { return m_xStartTime; }
    TFixp GetEndTime() const { return m_xEndTime; }
    TFixp GetBuildTime() const;
    bool HasGauge() const { return m_pGauge != nullptr; }
    bool HasBuildingLook() const { return m_bBuildingLook; }
    // Progress as a fraction of the maximum (1 without a maximum).
    TFixp GetProgressFraction() const;

protected:
    void ReadPhases();
    int SpotIndexOf(int iHandle) const;

    TFixp m_xLastProgressTime{};
    std::vector<TBuildSpot> m_vecSpots;
    void* m_pGauge = nullptr;
    uint32_t m_hDeposit = 0;
    int m_iCurPhase = 0;
    int m_iPhaseCount = 0;
    TFixp m_axShares[MAX_PHASES]{};
    CQSID m_sidReadyAnim;
    CQSID m_sidReadyModel;
    CQSID m_sidPlayAnim;
    TFixp m_xStartTime{};
    TFixp m_xEndTime{};
    TFixp m_xEnvChangerTime{};
    bool m_bHasEnvChangerTime = false;
    uint32_t m_hEnvChanger = 0;
    int m_iPlacementState = 0;
    TFixp m_xLastPlacementTest = FixpFromInt(-1);
    bool m_bPlacementTested = false;
    bool m_bBuildingLook = false;
    int m_iCompletion = 0;
    TFixp m_xCompletionTime{};
};

// The object as a construction site, or null.
CConstruction* CastToConstruction(CQObject* pObject);
