#pragma once
// CAction: one command a unit (or, with an index of 1001 and above, a whole
// faction) can carry out; a controller of its owner. CAction::CTemplate is
// the action definition it was made from; CAction::CEvent carries a command
// to every machine in its written form (ActionEvent.cpp).
//
// What the actions need of the selection, the input and the factions goes
// through IActionServices; the default one takes the factions' own stock
// and has no selection, cursor, buttons, decals or production queues.
//
// Sources: Action.cpp (template, checks, costs, cooldown), ActionExecute.cpp
// (the three steps), ActionEvent.cpp (the event and the event queue).
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CRes.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"
#include "library/net/CQEventQueue.h"

class Actor;
class BaseMap;
class CAction;
class CBaseFaction;
class CMapObject;
class CQVarTree;

// The text of an action or template name, "" for the null id.
inline const char* ActionText(const CQSID& sidName)
{
    const char* pszText = sidName.GetTextPointer();
    return pszText ? pszText : "";
}

class IActionServices
{
public:
    virtual ~IActionServices() = default;

    // The selected objects' handles in selection order.
    virtual std::vector<uint32_t> GetSelection() { return {}; }
    virtual bool IsControlDown() { return false; }
    // The map hides the local player's actions (the map's own switch).
    virtual bool ArePlayerActionsHidden(BaseMap* pMap);
    // A construction site, which "Stop" refunds and removes.
    virtual bool IsConstructionSite(Actor& kActor);
    // Ends an object once the event has finished with it.
    virtual void DestroyObject(Actor& kActor);
    // Resource 1 (money) and 2 (population) of the faction.
    virtual int GetStock(CBaseFaction& kFaction, int iResource);
    virtual void PayCost(CBaseFaction& kFaction, const CRes& kCost);
    virtual void Refund(CBaseFaction& kFaction, const CRes& kCost);
    virtual bool IsDefeated(CBaseFaction& kFaction);
    // The faction's count of commands it gave.
    virtual void CountCommand(CBaseFaction& kFaction);
    // The faction's reinforcement list; false when it keeps none.
    virtual bool GetReinforcements(CBaseFaction&, std::vector<uint32_t>&) { return false; }

    // ------------------------------------------------- the interface's side
    // Whether the application drives the game cursor, and showing one.
    virtual bool DrivesGameCursor() { return false; }
    virtual void SetGameCursor(const CQSID&) {}
    // The 1-based place of the action or area button that shows the action
    // (area buttons after the 30 action buttons); 0 when none does.
    virtual int FindActionButton(CAction&) { return 0; }
    // An error text by id for the local player ("ERR_SHOWMESSAGE").
    virtual void ShowErrorMessage(const char* pszTextId);
    // A sound for the local player through the interface (4 = advisor).
    virtual void PlayInterfaceSound(const char*, int) {}
    // The object under the cursor (0 for none) and the ground point under it
    // (x at the largest float when there is none).
    virtual uint32_t GetCursorObject() { return 0; }
    virtual Vec3 GetCursorGroundPoint();
    // The selection's pending action and its cancelling.
    virtual CAction* GetSelectionPendingAction() { return nullptr; }
    virtual void CancelSelectionPendingAction() {}
    // The selection's flags and the area buttons with the selection display.
    virtual void UpdateSelectedFlags() {}
    virtual void RefreshSpecialButtons() {}
    // The feedback object shown while aiming: this machine's only, never a
    // synchronised object (the default makes it of an asynchronous class).
    virtual CMapObject* CreateFeedbackObject(const CQSID& sidDefinition, const Vec3& kPos);
    virtual void DestroyFeedbackObject(CMapObject& kObject);
    // The feedback decal of a decal definition: shown, moved, refitted to the
    // ground and removed; null when none is made.
    virtual void* CreateFeedbackDecal(const CQSID&, const Vec3&) { return nullptr; }
    virtual void UpdateFeedbackDecal(void*, bool, const Vec3&) {}
    virtual void RemoveFeedbackDecal(void*) {}
    // A number of the application's own generator (never the map's).
    virtual uint32_t DrawFeedbackNumber();

    // ------------------------------------------------------ the world's side
    // The object explodes at the point (the boom object's explosion).
    virtual void Explode(Actor&, const Vec3&) {}
    // Cancels the active entry of the building's production queue; false when
    // the building has no production queue (UnitsQueue.cpp).
    virtual bool CancelProduction(Actor& kBuilding);
    // The object's area actions offer the owner a default action.
    virtual bool HasAreaDefaultAction(CWorldObject&, Actor*) { return false; }
    // An upgrade action whose upgrade has not completed.
    virtual bool IsUnfinishedUpgrade(CAction& kAction);

