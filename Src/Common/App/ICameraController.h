#pragma once
// What the application asks of the camera controller: the edge-scroll input
// of a frame, whether it is active (an inactive one stops scrolling), and the
// console's operator switches: the active operator, a reset, a switch by
// operator kind, the cycle of named operators, the first-person placement
// and the follow target. The camera subsystem implements it.
class CQVarObject;
class CWorldObject;
class Point3;

class ICameraController
{
public:
    // The operator classes, registered under the names "def", "free",
    // "follow", "lookat", "orbit", "meta", "fps" and "play"; the galaxy
    // operator has no console name.
    enum TOperator
    {
        OPERATOR_NONE,
        OPERATOR_DEFAULT,
        OPERATOR_FREE,
        OPERATOR_FOLLOW,
        OPERATOR_LOOKAT,
        OPERATOR_ORBIT,
        OPERATOR_META,
        OPERATOR_FPS,
        OPERATOR_PLAY,
        OPERATOR_GALAXY,
    };

    virtual ~ICameraController() = default;

    // Each component -1, 0 or +1; y is +1 at the top edge.
    virtual void SetEdgeScroll(float fX, float fY) = 0;
    virtual void SetActive(bool bActive) = 0;

    virtual TOperator GetActiveOperator() { return OPERATOR_NONE; }
    // The registered name of the active operator; null without one.
    virtual const char* GetActiveOperatorName() { return nullptr; }
    virtual void Reset() {}
    virtual void SetOperator(TOperator /*eOperator*/) {}
    virtual void ClearCycle() {}
    // Compared without regard to case; names of no registered operator are skipped.
    virtual void AddToCycle(const char* /*pszName*/) {}
    // Activates the operator after the active one in the cycle, or the
    // first one when the active one is not in it or is its last.
    virtual void CycleOperator() {}
    // Only while the first-person operator is active.
    virtual void PlaceFirstPerson(const Point3& /*kPosition*/, const Point3& /*kDirection*/) {}
    // Only while a follow operator is active; null follows nothing.
    virtual void SetFollowTarget(CWorldObject* /*pTarget*/) {}
    // The first-person operator's stored positions: read from a map's
    // "camera_poss" child; written into a "camera_poss" child of the
    // target when there are any.
    virtual void LoadPositions(CQVarObject& /*kPositions*/) {}
    virtual void SavePositions(CQVarObject& /*kMapTarget*/) {}

    // Moves the camera towards the active operator's view and writes it
    // into the camera, at the application time; the camera's update runs it
    // when the controller is one of the camera's time controllers.
    virtual void Update(float /*fTime*/) {}
    // The point looked at, and the heading in degrees (0 looks along +Y,
    // positive turns the eye towards +X).
    virtual void SetPosition(const Point3& /*kPosition*/) {}
    virtual void SetRotation(float /*fYawDegrees*/) {}
    // Writes the camera for the state as it stands, moving nothing by
    // elapsed time.
    virtual void Refresh() {}

    // The follow operator and the two derived from it.
    static bool IsFollowOperator(TOperator eOperator)
    {
        return eOperator == OPERATOR_FOLLOW || eOperator == OPERATOR_LOOKAT || eOperator == OPERATOR_ORBIT;
    }
};
