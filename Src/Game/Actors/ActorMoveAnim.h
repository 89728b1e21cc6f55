#pragma once
// What an actor shows while it moves: the choice of "idle", "run",
// "run_left", "run_right" or "turn" and the run's playback speed
// (ChooseMoveAnimation, from the movement the logic computed), the time
// controller that keeps the run cycle in place under the model once per
// frame (CNiMoveAnimController), and the animator's text keys "Foot01_down"
// to "Foot04_down" and "snd:" with a name of the definition's "sounds"
// (CActorTextKeys). Presentation only: the logic never reads anything
// decided here.
#include <cstdint>
#include <functional>

#include "Src/Common/Data/TAnimRecord.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/AnimationCallback.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

class Actor;

// The animation requests' priorities.
enum : int
{
    MOVEANIM_IDLE_PRIORITY = -100,
    MOVEANIM_RUN_PRIORITY = -40,
    MOVEANIM_TURN_PRIORITY = -180,
};

struct TMoveAnimInput
{
    Vec3 m_kVelocity{};
    // The active behaviour's kind; -1 without one.
    int m_iBehaviorKind = -1;
    TFixp m_xSpeed2D{};
    TFixp m_xSpeed{};
    TFixp m_xAltitude{};
    TFixp m_xNominalSpeed{};
    // Degrees; 0 turns the side runs off.
    TFixp m_xThreshold{};
    // The facing and the motion, by heading in the ground plane.
    Vec3 m_kReference{};
    Vec3 m_kMotion{};
    TFixp m_xScale{1};
    // The end of the current turn and the time now.
    TFixp m_xTurnEnd{};
    TFixp m_xNow{};
};

struct TMoveAnimChoice
{
    enum EKind
    {
        NONE,    // the request stands as it is
        PLAY,    // m_sidAnim at m_iPriority for m_xDuration
        IDLE,    // the animation controller's idle
    };
    EKind m_eKind = NONE;
    CQSID m_sidAnim;
    int m_iPriority = 0;
    // The largest float for an unlimited request.
    TFixp m_xDuration{};
    // The run's playback speed; 0 leaves the sequence's own.
    TFixp m_xFrequency{};
};

// The sequence's ground speed of an animation id (0 when it has none).
using TSequenceSpeed = std::function<TFixp(const CQSID&)>;

TMoveAnimChoice ChooseMoveAnimation(const TMoveAnimInput& kIn, const TSequenceSpeed& pfnSpeed);

// The signed angle in degrees, in (-180, 180], from the heading of a to the
// heading of b (x and y only).
TFixp HeadingDifference(const Vec3& a, const Vec3& b);

// The run cycle's offset under the model: the root displacement so far in
// the cycle (fPhase seconds of kMove's cycle), less the root translation
// kRoot the animation gave, times the scale. Zero for a motion without a
// displacement or a cycle length, or a negative phase.
Point3 RunCycleOffset(const TAnimMovement& kMove, float fPhase, const Point3& kRoot, float fScale);

// Placed last in the animated root's controller list, so that it runs after
// the node's animation in the same frame; each update calls its actor's
// SelectMoveAnims.
class CNiMoveAnimController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    explicit CNiMoveAnimController(Actor* pActor = nullptr) : m_pActor(pActor) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    // Null detaches; a node takes it at the end of its list.
    void SetTarget(NiObjectNET* pTarget) override;
    bool IsSavedToStream() const override { return false; }
    bool AcceptsTarget(NiObjectNET* pTarget) const override;

    Actor* GetActor() const { return m_pActor; }
    void SetActor(Actor* pActor) { m_pActor = pActor; }

private:
    Actor* m_pActor;   // not counted: the actor detaches it when it goes
};

// The animator's text keys of an actor: a key that begins "Foot01" to
// "Foot04" is that foot's step; "snd:" and a name plays the definition's
// sounds of that name.
class CActorTextKeys : public AnimationCallback
{
public:
    explicit CActorTextKeys(Actor* pActor) : m_pActor(pActor) {}
    virtual ~CActorTextKeys() = default;

    void OnSequenceActivated(NiCharacterAnimator*, int32_t, float, float) override {}
    void OnSequenceDeactivated(NiCharacterAnimator*, int32_t, float, float) override {}
    void OnTextKey(NiCharacterAnimator* pkAnimator, int32_t iSequenceID, const char* pcTextKey, float fCurrentTime,
                   float fEventTime) override;
    void OnSequenceEnd(NiCharacterAnimator*, int32_t, float, float) override {}

    // The foot (1 to 4) of a key, 0 for any other key.
    static int FootOfKey(const char* pcTextKey);

    Actor* m_pActor;   // not counted
};