    static IActionServices& Get();
    static void SetCurrent(IActionServices* pServices);
};

class CAction : public CWorldObject::CController
{
    QCLASS_DECLARE(CAction)

public:
    class CTemplate;
    class CEvent;

    enum : int
    {
        GLOBAL_INDEX = 1001,
        SOUND_FEEDBACK_MAX = 5,
    };
    // Target kinds, the bits of "tags" and "tags2".
    enum : uint32_t
    {
        TAG_LOCATION = 1u << 0,
        TAG_OBJECT = 1u << 1,
        TAG_ENEMY = 1u << 2,
        TAG_CONSTRUCTION = 1u << 3,
        TAG_XENOLITE = 1u << 4,
        TAG_ITEMS = 1u << 5,
        TAG_SELF = 1u << 7,
        TAG_ALLY = 1u << 8,
        TAG_REPAIRABLE = 1u << 9,
        TAG_HEALABLE = 1u << 10,
        TAG_REPAIRABLE_UNIT = 1u << 11,
        TAG_UNIT = 1u << 12,
        TAG_ID = 1u << 13,
        TAG_CONSUMER = 1u << 14,
        TAG_CONSUMABLE = 1u << 15,
        TAG_CHARGEABLE = 1u << 16,
        TAG_LINKABLE = 1u << 17,
        TAG_TELEPORT = 1u << 18,
        TAG_MOVABLE = 1u << 19,
        TAG_AREA_OBJECT = 1u << 20,
        TAG_ORGANIC = 1u << 21,
        TAG_SWITCH = 1u << 22,
    };

    CAction();
    ~CAction() override;

    // The template of that name, made once per definition; null when the
    // database has no action definition of that name.
    static CTemplate* FindTemplate(const CQSID& sidName);
    // Drops the templates made so far (actions keep their own reference);
    // done when the database they were made from goes.
    static void ClearTemplates();
    // The bits of a comma-separated list of target kind words.
    static uint32_t ParseTags(const char* pszWords);

    // Faction-wide actions: one for every action definition with an "id" of
    // 1001 or above, made by CreateGlobalActions (which drops the old ones).
    static void CreateGlobalActions();
    static void ClearGlobalActions();
    static CAction* FindGlobalAction(int iIndex);
    // In the database's order.
    static const std::vector<CAction*>& GetGlobalActions();

    // -------------------------------------------------- the action's slots
    virtual bool Init(int iIndex, CWorldObject* pOwner, CTemplate* pTemplate, const CQSID& sidName,
                      CQVariant* pValue, CQVarObject* pParams);
    virtual void SetTarget(CWorldObject* pObject, const Vec3* pPoint);
    virtual bool PreExec(CQVarList* pParams);
    virtual bool Execute(CQVarList* pParams);
    virtual void AfterExecute(CQVarList* pParams);
    virtual bool WriteEventArgs(CQVarList* pParams);
    virtual bool ConfirmTarget() { return true; }
    virtual bool OnTargetSent() { return true; }
    virtual bool HandleInput(const void*) { return true; }
    virtual int UpdateTargeting();
    virtual void PostUpdate();
    virtual void UpdateCursor(bool bOnlyWithTarget);
    virtual bool GetCost(CRes& out);
    virtual bool GetRequirements(std::vector<CQSID>& lstOut);
    virtual bool HasRequiredObject(const CQSID& sidDefinition);
    virtual CQSID GetDepends();
    virtual bool IsSubMenu();
    virtual bool IsEnabled();
    virtual bool IsPending() { return m_bPending; }
    virtual bool IsVisible(bool bAll);
    virtual bool IsInRange(const Vec3& kPoint);
    virtual void UpdateEnabledState();
    virtual void ResetCursor() { UpdateCursor(true); }
    virtual void BeginTargeting(CAction* pPrevious);
    virtual void Cancel();
    virtual bool IsFeedbackDone();
    virtual void NoOp() {}
    virtual void CancelIfCurrent();

    // The cooldown countdown.
    int UpdatePhase2(float fTime) override;
    // "sid", "index" and "cooldown_hash" after the controller's record.
    void Save(CQVarObject& target, bool bFull) override;
    using CWorldObject::CController::Save;

    void StartCooldown();
    // False (with the "err_actiononcooldown" report) while it cools down.
    bool ReportCooldown();
    bool IsValidTarget(uint32_t uMask, CWorldObject* pObject);
    // One feedback sound, drawn by weight, on the object (null: the owner).
    void PlaySoundFeedback(CWorldObject* pObject);

