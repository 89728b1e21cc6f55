/*
 * Builds line drawings of collision volumes as triangle shapes under a scene node.
 * CreateBoundingVolumeWireframe picks a builder by the volume's kind, then attaches wireframe,
 * vertex-colour and material properties to the root node, so the builders deal with geometry
 * alone. A union adds one child per drawable member and recurses into a new node for a nested
 * union. Each builder allocates its vertex and index arrays, fills them completely and hands them
 * to the new shape, so the vertex and triangle counts must agree with the loops that write them.
 */
#include "engine/scene/collision/NiBoundingVolumeWireframe.h"

#include <cmath>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiHalfSpaceBV.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "engine/scene/collision/NiUnionBV.h"

namespace
{
// Applied to spheres and capsules only; boxes and half-spaces are drawn without it. A sphere of
// radius 2 at scale 1 is drawn with radius 2.1.
constexpr float DISPLAY_GROWTH = 1.05f;
// Sine and cosine of 45 degrees, used to place the capsule's cap rings halfway between equator and
// pole.
constexpr float ROOT_HALF = 0.70710678f;
// cos and sin of k * 2 pi / 16.
constexpr float RING_COS[16] = {1.0f,         0.92387953f,  0.70710678f,  0.38268343f, 0.0f,         -0.38268343f,
                                -0.70710678f, -0.92387953f, -1.0f,        -0.92387953f, -0.70710678f, -0.38268343f,
                                0.0f,         0.38268343f,  0.70710678f,  0.92387953f};
// A quarter turn is 4 of the 16 steps. For k = 4 the sine is RING_COS[0] = 1.
constexpr int RING_SIN_SHIFT = 4; // sin(k) = cos(k - 4)

// The icosahedron's corners from b = (1 + sqrt 5) / 2, before normalising.
constexpr float GOLDEN = 1.61803399f;
const Point3 ICOSAHEDRON[12] = {
    {-1, GOLDEN, 0}, {1, GOLDEN, 0}, {-1, -GOLDEN, 0}, {1, -GOLDEN, 0}, {0, -1, GOLDEN}, {0, 1, GOLDEN},
    {0, -1, -GOLDEN}, {0, 1, -GOLDEN}, {GOLDEN, 0, -1}, {GOLDEN, 0, 1}, {-GOLDEN, 0, -1}, {-GOLDEN, 0, 1},
};
// All faces list their corners in the same rotational sense, and the subdivision in SphereShape
// keeps that sense.
const uint16_t ICOSAHEDRON_FACES[20][3] = {
    {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
    {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
    {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1},
};

Point3 Normalised(const Point3& kP)
{
    Point3 kN = kP;
    kN.Unitize();
    return kN;
}

// Positions and triangles from NiContainerAlloc become the shape's.
NiTriShape* MakeShape(uint16_t usVertices, Point3* pkVertex, uint16_t usTriangles, uint16_t* pusList)
{
    return new NiTriShape(usVertices, pkVertex, nullptr, nullptr, nullptr, 0, 0, usTriangles, pusList);
}

// Returns storage for the points without setting them, so the caller must write all usCount
// elements.
Point3* AllocPoints(uint16_t usCount)
{
    return static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usCount));
}

// Allocates three indices per triangle. With a null source the list is left unwritten, and the
// caller must fill it.
uint16_t* AllocList(const uint16_t* pusSource, uint16_t usTriangles)
{
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3u * usTriangles));
    if (pusSource)
        for (uint32_t i = 0; i < 3u * usTriangles; i++)
            pusList[i] = pusSource[i];
    return pusList;
}

