#pragma once
// CAimingController: turns the parts of an actor's model that carry its
// weapons toward their targets. Groups are anchored at the scene nodes named
// "rot_grp", "gun_slot" or "jack"; "rot_x" (pitch) and "rot_z" (yaw) nodes
// join the group of their nearest anchored ancestor. Targets, angles and the
// aiming error are logic (phase 2, TFixp degrees); the nodes turn in the
// post-update, and the current angle changes only inside the deterministic
// section.
#include <cstdint>
#include <functional>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Movement/MoveTarget.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/FixpVector.h"

class CAnimation;
class CGLNode;
class CGBSequence;

class CAimingController : public CWorldObject::CController
{
    QCLASS_DECLARE(CAimingController)

public:
    struct TGroup;

    struct TNode
    {
        TGroup* m_pGroup = nullptr;
        TNode* m_pNext = nullptr;
        Vec3 m_kAxis;
        TFixp m_xSpeed{};
        TFixp m_xMin;
        TFixp m_xMax;
        CGLNode* m_pLogicNode = nullptr;
        RefPtr<NiAVObject> m_spScene;   // carries the "aim_axis" entry
        RefPtr<NiControllerSequence> m_spSequence;   // shows the angle as a frame
        CQVarObjectPtr m_spBlend;
        CQSID m_sidName;
        TFixp m_xStartTime{};
        TFixp m_xStartAngle{};
        TFixp m_xCurAngle{};
        TFixp m_xTargetAngle{};

        bool IsPitch() const;
        bool IsYaw() const;
    };

    struct TGroup
    {
        CAimingController* m_pController = nullptr;
        TGroup* m_pNext = nullptr;
        TNode* m_pNodes = nullptr;
        CTarget m_kTarget;
        TFixp m_xPredictTime{};
        TFixp m_xLastRequest;
        CGLNode* m_pAnchor = nullptr;
        uint8_t m_ucAxes = 0;
    };

    CAimingController();
    ~CAimingController() override;

    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;
    void PostUpdate(float fTime) override;
    bool OnModelChanged(TModelData* pOldModel, CQObject* pToken) override;
    // With the target's int "dump" set, the diagnostic values too.
    void Save(CQVarObject& target, bool bFull) override;

    // True when the model data is the owner's; otherwise the nodes are built.
    bool IsModelReady(TModelData* pModel);
    virtual void BuildAimNodes();

    // The group of the nearest node at or above the scene node that carries
    // an "aim_axis" entry, or null.
    static TGroup* GetAimAxis(NiAVObject* pScene);
    // One accepted request per logic step; false for a later one.
    bool SetTarget(TGroup& kGroup, const CTarget& kTarget, TFixp xPredictTime);
    // The aiming error in degrees (0 when every axis can reach the target).
    TFixp CalcAiming(TGroup& kGroup, TFixp xTime);
    // The angle the node needs to face the point.
    static TFixp CalcAngles(const TNode& kNode, const Vec3& kPoint);
    // Seconds the slowest node of the group still turns.
    static TFixp GetMaxAimTime(const TGroup& kGroup);
    // Turns the node to the angle; true when the angle was within its limits.
    bool ApplyAim(TNode& kNode, TFixp xAngle);

    TGroup* GetGroups() const { return m_pGroups; }
    TFixp GetLastVisualUpdate() const { return m_xLastVisual; }

protected:
    TFixp LogicTime() const;
    bool OwnerDead() const;
    void ClearGroups();
    TGroup* NewGroup(CGLNode* pAnchor);
    void AddNode(NiAVObject* pScene, bool bPitch, CQVarObject* pBlend);
    TFixp SetAngle(TNode& kNode, TFixp xAngle, TFixp xTime);
    bool UpdateNode(TNode& kNode, TFixp xTime);
    // Poses the node's sequence at the frame of the angle, at the logic time.
    void ShowAimFrame(TNode& kNode, TFixp xAngle);

    TGroup* m_pGroups = nullptr;
    TFixp m_xLastVisual;
};

// Inside the arc from lo to hi; with hi < lo the arc wraps through +-180.
bool AimInArc(TFixp a, TFixp xLo, TFixp xHi);
// The angle, or the limit nearer to it (a tie gives the minimum).
TFixp AimClampAngle(TFixp a, TFixp xMin, TFixp xMax);
// From s toward g by at most k degrees, never through the forbidden middle
// of a wrapped arc.
TFixp AimTurnToward(TFixp s, TFixp g, TFixp k, TFixp xMin, TFixp xMax);

// The key time that shows the angle: its way from min (in [0, 360)) over the
// arc from min to max (in (0, 360]) times half the length.
float AimFrameTime(TFixp xAngle, TFixp xMin, TFixp xMax, float fLength);

// Blends the base animation with the aim animations of the blend definition
// for the angle a: entries named by a base id hold an angle w, their children
// named by an aim id an angle v. Further than 5 degrees from the base entry's
// w, each aim animation on a's side of w plays, weighted by how far a has
// gone from w toward v; the others found are stopped.
void AimApplyBlend(CQVarObject& kDefinition, const CQSID& sidBase, CGBSequence* pBase, TFixp a, TFixp xNow,
                   const std::function<CAnimation*(const CQSID&)>& fnFind);
