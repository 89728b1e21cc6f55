/*
 * Answers visibility and extent questions about scene objects. The two frustum tests reject a
 * shape only when a single plane has it wholly behind, so a shape outside near a corner of the
 * frustum may still pass. The box computation walks a subtree recursively and grows the caller's
 * box, which it never resets.
 */
#include "library/scenegraph/SceneBounds.h"

#include <cmath>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "library/scenegraph/AABox.h"

bool IsSphereInFrustum(const NiCamera* pkCamera, const SphereBound& kSphere)
{
    for (uint32_t i = 0; i < NiCamera::FRUSTUM_PLANES; i++)
    {
        // Touching from behind counts as outside: with radius 2 a distance of -2 is rejected, -1.9
        // is not.
        if (pkCamera->GetFrustumPlane(i).Distance(kSphere.m_kCenter) <= -kSphere.m_fRadius)
            return false;
    }
    return true;
}

bool IsBoxInFrustum(float fMinX, float fMaxX, float fMinY, float fMaxY, float fMinZ, float fMaxZ,
                    const NiCamera* pkCamera)
{
    // Written as a negated test so that a NaN bound is rejected too.
    if (!(fMinX <= fMaxX && fMinY <= fMaxY && fMinZ <= fMaxZ))
        return false;
    for (uint32_t i = 0; i < NiCamera::FRUSTUM_PLANES; i++)
    {
        const Plane& kPlane = pkCamera->GetFrustumPlane(i);
        bool bAllBehind = true;
        for (int c = 0; c < 8 && bAllBehind; c++)
        {
            // The bits of c pick the maximum for x, y and z: c = 5 is (max x, min y, max z).
            const Point3 kCorner(c & 1 ? fMaxX : fMinX, c & 2 ? fMaxY : fMinY, c & 4 ? fMaxZ : fMinZ);
            bAllBehind = kPlane.Distance(kCorner) <= 0.0f;
        }
        if (bAllBehind)
            return false;
    }
    return true;
}

void ComputeWorldAABB(const NiAVObject* pkObject, AABox& kBox, const Transform* pkParentTransform, bool bSkipCulled)
{
    if (!pkObject || (bSkipCulled && pkObject->GetAppCulled()))
        return;
    Transform kComposed;
    // Without a parent transform the stored world transform is used, so it must be up to date.
    const Transform* pkTransform = &pkObject->GetWorldTransform();
    if (pkParentTransform)
    {
        kComposed = Transform::Compose(*pkParentTransform, pkObject->GetLocalTransform());
        pkTransform = &kComposed;
    }
    if (const NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject))
    {
        const NiGeometryData* pkData = pkGeometry->GetModelData();
        const Point3* pkVertex = pkData ? pkData->GetVertices() : nullptr;
        const uint16_t usCount = pkVertex ? pkData->GetActiveVertexCount() : 0;
        for (uint16_t i = 0; i < usCount; i++)
            kBox.Include(pkTransform->TransformPoint(pkVertex[i]));
        return;
    }
    if (const NiNode* pkNode = DynamicCast<NiNode>(pkObject))
    {
        // The composed transform is handed down only when the caller gave one; otherwise null
        // makes each child use its own world transform.
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
            ComputeWorldAABB(pkNode->GetAt(i), kBox, pkParentTransform ? pkTransform : nullptr, bSkipCulled);
    }
}

Point3 AnyPerpendicular(const Point3& kV)
{
    const float fX = std::fabs(kV.x), fY = std::fabs(kV.y), fZ = std::fabs(kV.z);
    Point3 kAxis = Point3::UNIT_Z;
    if (fY <= fX && fY <= fZ)
        kAxis = Point3::UNIT_Y;
    else if (fX <= fZ)
        kAxis = Point3::UNIT_X;
    // The axis of the smallest component is far from parallel to v, which keeps the product well
    // away from zero: (0,0,5) crossed with y gives (-5,0,0), then (-1,0,0). The vector must have a
    // length.
    Point3 kPerpendicular = kV.Cross(kAxis);
    kPerpendicular.Unitize();
    return kPerpendicular;
}