    bool IsGlobal() const { return m_nIndex >= GLOBAL_INDEX; }
    CTemplate* GetTemplate() const { return m_pTemplate; }
    Actor* GetActorOwner() const { return m_pOwnerActor; }
    int GetIndex() const { return m_nIndex; }
    const CQSID& GetName() const { return m_kName; }
    const CQSID& GetParam() const { return m_kParam; }
    int GetWeight() const { return m_nWeight; }
    int GetPower() const { return m_nPower; }
    int GetMinPower() const { return m_nMinPower; }
    bool GetEnabledFlag() const { return m_bEnabled; }
    bool IsTargetAvailable() const { return m_bTargetAvailable; }
    TFixp GetCooldown() const { return m_fCooldown; }
    TFixp GetCooldownLeft() const { return m_fCooldownLeft; }
    TFixp GetMinRange() const { return m_fMinRange; }
    TFixp GetMaxRange() const { return m_fMaxRange; }
    uint32_t GetTargetHandle() const { return m_hTarget; }
    // The feedback object while it lives.
    CMapObject* GetFeedback() const;
    void* GetFeedbackDecal() const { return m_hDecal; }
    const CQSID& GetFeedbackState() const { return m_kFeedbackState; }
    const Vec3& GetTargetPoint() const { return m_kTargetPoint; }
    int GetInputMods() const { return m_nInputMods; }
    void SetInputMods(int iMods) { m_nInputMods = iMods; }
    void SetAreaObject(uint32_t hObject) { m_hAreaObject = hObject; }
    uint32_t GetAreaObject() const { return m_hAreaObject; }
    // Set when the last Execute ended the owner ("Boom", "Stop" on a
    // site); the event ends it after the owner's steps. Clears the flag.
    bool TakeEndOwner()
    {
        const bool bEnd = m_bEndOwner;
        m_bEndOwner = false;
        return bEnd;
    }

protected:
    // The action's map: the owner's, else the current one.
    BaseMap* GetMap() const;
    TFixp Now() const;
    // The paying faction: the owner's; for a faction-wide action without an
    // owner, the local player's.
    CBaseFaction* GetPayingFaction() const;
    // The definition's value under the key.
    bool ReadDef(const char* pszKey, CQVariant& out) const;
    bool DefFlag(const char* pszKey) const;
    bool HiddenForPlayer() const;
    bool HiddenInPve() const;
    // The "Reinforce" rules of IsVisible after the common ones, and of
    // UpdateEnabledState (false: nothing to reinforce).
    bool IsReinforceVisible();
    bool CanReinforce();
    // The owner's script function of "lua_check_visible" answers true.
    bool CheckVisibleScript(const char* pszFunction);
    // A shifting-ray action starts its cooldown display only when the local
    // commander is within its range of the target point; others always.
    bool ShiftingRayDisplayStarts();
    // Drops the feedback object and decal (none while the map ends).
    void DropFeedback();

    CTemplate* m_pTemplate = nullptr;   // one reference
    Actor* m_pOwnerActor = nullptr;     // the owner when it is an actor
    int m_nIndex = 0;
    CQSID m_kName;
    CQSID m_kParam;
    CQSID m_akSoundFeedback[SOUND_FEEDBACK_MAX];
    int m_anSoundFeedbackWeight[SOUND_FEEDBACK_MAX] = {};
    int m_nSoundFeedbackCount = 0;
    uint32_t m_hAreaObject = 0;
    uint32_t m_hTarget = 0;
    Vec3 m_kTargetPoint{};
    int m_nWeight = 0;
    int m_nPower = 0;
    int m_nMinPower = 0;
    bool m_bTargetAvailable = false;
    bool m_bEnabled = false;
    bool m_bPending = false;
    bool m_bForceRange = false;
    TFixp m_fCooldown{};
    TFixp m_fCooldownLeft{};
    TFixp m_fCooldownStamp{};
    CQSID m_kFeedbackState;
    uint32_t m_hFeedback = 0;   // the feedback object's handle; the action ends it
    void* m_hDecal = nullptr;
    TFixp m_fMinRange{};
    TFixp m_fMaxRange{};
    TFixp m_fAoeRadius{};
    int m_nInputMods = 0;
    bool m_bEndOwner = false;
};

// An action definition: the values the action reads, the definition's own
// variables behind it (reads and writes go to the definition).
class CAction::CTemplate : public CQVarList
{
    QCLASS_DECLARE(CTemplate)

public:
    CTemplate() = default;
    ~CTemplate() override;

