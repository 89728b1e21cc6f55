/*
 * Walks a scene graph with a ray and adds a record to the picker for what it hits. PickObject
 * rejects an object by its bounding sphere, then hands nodes to PickNode, which calls PickObject
 * again for children, and triangle geometry to PickTriangles. There the ray is moved into model
 * space and tested triangle by triangle, and GeometryPick::Record fills in each hit. Results
 * gather in the picker in the order found; the boolean handed back up only tells whether there was
 * a hit.
 */
#include "engine/scene/collision/NiRayPick.h"

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSwitchNode.h"
#include "engine/scene/NiTriBasedGeom.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/collision/NiPickRecord.h"
#include "engine/scene/collision/NiPicker.h"

namespace
{
constexpr float DET_EPSILON = 0.00001f;

// Solves origin + t * direction = v0 + u * e1 + v * e2 as ratios over one determinant. The
// numerators are checked against the determinant first, so a miss costs no division and leaves the
// outputs unwritten. The direction comes before the origin in the parameters.
inline bool RayTriangle(const Point3& kV0, const Point3& kV1, const Point3& kV2, const Point3& kDirection,
                        const Point3& kOrigin, bool bFrontOnly, float& fT, float& fU, float& fV)
{
    const Point3 kE1 = kV1 - kV0;
    const Point3 kE2 = kV2 - kV0;
    const Point3 kP = kDirection.Cross(kE2);
    const float fDet = kP.Dot(kE1);
    const Point3 kS = kOrigin - kV0;
    float fA, fB, fG;
    if (fDet >= DET_EPSILON)
    {
        // The ray runs against the normal e1 x e2: the front side.
        fA = kS.Dot(kP);
        // Compares u with 0 and 1 before dividing: with fDet 4, fA 1 stands for u = 0.25, while 5
        // lies outside.
        if (fA < 0.0f || fA > fDet)
            return false;
        const Point3 kQ = kS.Cross(kE1);
        fB = kDirection.Dot(kQ);
        if (fB < 0.0f || fA + fB > fDet)
            return false;
        fG = kE2.Dot(kQ);
        if (fG < 0.0f)
            return false;
    }
    else if (fDet <= -DET_EPSILON && !bFrontOnly)
    {
        // Seen from the back the determinant is negative, so the comparisons flip: with fDet -4,
        // fA must lie between -4 and 0. The signs cancel in the divisions below.
        fA = kS.Dot(kP);
        if (fA > 0.0f || fA < fDet)
            return false;
        const Point3 kQ = kS.Cross(kE1);
        fB = kDirection.Dot(kQ);
        if (fB > 0.0f || fA + fB < fDet)
            return false;
        fG = kE2.Dot(kQ);
        if (fG > 0.0f)
            return false;
    }
    else
        return false;
    fU = fA / fDet;
    fV = fB / fDet;
    fT = fG / fDet;
    return true;
}

template <class T>
inline T Interpolate(const T* pkValues, uint16_t i0, uint16_t i1, uint16_t i2, float fU, float fV)
{
    // u weighs corner i1, v corner i2 and the rest i0, so the weights add up to 1: u = 0.25 and v
    // = 0.25 leave 0.5 for i0.
    const float fW = 1.0f - fU - fV;
    return pkValues[i0] * fW + pkValues[i1] * fU + pkValues[i2] * fV;
}

inline ColorA InterpolateColor(const ColorA* pkColors, uint16_t i0, uint16_t i1, uint16_t i2, float fU, float fV)
{
    const float fW = 1.0f - fU - fV;
    const ColorA& k0 = pkColors[i0];
    const ColorA& k1 = pkColors[i1];
    const ColorA& k2 = pkColors[i2];
    return ColorA(k0.r * fW + k1.r * fU + k2.r * fV, k0.g * fW + k1.g * fU + k2.g * fV,
                  k0.b * fW + k1.b * fU + k2.b * fV, k0.a * fW + k1.a * fU + k2.a * fV);
}

// The ray in a geometry's model space and what a hit there records.
struct GeometryPick
{
    NiPicker& m_kPicker;
    NiTriBasedGeom& m_kGeometry;
    const NiTriBasedGeomData& m_kData;
    const Point3* m_pkVertex;
    Point3 m_kOrigin;
    Point3 m_kDirection;