// Splits each of the 20 icosahedron faces into four. Vertices are the 12 corners plus three edge
// midpoints per face, 12 + 20 * 3 = 72, and triangles are 20 * 4 = 80. Neighbouring faces do not
// share midpoints, so a midpoint is stored once for each of the two faces at its edge.
NiTriShape* SphereShape(const Point3& kCenter, float fRadius, float fScale)
{
    constexpr uint16_t VERTICES = 72, TRIANGLES = 80;
    Point3* pkVertex = AllocPoints(VERTICES);
    uint16_t* pusList = AllocList(nullptr, TRIANGLES);
    Point3 akCorner[12];
    for (int i = 0; i < 12; i++)
        akCorner[i] = Normalised(ICOSAHEDRON[i]);
    // The corners take slots 0 to 11 so that the indices in ICOSAHEDRON_FACES can be used
    // directly.
    for (int i = 0; i < 12; i++)
        pkVertex[i] = akCorner[i];
    uint16_t usNext = 12;
    uint16_t* pus = pusList;
    for (const uint16_t* pusFace : ICOSAHEDRON_FACES)
    {
        const uint16_t i = pusFace[0], j = pusFace[1], k = pusFace[2], m = usNext;
        // The midpoint of two unit corners lies inside the sphere; normalising pushes it out to
        // the surface.
        pkVertex[m] = Normalised(akCorner[i] + akCorner[j]);
        pkVertex[m + 1] = Normalised(akCorner[j] + akCorner[k]);
        pkVertex[m + 2] = Normalised(akCorner[k] + akCorner[i]);
        usNext = (uint16_t)(usNext + 3);
        // Three corner triangles and the middle one. The first face (0, 11, 5) with m = 12 gives
        // (0, 12, 14), (11, 13, 12), (5, 14, 13) and (12, 13, 14).
        const uint16_t ausFour[12] = {i, m, (uint16_t)(m + 2), j, (uint16_t)(m + 1), m,
                                      k, (uint16_t)(m + 2), (uint16_t)(m + 1), m, (uint16_t)(m + 1), (uint16_t)(m + 2)};
        for (uint16_t us : ausFour)
            *pus++ = us;
    }
    const float fSize = DISPLAY_GROWTH * fScale * fRadius;
    // Up to here the vertices are unit directions, and this step turns them into positions. It has
    // to follow the subdivision, which works on unit vectors.
    for (uint16_t v = 0; v < VERTICES; v++)
        pkVertex[v] = kCenter + pkVertex[v] * fSize;
    return MakeShape(VERTICES, pkVertex, TRIANGLES, pusList);
}

// Two unit vectors perpendicular to a unit axis and to each other.
void PerpendicularPair(const Point3& kAxis, Point3& kU, Point3& kW)
{
    // The helper must not be nearly parallel to the axis, or the cross product would shrink
    // towards zero and have no usable direction. An axis of (1, 0, 0) fails the 0.9 test and takes
    // UNIT_Y instead.
    const Point3 kHelper = std::fabs(kAxis.x) < 0.9f ? Point3::UNIT_X : Point3::UNIT_Y;
    kU = Point3::UnitCross(kAxis, kHelper);
    // No normalising is needed, since the cross product of two perpendicular unit vectors already
    // has length 1.
    kW = kAxis.Cross(kU);
}
} // namespace

NiTriShape* CreateSphereWireframe(const SphereBV& kSphere, float fScale)
{
    return SphereShape(kSphere.m_kCenter, kSphere.m_fRadius, fScale);
}

