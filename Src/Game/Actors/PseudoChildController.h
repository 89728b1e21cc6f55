#pragma once
// CPseudoChildController: moves a scene node that is no child of its
// owner's scene graph so that it follows the owner's model root, composed
// with an offset (identity at construction). Phase 3 only.
#include "Src/Common/Controllers/WorldObjectController.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTransform.h"

class CPseudoChildController : public CWorldObject::CController
{
    QCLASS_DECLARE(CPseudoChildController)

public:
    CPseudoChildController();
    // Binds the node, takes the owner's model root as the parent, attaches
    // itself to the owner and places the node once at time 0.
    CPseudoChildController(CWorldObject* pOwner, NiAVObject* pNode, const CQSID& sidId);
    // Detaches the node from its parent and lets the parent's world object
    // refresh its shown state.
    ~CPseudoChildController() override;
    CPseudoChildController(const CPseudoChildController&) = delete;
    CPseudoChildController& operator=(const CPseudoChildController&) = delete;

    // The node at the parent's world transform composed with the offset;
    // the scale its absolute value. Busy.
    int UpdatePhase3(float fTime) override;

    NiAVObject* GetNode() const { return m_spNode; }
    void SetOffset(const Transform& kOffset) { m_kOffset = kOffset; }

protected:
    NiAVObject* m_pParentNode = nullptr;   // not counted
    RefPtr<NiAVObject> m_spNode;
    Transform m_kOffset;
};

// CVisBoundController ("vis_bound"): a green wireframe of a bounding shape
// of its owner under the map's "__DebugGeometry" root. Kinds: "abv",
// "predict", "stop" (the model's recorded bound), "obb", "aabb", "box",
// "gstop" (one 200-unit grid cell), else a unit sphere; "aabb", "box",
// "sphere", "predict", "stop" and "gstop" have placements of their own.
class CVisBoundController : public CPseudoChildController
{
    QCLASS_DECLARE(CVisBoundController)

public:
    CVisBoundController() = default;
    CVisBoundController(CWorldObject* pOwner, const CQSID& sidKind);

    int UpdatePhase3(float fTime) override;
    // The emissive colour of every material under a wireframe with children.
    void VisitNodes(const Color& kColor);
    const CQSID& GetKind() const { return m_sidKind; }

private:
    CQSID m_sidKind;
};
