#pragma once
// CCameraController: a time controller on a scene camera that moves it
// towards the view of its active operator. It holds at most one operator of each class (created through the
// class record's factory), an operator cycle for the console, the edge-scroll
// input, and the current and desired camera states; each update moves the
// current state towards the desired one at the operator's speeds (all parts
// arriving together), computes the eye, turns the camera to look at the
// target, lets its modifiers disturb the result and writes its local
// transform. Input reaches the active operator through an event sink; a
// change is announced with CAMERA_CHANGED at once. The scene runs it
// whenever the camera's controllers are updated; stopping it (the base's
// active flag) leaves the camera alone.
#include <vector>

#include "Src/Common/App/ICameraController.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTimeController.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

class NiCamera;
class NiAVObject;
class CQEventManager;

// Where the camera is: the point looked at, the eye's elevation above it
// (degrees), the heading (degrees in (-180, 180]; at 0 the eye lies on the -Y
// side and looks towards +Y, positive turns the eye towards +X), the
// distance, and the eye the operator computed from them.
struct TCameraState
{
    Point3 m_kTarget {0.0f, 0.0f, 0.0f};
    float m_fPitch = 70.0f;
    float m_fYaw = 0.0f;
    float m_fDistance = 6000.0f;
    Point3 m_kEye {0.0f, -2052.1f, 5638.2f};

    // The first six values (the eye is computed from them).
    bool SamePlace(const TCameraState& kOther) const;
};

class CCameraController : public NiTimeController, public ICameraController
{
    NI_DECLARE_CLASS()
public:
    // One way of steering the camera. Operators are engine classes with
    // class records; the controller creates them by record.
    class COperator : public CQObject
    {
        QCLASS_DECLARE(COperator)

    public:
        enum : size_t { MAX_NAME_LENGTH = 255 };

        // True passes the event on to further handlers.
        virtual bool HandleInput(CQEvent* /*pEvent*/) { return true; }
        virtual void SetController(CCameraController* pController) { m_pController = pController; }
        // The point looked at; its x and y at least.
        virtual void Move(const Point3& /*kPoint*/) {}
        virtual void Rotate(float /*fYaw*/) {}
        virtual void Activate(bool /*bActive*/) {}
        // Operators that write the camera themselves (DrivesCamera).
        virtual bool ApplyToCamera(float /*fTime*/, NiCamera* /*pkCamera*/) { return false; }
        // Writes the desired state; true when anything changed.
        virtual bool Update(float fTime, TCameraState& kState) = 0;
        virtual bool DrivesCamera() { return false; }
        virtual void GetSpeeds(float& fMove, float& fPitch, float& fYaw) = 0;
        virtual void GetTransitionSpeeds(float& fMove, float& fPitch, float& fYaw);
        virtual void ComputeEye(const TCameraState& kState, Point3& kEye) = 0;
        virtual bool AllowsEdgeScroll() { return true; }
        // Null leaves the name empty; longer names are cut.
        virtual void SetName(const char* pszName);
        virtual const char* GetName() const { return m_strName.GetText(); }
        virtual void Reset() {}
        virtual void SetDefaults() = 0;

        CCameraController* GetController() const { return m_pController; }

    protected:
        CCameraController* m_pController = nullptr;
        CQString m_strName;
    };

    // Disturbs the final eye and rotation of every update. The controller
    // owns its modifiers; one removes itself from the list when deleted, and
    // may delete itself inside Apply.
    class CModifier : public CQObject
    {
        QCLASS_DECLARE(CModifier)

    public:
        explicit CModifier(CCameraController* pController) : m_pController(pController) {}
        ~CModifier() override;
        CModifier(const CModifier&) = delete;
        CModifier& operator=(const CModifier&) = delete;

        virtual bool Apply(float /*fTime*/, Point3& /*kEye*/, Matrix3& /*kRotation*/) { return false; }
        CCameraController* GetController() const { return m_pController; }

    protected:
        CCameraController* m_pController;
    };

    // The controller's own event; it carries no data.
    static uint32_t CAMERA_CHANGED;

    // The controller goes on the camera's controller chain and holds the
    // camera; the camera may be null (the states still move). Its creator
    // owns it and deletes it: a reference of its own keeps the chain from
    // deleting it, and the destructor takes it off the camera.
    explicit CCameraController(NiCamera* pkCamera);
    ~CCameraController() override;
    CCameraController(const CCameraController&) = delete;
    CCameraController& operator=(const CCameraController&) = delete;

    // The operator class of a console kind, and the kind of a class; null
    // and OPERATOR_NONE for what has no class here.
    static const TClassRecord* GetOperatorClass(TOperator eOperator);
    static TOperator GetOperatorKind(const TClassRecord* pRecord);
    // The eight operators of the main camera, named as the console knows
    // them, in the base application's order.
    void AddMainOperators();

    // The map's extent in world units, which bounds the strategy views;
    // none without a map.
    void SetMapExtent(float fX, float fY);
    void ClearMapExtent() { m_bHasMap = false; }
    bool GetMapExtent(float& fX, float& fY) const;

    // The target setter for a camera (null takes it off its camera).
    void SetCamera(NiCamera* pkCamera);
    NiCamera* GetCamera() const { return m_spCamera; }
    bool IsActive() const { return GetActive(); }