NiTriShape* CreateBoxWireframe(const BoxBV& kBox, float fScale)
{
    // Corners 0 to 3 lie on the negative side of the third axis, and corner c + 4 is the same
    // corner on the positive side. The index list relies on this numbering.
    static const float s_aafSign[8][3] = {{1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1},
                                          {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},  {-1, -1, 1}};
    static const uint16_t s_ausList[36] = {3, 2, 1, 3, 1, 0, 0, 1, 5, 0, 5, 4, 4, 5, 6, 4, 6, 7,
                                           7, 6, 2, 7, 2, 3, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
    Point3* pkVertex = AllocPoints(8);
    for (int c = 0; c < 8; c++)
    {
        Point3 kCorner = kBox.m_kCenter;
        // The extents are half-lengths measured from the centre. With extents (1, 2, 3) and scale
        // 1, corner 0 is the centre plus 1 along axis 0, minus 2 along axis 1 and minus 3 along
        // axis 2.
        for (int i = 0; i < 3; i++)
            kCorner += kBox.m_akAxis[i] * (s_aafSign[c][i] * kBox.m_afExtent[i] * fScale);
        pkVertex[c] = kCorner;
    }
    return MakeShape(8, pkVertex, 12, AllocList(s_ausList, 12));
}

NiTriShape* CreateCapsuleWireframe(const CapsuleBV& kCapsule, float fScale)
{
    const Segment& kSegment = kCapsule.GetSegment();
    // A segment without length has no direction to build rings around, so the capsule is drawn as
    // the sphere it amounts to.
    if (kSegment.m_kDirection == Point3::ZERO)
        return SphereShape(kCapsule.GetCenter(), kCapsule.GetRadius(), fScale);
    const Point3 kS = kSegment.m_kOrigin;
    const Point3 kE = kSegment.m_kOrigin + kSegment.m_kDirection;
    const Point3 kA = Normalised(kSegment.m_kDirection);
    // Scale and growth act on the radius, while the segment keeps its true length. A segment of
    // length 10 with radius 1 at scale 2 gives fG = 2.1 and a drawing 14.2 long.
    const float fG = kCapsule.GetRadius() * DISPLAY_GROWTH * fScale;
    Point3 kU, kW;
    PerpendicularPair(kA, kU, kW);
    // Four rings of 16 points and two poles make 66 vertices. Each of the 16 steps adds three
    // bands of two triangles and two pole triangles, 16 * 8 = 128.
    constexpr uint16_t VERTICES = 66, TRIANGLES = 128;
    Point3* pkVertex = AllocPoints(VERTICES);
    for (int k = 0; k < 16; k++)
    {
        // Adding 16 before the shift keeps the index from going negative: k = 0 reads entry 12,
        // which is 0, the sine of 0.
        const Point3 kD = kU * RING_COS[k] + kW * RING_COS[(k + 16 - RING_SIN_SHIFT) % 16];
        // Moving 0.707 fG back along the axis and 0.707 fG outwards puts this ring at distance fG
        // from kS, on the rounded cap.
        pkVertex[k] = kS - kA * (ROOT_HALF * fG) + kD * (ROOT_HALF * fG);
        pkVertex[16 + k] = kS + kD * fG;
        pkVertex[32 + k] = kE + kD * fG;
        pkVertex[48 + k] = kE + kA * (ROOT_HALF * fG) + kD * (ROOT_HALF * fG);
    }
    pkVertex[64] = kS - kA * fG;
    pkVertex[65] = kE + kA * fG;
    uint16_t* pusList = AllocList(nullptr, TRIANGLES);
    uint16_t* pus = pusList;
    for (uint16_t k = 0; k < 16; k++)
    {
        // Wraps the last step back to the start, so k = 15 joins vertex 0 and closes the ring.
        const uint16_t n = (uint16_t)((k + 1) % 16);
        for (uint16_t r = 0; r < 3; r++)
        {
            // The quad between ring r and the next one. For r = 0 and k = 15 the corners are a =
            // 15, b = 0, c = 31 and d = 16.
            const uint16_t a = (uint16_t)(16 * r + k), b = (uint16_t)(16 * r + n);
            const uint16_t c = (uint16_t)(a + 16), d = (uint16_t)(b + 16);
            const uint16_t ausBand[6] = {a, b, d, a, d, c};
            for (uint16_t us : ausBand)
                *pus++ = us;
        }
        // The two poles list their ring points in opposite order, which makes both caps wind
        // outwards like the bands.
        const uint16_t ausPoles[6] = {64, n, k, 65, (uint16_t)(48 + k), (uint16_t)(48 + n)};
        for (uint16_t us : ausPoles)
            *pus++ = us;
    }
    return MakeShape(VERTICES, pkVertex, TRIANGLES, pusList);
}

// A half-space has no size of its own, so fScale is the absolute size of the drawing. At scale 10
// the square is 20 on a side, and the two quads crossing along the normal are 1 wide and 10 high.
NiTriShape* CreateHalfSpaceWireframe(const HalfSpaceBV& kHalfSpace, float fScale)
{
    static const uint16_t s_ausList[18] = {0, 3, 1, 3, 2, 1, 8, 10, 4, 10, 6, 4, 9, 11, 5, 11, 7, 5};
    const Point3 kN = Normalised(kHalfSpace.GetPlane().m_kNormal);
    Point3 kU, kW;
    PerpendicularPair(kN, kU, kW);
    // A square of half-size fScale in the plane through the display centre,
    // and two narrow quads standing along the normal.
    const Point3& kQ = kHalfSpace.m_kCenter;
    const float fHalf = fScale, fNarrow = 0.05f * fScale;
    Point3* pkVertex = AllocPoints(12);
    pkVertex[0] = kQ + (kU + kW) * fHalf;
    pkVertex[1] = kQ + (kU - kW) * fHalf;
    pkVertex[2] = kQ - (kU + kW) * fHalf;
    pkVertex[3] = kQ - (kU - kW) * fHalf;
    pkVertex[4] = kQ + kU * fNarrow;
    pkVertex[5] = kQ + kW * fNarrow;
    pkVertex[6] = kQ - kU * fNarrow;
    pkVertex[7] = kQ - kW * fNarrow;
    // Vertices 8 to 11 are the base points 4 to 7 raised along the normal, in the same order, as
    // the index list expects.
    for (int i = 4; i < 8; i++)
        pkVertex[i + 4] = pkVertex[i] + kN * fHalf;
    return MakeShape(12, pkVertex, 6, AllocList(s_ausList, 6));
}

// Appends to a node supplied by the caller, so the top-level call can use the root node and a
// nested union its own. The casts depend on GetType matching the member's class.
void AddUnionWireframe(const UnionBV& kUnion, NiNode* pkNode, float fScale)
{
    for (uint32_t i = 0; i < kUnion.GetMemberCount(); i++)
    {
        const BoundingVolume* pkMember = kUnion.GetMember(i);
        if (!pkMember)
            continue;
        switch (pkMember->GetType())
        {
        case BoundingVolume::SPHERE_BV:
            pkNode->AttachChild(CreateSphereWireframe(static_cast<const SphereBV&>(*pkMember), fScale));
            break;
        case BoundingVolume::BOX_BV:
            pkNode->AttachChild(CreateBoxWireframe(static_cast<const BoxBV&>(*pkMember), fScale));
            break;
        case BoundingVolume::CAPSULE_BV:
            pkNode->AttachChild(CreateCapsuleWireframe(static_cast<const CapsuleBV&>(*pkMember), fScale));
            break;
        case BoundingVolume::UNION_BV:
        {
            NiNode* pkChild = new NiNode;
            AddUnionWireframe(static_cast<const UnionBV&>(*pkMember), pkChild, fScale);
            pkNode->AttachChild(pkChild);
            break;
        }
        // Members of other kinds, half-spaces included, add no geometry.
        default:
            break;
        }
    }
}

NiNode* CreateBoundingVolumeWireframe(const BoundingVolume* pkVolume, const Color& kColor, float fScale)
{
    if (!pkVolume)
        return nullptr;
    const int32_t iKind = pkVolume->GetType();
    // Tested before anything is allocated, so returning null leaves nothing to release.
    if (iKind != BoundingVolume::SPHERE_BV && iKind != BoundingVolume::BOX_BV &&
        iKind != BoundingVolume::CAPSULE_BV && iKind != BoundingVolume::UNION_BV &&
        iKind != BoundingVolume::HALFSPACE_BV)
        return nullptr;
    // Without references: the caller takes the first.
    NiNode* pkNode = new NiNode;
    NiCollisionData* pkData = new NiCollisionData(pkNode);
    pkData->SetPropagationMode(NiCollisionData::PROPAGATE_NEVER);
    pkData->SetCollisionMode(NiCollisionData::NOTEST);
    switch (iKind)
    {
    case BoundingVolume::SPHERE_BV:
        pkNode->AttachChild(CreateSphereWireframe(static_cast<const SphereBV&>(*pkVolume), fScale));
        break;
    case BoundingVolume::BOX_BV:
        pkNode->AttachChild(CreateBoxWireframe(static_cast<const BoxBV&>(*pkVolume), fScale));
        break;
    case BoundingVolume::CAPSULE_BV:
        pkNode->AttachChild(CreateCapsuleWireframe(static_cast<const CapsuleBV&>(*pkVolume), fScale));
        break;
    case BoundingVolume::UNION_BV:
        AddUnionWireframe(static_cast<const UnionBV&>(*pkVolume), pkNode, fScale);
        break;
    case BoundingVolume::HALFSPACE_BV:
        pkNode->AttachChild(CreateHalfSpaceWireframe(static_cast<const HalfSpaceBV&>(*pkVolume), fScale));
        break;
    default:
        break;
    }
    // The properties go on the root alone and reach the shapes and nested nodes through property
    // inheritance in the scene graph.
    NiWireframeProperty* pkWireframe = new NiWireframeProperty;
    pkWireframe->SetWireframe(true);
    pkNode->AttachProperty(pkWireframe);
    NiVertexColorProperty* pkVertexColor = new NiVertexColorProperty;
    pkVertexColor->SetSourceMode(NiVertexColorProperty::SOURCE_IGNORE);
    // With vertex colours ignored and only the emissive term lit, the lines show kColor whatever
    // lights the scene has.
    pkVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    pkNode->AttachProperty(pkVertexColor);
    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    pkMaterial->SetEmittance(kColor);
    pkNode->AttachProperty(pkMaterial);
    return pkNode;
}