    // Null when the definition has no variables.
    static CTemplate* Create(const CQSID& sidName, const CQSID& sidType, CQVarTree* pDefinition);

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    CQVariant* FindVar(CQSID sidName) override;
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    CQVarTree* m_pDefinition = nullptr;   // one reference
    CQSID m_sidName;
    const TClassRecord* m_pClass = nullptr;
    CQSID m_sidProgram;
    CQSID m_sidFunction;
    uint32_t m_uTags = 0;
    uint32_t m_uTags2 = 0;
    CQSID m_asidButton[2];
    bool m_bCanDefault = false;
    int m_iWeight = 0;
    int m_aiIcon[2] = {0, 0};
    bool m_bInstant = false;
    bool m_bVisible = false;
    bool m_bSingleSel = false;
    bool m_bMultiSel = false;
    int m_iCharges = 0;
    int m_iMinCharges = 0;
    CQSID m_sidCursor;
    CQSID m_sidCursorCtrl;
    bool m_bSubmenu = false;
    CRes m_kCost;
    bool m_bHasCost = false;
    std::vector<CQSID> m_lstRequirements;
    CQString m_strExtraText;
};

// A command on its way to every machine. Only the written form travels: the
// index, the actors, the modifier flag and up to eight parameters.
class CAction::CEvent : public CQEventQueue::CEvent
{
    QCLASS_DECLARE(CEvent)

public:
    enum : int
    {
        DATA_SIZE = 4000,
        MAX_ACTORS = 255,
        PARAM_COUNT = 8,
    };
    using THandleList = std::vector<uint32_t, CQSTLAllocator<uint32_t>>;

    explicit CEvent(CAction* pAction = nullptr);
    ~CEvent() override;

    int GetDataSize() override { return DATA_SIZE; }
    void Execute() override;
    bool Load(CQVarObject& source) override;
    // An event built from an action first takes its actors, modifier flag
    // and parameters from the selection and the action (at most 255 actors,
    // fewer when the form would pass 4000 bytes).
    bool Save(CQVarObject& target) override;

    const THandleList& GetActors() const { return m_lstActors; }
    THandleList& GetActors() { return m_lstActors; }
    CQVarList* GetParams() const { return m_spParams; }
    int GetActionId() const { return m_nActionId; }
    void SetActionId(int iId) { m_nActionId = iId; }
    uint8_t GetMods() const { return m_bMods; }
    void SetMods(uint8_t ucMods) { m_bMods = ucMods; }

    // The keys of the parameter table in bit order.
    static const char* const s_apszParamKeys[PARAM_COUNT];
    // The bytes the event's written form takes in a stream; -1 when it does
    // not fit 4000.
    int MeasureForm();

private:
    void TakeFromAction();
    bool WriteFields(CQVarObject& target);
    void ExecuteForActor(Actor& kActor, CAction& kAction);

    CAction* m_pAction;   // not owned
    THandleList m_lstActors;
    CQVarList* m_spParams;   // one reference
    int m_nActionId = 0;
    uint8_t m_bMods = 0;
};

// Gives the map's queue an event: the only issuing path. The queue keeps
// the copy read back from the written form.
bool IssueActionEvent(CAction& kAction);

// The queue of the map as the actions see it.
class IEventQueue
{
public:
    virtual ~IEventQueue() = default;
    // Stamps the event, writes it and keeps only the copy read back.
    virtual bool AddEvent(CQEventQueue::CEvent& kEvent) = 0;

    static IEventQueue* Get();
    static void SetCurrent(IEventQueue* pQueue);
};

// The in-process queue: it writes each event into a binary store buffer,
// reads a fresh event of the same class back, keeps that copy and records
// the buffer; RunDue runs the kept events in order.
class CLocalEventQueue : public IEventQueue
{
public:
    using TBuffer = std::vector<uint8_t>;

    CLocalEventQueue() = default;
    ~CLocalEventQueue() override;

    bool AddEvent(CQEventQueue::CEvent& kEvent) override;
    // Runs and releases every kept event.
    void RunDue();

    // Reads an event back from a written buffer (the caller deletes it; events
    // are not reference-counted); null when it does not read.
    static CQEventQueue::CEvent* ReadEvent(const TBuffer& kBuffer);
    // The written form of an event as a binary store buffer.
    static bool WriteEvent(CQEventQueue::CEvent& kEvent, TBuffer& kOut);

    uint8_t m_ucPlayer = 1;
    TFixp m_fTime{};
    std::vector<CQEventQueue::CEvent*> m_lstKept;
    std::vector<TBuffer> m_lstRecorded;
};

// The value is greater than the integer converted exactly.
inline bool FixpAboveInt(int iValue, TFixp x)
{
    return FixpToDouble(x) > static_cast<double>(iValue);
}