    // Nothing when one of the class is held (the first keeps its name).
    void AddOperator(const TClassRecord* pRecord, const char* pszName);
    // True when the class is active afterwards; a class that is not held
    // leaves the old operator active (told it is no longer).
    bool SetActiveOperator(const TClassRecord* pRecord);
    // Exactly the class (derived classes do not match).
    COperator* GetOperator(const TClassRecord* pRecord) const;
    COperator* GetActiveOperatorObject() const { return m_pActive; }
    // The mouse and then the keyboard category of the input events, at
    // priority -1, through the manager given (the application's when null).
    void RegisterInputEvents(CQEventManager* pManager = nullptr);
    // The active operator's answer; true without one.
    bool HandleInput(CQEvent* pEvent);
    void AddModifier(CModifier* pModifier);
    // Every occurrence; the modifier is not deleted.
    void RemoveModifier(CModifier* pModifier);
    size_t GetModifierCount() const { return m_vecModifiers.size(); }
    // Tells the active operator, then the current target becomes the point.
    void Move(const Point3& kPoint);
    // Tells the active operator, then the current heading and eye turn.
    void Rotate(float fYaw);

    float GetEdgeScrollX() const { return m_afEdgeScroll[0]; }
    // The map view's edge scrolling writes the direction only while allowed.
    void SetEdgeScrollAllowed(bool bAllowed) { m_bEdgeScrollAllowed = bAllowed; }
    bool IsEdgeScrollAllowed() const { return m_bEdgeScrollAllowed; }
    float GetEdgeScrollY() const { return m_afEdgeScroll[1]; }
    float GetLastUpdateTime() const { return m_fLastUpdateTime; }
    const TCameraState& GetCurrentState() const { return m_Current; }
    const TCameraState& GetDesiredState() const { return m_Desired; }
    bool IsInTransition() const { return m_bInTransition; }
    // Raised by every update whose operator reported a change.
    unsigned GetChangeCount() const { return m_uChanges; }

    // NiTimeController: the target is a camera, or nothing; a copy of a
    // camera takes no camera controller (the copy of the chain goes on with
    // the next controller).
    NiObject* CreateClone(NiCloneContext& context) override;
    void SetTarget(NiObjectNET* pTarget) override;
    bool AcceptsTarget(NiObjectNET* pTarget) const override;
    bool IsSavedToStream() const override { return false; }

    // ICameraController
    void SetEdgeScroll(float fX, float fY) override;
    // The base's active flag; an inactive controller stops scrolling and
    // leaves the camera alone.
    void SetActive(bool bActive) override;
    TOperator GetActiveOperator() override;
    const char* GetActiveOperatorName() override;
    // Every operator resets, then the camera jumps to the active one's view
    // at the application's current time.
    void Reset() override;
    void SetOperator(TOperator eOperator) override;
    void ClearCycle() override;
    void AddToCycle(const char* pszName) override;
    void CycleOperator() override;
    void PlaceFirstPerson(const Point3& kPosition, const Point3& kDirection) override;
    void SetFollowTarget(CWorldObject* pTarget) override;
    // The first-person operator's camera points.
    void LoadPositions(CQVarObject& kPositions) override;
    void SavePositions(CQVarObject& kMapTarget) override;
    // The camera's controllers and the application's frame call it with the
    // application time; a second call at the time of the last one (the camera
    // updated twice in a frame) does nothing.
    void Update(float fTime) override;
    void SetPosition(const Point3& kPosition) override { Move(kPosition); }
    void SetRotation(float fYawDegrees) override { Rotate(fYawDegrees); }
    void Refresh() override { Run(m_fLastUpdateTime); }

    // Angles into (-180, 180].
    static float WrapDegrees(float fDegrees);
    // a towards b by a step s > 0, the shorter way round.
    static float ApproachDegrees(float fFrom, float fTo, float fStep);
    // The rotation whose columns are the view direction, up and right for
    // an eye looking at a target; false when the eye is at the target or
    // looks straight up or down.
    static bool LookRotation(const Point3& kEye, const Point3& kTarget, float fPitch, Matrix3& kRotation);

private:
    class CInputSink : public CQEventSink
    {
    public:
        CInputSink(CCameraController* pController, CQEventManager* pManager)
            : CQEventSink(nullptr, pManager), m_pController(pController)
        {
        }
        bool OnEvent(CQEvent* pEvent) override { return m_pController->HandleInput(pEvent); }

    private:
        CCameraController* m_pController;
    };

    // The update proper, at any time.
    void Run(float fTime);
    // Moves the current state towards the operator's; true when the
    // operator reported a change.
    bool Advance(float fTime);
    // Immediate delivery through the application's event manager.
    void DeliverChanged();

    RefPtr<NiCamera> m_spCamera;
    COperator* m_pActive = nullptr;
    using TOperatorList = std::vector<COperator*, CQSTLAllocator<COperator*>>;
    TOperatorList m_vecOperators;  // owned
    TOperatorList m_vecCycle;
    using TModifierList = std::vector<CModifier*, CQSTLAllocator<CModifier*>>;
    TModifierList m_vecModifiers;  // owned
    CInputSink* m_pInput = nullptr;  // owned; made by RegisterInputEvents
    uint32_t m_uMouseCategory = 0;
    uint32_t m_uKeyCategory = 0;
    float m_afEdgeScroll[2] = {0.0f, 0.0f};
    bool m_bEdgeScrollAllowed = true;
    // The operators' last update time (the base's last time is the scene's).
    float m_fLastUpdateTime = 0.0f;
    TCameraState m_Current;
    TCameraState m_Desired;
    bool m_bInTransition = false;
    unsigned m_uChanges = 0;
    bool m_bHasMap = false;
    float m_afMapExtent[2] = {0.0f, 0.0f};
};
