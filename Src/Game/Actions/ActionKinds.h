#pragma once
// The action kinds with behaviour of their own, each registered under its
// class name and chosen by the definition's type word: construction,
// production, rally points, spells, upgrades, cancelling a construction
// site, the fire sweep, a gameplay effect, a sub-menu and a step of an
// action sequence (ActionKinds.cpp).
#include "Src/Game/Actions/Action.h"

class CConstructAction : public CAction
{
    QCLASS_DECLARE(CConstructAction)

public:
    bool Init(int iIndex, CWorldObject* pOwner, CTemplate* pTemplate, const CQSID& sidName, CQVariant* pValue,
              CQVarObject* pParams) override;
    bool Execute(CQVarList* pParams) override;
    bool WriteEventArgs(CQVarList* pParams) override;
    // A wheel step with Control held turns the preview (consumed: false).
    bool HandleInput(const void* pEvent) override;
    int UpdateTargeting() override;
    bool GetCost(CRes& out) override;
    bool GetRequirements(std::vector<CQSID>& lstOut) override;
    void BeginTargeting(CAction* pPrevious) override;
    void Cancel() override;
    // The preview turns toward the rotation step.
    void PostUpdate(float fTime) override;
    using CAction::PostUpdate;

    const CQSID& GetBuilding() const { return m_sidBuilding; }
    int GetRotationStep() const { return m_iRotationStep; }
    void SetRotationStep(int iStep) { m_iRotationStep = iStep; }
    float GetPreviewAngle() const { return m_fPreviewAngle; }
    CMapObject* GetPreview() const;

    // "bt" of a rotation step: its remainder by 16, made non-negative.
    static int RotationByte(int iStep);

protected:
    // Picks the variant of "construct_variation" with the map's generator.
    void ChooseVariant();
    void DestroyPreview();
    // The placement preview of the building (the plain feedback object
    // when none can be made).
    CMapObject* CreatePlacementPreview();

    CQSID m_sidBuilding;
    CQSID m_sidBaseBuilding;
    uint32_t m_hPreview = 0;
    CQSID m_sidPreviewDef;
    int m_iRotationStep = 0;
    float m_fPreviewAngle = 0.0f;
    float m_fLastPreviewUpdate = 0.0f;
    bool m_bPreviewTinted = false;
    bool m_bPreviewAvailable = false;
};

class CSequenceAction : public CAction
{
    QCLASS_DECLARE(CSequenceAction)

public:
    bool Execute(CQVarList* pParams) override;
    bool WriteEventArgs(CQVarList* pParams) override;
};

class CProduceAction : public CAction
{
    QCLASS_DECLARE(CProduceAction)

public:
    bool Init(int iIndex, CWorldObject* pOwner, CTemplate* pTemplate, const CQSID& sidName, CQVariant* pValue,
              CQVarObject* pParams) override;
    bool Execute(CQVarList* pParams) override;
    bool GetCost(CRes& out) override;
    bool GetRequirements(std::vector<CQSID>& lstOut) override;
    bool HasRequiredObject(const CQSID& sidDefinition) override;
    bool IsEnabled() override;

    const CQSID& GetUnit() const { return m_sidUnit; }
    // False once the faction holds "max_objects" of the unit, queued ones
    // counted.
    bool WithinObjectLimit();

protected:
    CQSID m_sidUnit;
};

class CRallyPointAction : public CAction
{
    QCLASS_DECLARE(CRallyPointAction)

public:
    bool Execute(CQVarList* pParams) override;
};

class CSpellAction : public CAction
{
    QCLASS_DECLARE(CSpellAction)

public:
    bool Init(int iIndex, CWorldObject* pOwner, CTemplate* pTemplate, const CQSID& sidName, CQVariant* pValue,
              CQVarObject* pParams) override;
    bool Execute(CQVarList* pParams) override;

protected:
    CQSID m_sidSpellName;
};

class CUpgradeAction : public CAction
{
    QCLASS_DECLARE(CUpgradeAction)

public:
    bool Execute(CQVarList* pParams) override;
    bool WriteEventArgs(CQVarList* pParams) override;
    bool GetCost(CRes& out) override;
    bool IsVisible(bool bAll) override;

    bool IsUpgradeDone() const { return m_bDone; }
    bool IsRunning() const { return m_bRunning; }
    void ClearRunning() { m_bRunning = false; }
    // The upgrade state's time is up.
    void OnUpgradeComplete();
    // "replace": the new building takes the owner's place; false without one.
    bool ReplaceBuilding();

protected:
    bool m_bDone = false;
    bool m_bRunning = false;
};

class CCancelConstructionAction : public CAction
{
    QCLASS_DECLARE(CCancelConstructionAction)

public:
    // Refunds a site, ends the owner and answers false (no after-step).
    bool Execute(CQVarList* pParams) override;
    bool GetCost(CRes&) override { return false; }
};

class CFireSweepAction : public CAction
{
    QCLASS_DECLARE(CFireSweepAction)

public:
    bool Execute(CQVarList* pParams) override;
};

class CEffectAction : public CAction
{
    QCLASS_DECLARE(CEffectAction)

public:
    bool Execute(CQVarList* pParams) override;
};

class CSubMenuAction : public CAction
{
    QCLASS_DECLARE(CSubMenuAction)

public:
    // Opens the sub-menu on the issuing side; adds nothing, answers false.
    bool WriteEventArgs(CQVarList* pParams) override;
    bool IsEnabled() override { return true; }
    void UpdateEnabledState() override { m_bTargetAvailable = true; }
};

// The refund of a construction site that "Stop" and the cancel action
// share: the site's own, else the cost its variables name.
void RefundConstructionSite(Actor& kSite);