    void Record(uint16_t usTriangle, uint16_t i0, uint16_t i1, uint16_t i2, float fT, float fU, float fV) const;
};

void GeometryPick::Record(uint16_t usTriangle, uint16_t i0, uint16_t i1, uint16_t i2, float fT, float fU,
                          float fV) const
{
    const Transform& kWorld = m_kGeometry.GetWorldTransform();
    const bool bWorld = m_kPicker.m_eCoordinateType == NiPicker::WORLD_COORDINATES;
    NiPickRecord* pkRecord = new NiPickRecord(&m_kGeometry);
    const Point3 kPoint = m_kOrigin + m_kDirection * fT;
    pkRecord->m_kIntersect = bWorld ? kWorld.m_Rotate.TransformVector(kPoint) * kWorld.m_fScale + kWorld.m_Translate
                                    : kPoint;
    // Counted in lengths of the ray's direction, not in model units, so the picker can compare
    // hits on geometries of different scale.
    pkRecord->m_fDistance = fT;
    pkRecord->m_usTriangleIndex = usTriangle;
    pkRecord->m_ausVertexIndex[0] = i0;
    pkRecord->m_ausVertexIndex[1] = i1;
    pkRecord->m_ausVertexIndex[2] = i2;

    const Point2* pkTexture = m_kData.GetTextureSet(0);
    pkRecord->m_kTexture = (m_kPicker.m_bReturnTexture && pkTexture) ? Interpolate(pkTexture, i0, i1, i2, fU, fV)
                                                                      : Point2(0.0f, 0.0f);
    if (m_kPicker.m_bReturnNormal)
    {
        const Point3* pkNormal = m_kData.GetNormals();
        // Without smooth normals the face normal e1 x e2 is used, the same one that defines the
        // front side in RayTriangle.
        Point3 kNormal = (m_kPicker.m_bReturnSmoothNormal && pkNormal)
                             ? Interpolate(pkNormal, i0, i1, i2, fU, fV)
                             : (m_pkVertex[i1] - m_pkVertex[i0]).Cross(m_pkVertex[i2] - m_pkVertex[i0]);
        kNormal.Unitize();
        // The scale is uniform, so rotating is enough and the normal keeps its unit length.
        pkRecord->m_kNormal = bWorld ? kWorld.m_Rotate.TransformVector(kNormal) : kNormal;
    }
    const ColorA* pkColor = m_kData.GetColors();
    pkRecord->m_kColor = (m_kPicker.m_bReturnColor && pkColor) ? InterpolateColor(pkColor, i0, i1, i2, fU, fV)
                                                                : ColorA(1.0f, 1.0f, 1.0f, 1.0f);
    // The picker owns the record from here on and deletes it in ClearResults.
    m_kPicker.AddRecord(pkRecord);
}

bool PickTriangles(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, NiTriBasedGeom& kGeometry)
{
    // PickObject has already tested the bounding sphere, which is all a bounds-only pick asks for.
    if (kPicker.m_eIntersectType == NiPicker::BOUND_INTERSECT)
    {
        kPicker.AddRecord(new NiPickRecord(&kGeometry));
        return true;
    }
    const NiTriBasedGeomData* pkData = static_cast<const NiTriBasedGeomData*>(kGeometry.GetModelData());
    if (!pkData || !pkData->GetVertices())
        return false;
    // Moved once into model space; ray parameters are the same in both.
    const Transform& kWorld = kGeometry.GetWorldTransform();
    // The transform is undone in reverse: translation, then rotation by its transpose, then scale,
    // which must not be 0. The direction is not made unit length: at scale 2, direction (0, 0, 2)
    // becomes (0, 0, 1) and a plane at z = 8 moves to z = 4, so t is 4 in both spaces.
    const float fInvScale = 1.0f / kWorld.m_fScale;
    const GeometryPick kPick{kPicker,
                             kGeometry,
                             *pkData,
                             pkData->GetVertices(),
                             kWorld.m_Rotate.TransposeTransformVector(kOrigin - kWorld.m_Translate) * fInvScale,
                             kWorld.m_Rotate.TransposeTransformVector(kDirection) * fInvScale};
    const bool bFrontOnly = kPicker.m_bFrontOnly;
    // Stopping at the first hit is allowed only without sorting; otherwise a later triangle may be
    // closer.
    const bool bFirst = kPicker.m_ePickType == NiPicker::FIND_FIRST && kPicker.m_eSortType == NiPicker::NO_SORT;
    const Point3* pkVertex = kPick.m_pkVertex;

    const uint16_t usTriangles = pkData->GetTriangleCount();
    // A triangle list is read in place; strips answer triangle by triangle.
    const NiTriShapeData* pkList = DynamicCast<NiTriShapeData>(pkData);
    const uint16_t* pusIndices = pkList ? pkList->GetTriList() : nullptr;
    // The list is read directly only if it holds three indices for each triangle; if not, the
    // corners are asked for one triangle at a time.
    const bool bList = pusIndices && pkList->GetTriListLength() >= 3u * usTriangles;

    bool bHit = false;
    for (uint32_t t = 0; t < usTriangles; t++)
    {
        uint16_t i0, i1, i2;
        if (bList)
        {
            i0 = pusIndices[3 * t];
            i1 = pusIndices[3 * t + 1];
            i2 = pusIndices[3 * t + 2];
        }
        else
            pkData->GetTriangleCorners((uint16_t)t, i0, i1, i2);
        float fT, fU, fV;
        if (!RayTriangle(pkVertex[i0], pkVertex[i1], pkVertex[i2], kPick.m_kDirection, kPick.m_kOrigin, bFrontOnly,
                         fT, fU, fV))
            continue;
        kPick.Record((uint16_t)t, i0, i1, i2, fT, fU, fV);
        if (bFirst)
            return true;
        bHit = true;
    }
    return bHit;
}

bool PickNode(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, NiNode& kNode)
{
    // Here the node itself is the answer and its children are not visited. With FIND_ALL the walk
    // goes on down and the node gets no record of its own.
    if (kPicker.m_eIntersectType == NiPicker::BOUND_INTERSECT && kPicker.m_ePickType == NiPicker::FIND_FIRST)
    {
        kPicker.AddRecord(new NiPickRecord(&kNode));
        return true;
    }
    if (NiSwitchNode* pkSwitch = DynamicCast<NiSwitchNode>(&kNode))
    {
        // A negative index selects no child, so nothing below the switch is picked.
        const int32_t iIndex = pkSwitch->GetIndex();
        if (iIndex < 0)
            return false;
        if (kPicker.StopsEarly())
            return true;
        NiAVObject* pkChild = pkSwitch->GetActiveChild();
        return pkChild && PickObject(kOrigin, kDirection, kPicker, pkChild);
    }
    bool bHit = false;
    const uint32_t uiCount = kNode.GetArrayCount();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // Asked before each child, so a record made by an earlier sibling or elsewhere in the walk
        // ends the loop.
        if (kPicker.StopsEarly())
            return true;
        // Empty slots are skipped. The call runs even when bHit is already true, so later siblings
        // still add their records.
        if (NiAVObject* pkChild = kNode.GetAt(i))
            bHit |= PickObject(kOrigin, kDirection, kPicker, pkChild);
    }
    return bHit;
}
} // namespace

