#pragma once
// CGameSelection: the map's selection with the game's logic on it: the
// selected actors and their voices, the default action a right click
// issues, the pending action that waits for a target, and the input that
// turns into commands. A command is a CAction::CEvent handed to the map's
// event queue (IssueActionEvent); every machine runs it at its step.
//
// What the selection needs of the application, the interface, the picking
// and the sounds goes through IGameSelectionHost; the default one reads the
// running game (GameSelectionHost.cpp), tests give their own.
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Game/Selection/SelectionSet.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQEvent.h"

class Actor;
class CAction;
class CGameObject;
class CQEvent;
class CQSID;

class IGameSelectionHost
{
public:
    virtual ~IGameSelectionHost() = default;

    // A map other than the campaign globe has started.
    virtual bool IsPlayableMapRunning();
    virtual bool IsMapClosing(BaseMap* pMap);
    virtual void SetCursor(const char* pszName);
    virtual int GetLocalFaction();
    // The local faction's team number; 0 without one.
    virtual int GetLocalTeam(BaseMap* pMap);
    // The action panels: rebuilt, their executors chosen, the button action
    // of a name, the special button's action (1 to 3).
    virtual void UpdateActionButtons();
    virtual void ChooseButtonActions();
    virtual CAction* FindPanelAction(const CQSID& sidName);
    virtual CAction* GetSpecialButtonAction(int iButton);
    // The actor layer's function-key handler; true when it took the key.
    virtual bool OfferFunctionKey(int iKey);
    // The minimap's pointed ground point; false when it is not pointed at.
    virtual bool GetMinimapGround(Point3& kOut);
    // The input device's mouse position in the desktop's virtual units.
    virtual bool ReadCursor(int32_t& iX, int32_t& iY);
    // An event's screen position in virtual units.
    virtual void ScreenToVirtual(int32_t& iX, int32_t& iY);
    // The ground and the object under a virtual position (0 for none); the
    // object pick honours the application's pick filter.
    virtual bool PickGround(int32_t iX, int32_t iY, Point3& kOut);
    virtual uint32_t PickObject(int32_t iX, int32_t iY);
    // The console's "feedback" switch.
    virtual bool IsFeedbackOn();
    // The ground confirmation ("DefConfirmation" at the point).
    virtual void SpawnConfirmation(const Point3& kAt);
    // The target's own confirmation: its selection decal flashes.
    virtual void FlashTarget(CGameObject& kTarget);
    // The actor's voice of that name (sound priority 6).
    virtual void PlayVoice(Actor& kActor, const char* pszSound);
    // The application's generator (never the map's).
    virtual uint32_t NextRandom();
    // The application's event manager, which the keyboard reaches the
    // selection through; null without one.
    virtual CQEventManager* GetEventManager();

    static IGameSelectionHost& Get();
    // Not owned; null restores the default.
    static void SetCurrent(IGameSelectionHost* pHost);
    // The minimap widget tells the default host the ground point it is
    // pointed at (null: not pointed at); targeting then aims there.
    static void SetMinimapGround(const Point3* pGround);
};

class CGameSelection : public CSelectionSet
{
public:
    // F1 to F12.
    enum : int
    {
        KEY_F1 = 334,
        KEY_F3 = 336,
        KEY_F12 = 345,
        SOUND_PRIORITY = 6,
    };

    explicit CGameSelection(BaseMap* pMap);
    ~CGameSelection() override;

    void EndUpdate() override;
    // The actor's handle leaves the selected actors too; the panels follow
    // at the next update.
    void ForgetObject(CMapObject* pObject) override;
    // False: consumed.
    virtual bool OnInput(CQEvent* pEvent);
    void Update(float fTime) override;
    void UpdateActions() override;
    virtual void SetPendingAction(CAction* pAction);
    virtual void RefreshPendingAction();
    void ActivateAction(CAction* pAction);
    bool UpdateSelectedFlags(bool bForce);
    // Null list: the selected actors.
    Actor* PickSpeaker(const std::vector<uint32_t>* pList);
    Point3 GetTargetGroundPoint(bool bForce);
    uint32_t GetObjectUnderCursor();
    // The pick filter while targeting: no pending action, or one that can
    // target the object.
    bool AcceptPickTarget(CMapObject* pObject);
    // Ends targeting (the action is cancelled).
    void CancelPendingAction();
    // Forgets the pending action without calling it (it is going away).
    void ForgetPendingAction()
    {
        m_pPendingAction = nullptr;
        m_bTargeting = false;
    }

    CAction* GetPendingAction() const { return m_pPendingAction; }
    bool IsTargeting() const { return m_bTargeting; }
    const std::vector<uint32_t>& GetSelectedActors() const { return m_lstSelectedActors; }
    int32_t GetCursorX() const { return m_iCursorX; }
    int32_t GetCursorY() const { return m_iCursorY; }
    // A new position makes the cached ground point and object stale, and the
    // actions' aim until the next UpdateActions: a slow frame can take
    // several mouse events between two updates.
    void SetCursorPosition(int32_t iX, int32_t iY)
    {
        if (iX != m_iCursorX || iY != m_iCursorY)
            m_bGroundStale = m_bObjectStale = m_bAimStale = true;
        m_iCursorX = iX;
        m_iCursorY = iY;
    }

    // The current map's game selection, or null; a selection set with
    // SetCurrent (not owned; null: none) answers instead.
    static CGameSelection* GetCurrent();
    static void SetCurrent(CGameSelection* pSelection);

private:
    // Every keyboard event after the handlers of higher priority (-1).
    class CInputHandler : public CQEventSink
    {
    public:
        CInputHandler(CGameSelection& kOwner, CQEventManager* pManager);
        bool OnEvent(CQEvent* pEvent) override;

    private:
        CGameSelection& m_kOwner;
        uint32_t m_uKeyCategory = 0;
    };

    bool HasControlRight() const;
    void Issue(CAction& kAction, bool bShift);
    void ConfirmTarget(CAction& kAction);
    void ClearPending();

    // Made by the first frame update, on the main thread (the map may be
    // made on the loading thread).
    std::unique_ptr<CInputHandler> m_upInput;
    CAction* m_pPendingAction = nullptr;   // not owned
    bool m_bTargeting = false;
    int32_t m_iCursorX = 0;
    int32_t m_iCursorY = 0;
    Point3 m_kGroundPoint;
    uint32_t m_hObjectUnderCursor = 0;
    bool m_bGroundStale = true;
    bool m_bObjectStale = true;
    // The cursor moved since the actions were last aimed.
    bool m_bAimStale = true;
    bool m_bChanged = false;
    std::vector<uint32_t> m_lstSelectedActors;
};