bool RayHitsBound(const Point3& kOrigin, const Point3& kDirection, const SphereBound& kBound)
{
    const Point3 kW = kOrigin - kBound.m_kCenter;
    const float fK = kW.SqrLength() - kBound.m_fRadius * kBound.m_fRadius;
    if (fK <= 0.0f)
        return true;
    // Outside the sphere the ray must head towards the centre and the quadratic for the crossing
    // must have a real root; neither a square root nor a unit direction is needed. From 5 away
    // with radius 3, straight at the centre with unit direction, 16 <= 25 is a hit.
    const float fB = kDirection.Dot(kW);
    return fB < 0.0f && fK * kDirection.SqrLength() <= fB * fB;
}

bool IntersectRayTriangle(const Point3& kV0, const Point3& kV1, const Point3& kV2, const Point3& kDirection,
                          const Point3& kOrigin, bool bFrontOnly, Point3& kPoint, float& fT, float& fU, float& fV)
{
    if (!RayTriangle(kV0, kV1, kV2, kDirection, kOrigin, bFrontOnly, fT, fU, fV))
        return false;
    // Lies in the same space as the corners and the ray; on a miss it is left untouched.
    kPoint = kOrigin + kDirection * fT;
    return true;
}

bool PickObject(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, NiAVObject* pkObject)
{
    // A rejected node takes its whole subtree with it, so its world bound has to enclose its
    // children. The cull flag counts only when the picker asks for it.
    if (!pkObject || (kPicker.m_bObserveAppCullFlag && pkObject->GetAppCulled()) ||
        !RayHitsBound(kOrigin, kDirection, pkObject->GetWorldBound()))
        return false;
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
        return PickNode(kOrigin, kDirection, kPicker, *pkNode);
    if (NiTriBasedGeom* pkGeometry = DynamicCast<NiTriBasedGeom>(pkObject))
        return PickTriangles(kOrigin, kDirection, kPicker, *pkGeometry);
    // Objects that are neither nodes nor triangle geometry are never recorded, even in a
    // bounds-only pick.
    return false;
}
