/*
 * Checks the meshes and nodes built to display bounding volumes as wireframes. The shape tests
 * call the sphere, capsule and box builders directly and compare vertex counts and positions with
 * worked geometry. The later tests go through CreateBoundingVolumeWireframe, which wraps the
 * shapes in a node with its properties and collision settings, and look at that node and its
 * children.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/collision/NiBoundingVolumeWireframe.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiHalfSpaceBV.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "engine/scene/collision/NiUnionBV.h"
#include "tests/scene/NiSceneRecords.h"

namespace
{
// Adds nothing to the shared scene fixture; it only gives these tests a suite name of their own.
class WireframeTest : public NiSceneClassTest
{
};

// Gives null for an object that is not a triangle shape, so that a test can report the wrong type
// through ExpectPlainShape.
const NiTriShapeData* ShapeData(const NiAVObject* pkObject)
{
    const NiTriShape* pkShape = DynamicCast<NiTriShape>(pkObject);
    return pkShape ? static_cast<const NiTriShapeData*>(pkShape->GetModelData()) : nullptr;
}

// Every index below the vertex count and no normals, colours or coordinates.
void ExpectPlainShape(const NiTriShapeData* pkData, uint16_t usVertices, uint16_t usTriangles)
{
    // Must come first and be fatal, because every later check goes through the pointer.
    ASSERT_NE(pkData, nullptr);
    EXPECT_EQ(pkData->GetVertexCount(), usVertices);
    EXPECT_EQ(pkData->GetTriangleCount(), usTriangles);
    EXPECT_EQ(pkData->GetNormals(), nullptr);
    EXPECT_EQ(pkData->GetColors(), nullptr);
    EXPECT_EQ(pkData->GetTextures(), nullptr);
    // Each triangle has three indices, so 80 triangles mean 240 entries to check.
    for (uint32_t i = 0; i < 3u * usTriangles; i++)
        ASSERT_LT(pkData->GetTriList()[i], usVertices);
}

TEST_F(WireframeTest, SpheresAreSubdividedIcosahedraJustOutsideTheRadius)
{
    NiTriShapePtr spShape = CreateSphereWireframe(SphereBV(Point3(1, 2, 3), 2.0f), 1.5f);
    const NiTriShapeData* pkData = ShapeData(spShape);
    // The 20 faces of an icosahedron split in four give 80 triangles. The 72 vertices match 12
    // corners plus three edge midpoints for each face, with midpoints not shared between
    // neighbours.
    ExpectPlainShape(pkData, 72, 80);
    for (uint16_t v = 0; v < 72; v++)
        EXPECT_NEAR((pkData->GetVertices()[v] - Point3(1, 2, 3)).Length(), 1.05 * 1.5 * 2.0, 1e-5);
    NiTriShapePtr spUnit = CreateSphereWireframe(SphereBV(Point3::ZERO, 1.0f), 1.0f);
    for (uint16_t v = 0; v < 72; v++)
        EXPECT_NEAR(ShapeData(spUnit)->GetVertices()[v].Length(), 1.05, 1e-6);
}

TEST_F(WireframeTest, CapsulesHaveFourRingsAndTwoPoles)
{
    // The extent counts the radius, so the core reaches 3 - 1 = 2 to each side of the centre at z
    // = 1.
    CapsuleBV kCapsule(1.0f, 3.0f, Point3(0, 0, 1), Point3(0, 0, 1));
    NiTriShapePtr spShape = CreateCapsuleWireframe(kCapsule, 1.0f);
    const NiTriShapeData* pkData = ShapeData(spShape);
    // Four rings of 16 plus two poles make 66 vertices. Three bands of 32 triangles and two caps
    // of 16 make 96 + 32 = 128.
    ExpectPlainShape(pkData, 66, 128);
    // Segment from z = -1 to z = 3; rings at radius 1.05 around it.
    const Point3* pk = pkData->GetVertices();
    // The poles come last in the array, at z = -2.05 and z = 4.05: the margin of 1.05 applies to
    // the radius, not to the core.
    EXPECT_NEAR(pk[64].z, -1.0 - 1.05, 1e-5);
    EXPECT_NEAR(pk[65].z, 3.0 + 1.05, 1e-5);
    // Ring order is lower cap, lower end of the core, upper end, upper cap, starting at 0, 16, 32
    // and 48. The two cap rings are checked by their distance from the core's end, since they lie
    // on the rounded part.
    for (int k = 0; k < 16; k++)
    {
        EXPECT_NEAR(std::hypot(pk[16 + k].x, pk[16 + k].y), 1.05, 1e-5);
        EXPECT_NEAR(pk[16 + k].z, -1.0, 1e-5);
        EXPECT_NEAR(pk[32 + k].z, 3.0, 1e-5);
        EXPECT_NEAR((pk[k] - Point3(0, 0, -1)).Length(), 1.05, 1e-5);
        EXPECT_NEAR((pk[48 + k] - Point3(0, 0, 3)).Length(), 1.05, 1e-5);
    }
    // Extent equal to the radius: no segment, shown as a sphere.
    NiTriShapePtr spBall = CreateCapsuleWireframe(CapsuleBV(1.0f, 1.0f, Point3(4, 0, 0), Point3(1, 0, 0)), 1.0f);
    // A count of 72 instead of 66 tells the sphere mesh from the capsule mesh.
    EXPECT_EQ(ShapeData(spBall)->GetVertexCount(), 72);
}

TEST_F(WireframeTest, BoxCornersLieOnTheScaledExtents)
{
    // Three different extents, so that mixed-up axes are noticed. Doubled by the scale they give
    // 2, 4 and 6, with no 1.05 margin as on the round shapes.
    const float afExtent[3] = {1.0f, 2.0f, 3.0f};
    NiTriShapePtr spShape = CreateBoxWireframe(BoxBV(Point3::ZERO, afExtent), 2.0f);
    const NiTriShapeData* pkData = ShapeData(spShape);
    ExpectPlainShape(pkData, 8, 12);
    // The order matters: four corners around the face z = -6, then the same four at z = 6, so
    // corners c and c + 4 share an edge along z.
    const Point3 akExpected[8] = {{2, -4, -6}, {2, 4, -6}, {-2, 4, -6}, {-2, -4, -6},
                                  {2, -4, 6},  {2, 4, 6},  {-2, 4, 6},  {-2, -4, 6}};
    for (int c = 0; c < 8; c++)
        EXPECT_EQ(pkData->GetVertices()[c], akExpected[c]) << c;
}

// Kind 3 exists only in old files; no display is made for it.
class OldKindVolume : public BoundingVolume
{
public:
    OldKindVolume() : BoundingVolume(OLD_SPHERE_BV) {}
    void UpdateWorldData(const BoundingVolume&, const Transform&) override {}
    BoundingVolume* Create() const override { return new OldKindVolume; }
    BoundingVolume* Clone() const override { return new OldKindVolume; }
    void Copy(const BoundingVolume&) override {}
    bool IsEqual(const BoundingVolume& kOther) const override { return kOther.GetType() == GetType(); }
    void AppendDebugLines(const char*, PtrArray<char>&) const override {}
};

TEST_F(WireframeTest, DisplaysNeverTestAndDrawAsColouredWire)
{
    const SphereBV kSphere(Point3::ZERO, 1.0f);
    NiNodePtr spNode = CreateBoundingVolumeWireframe(&kSphere, Color(1, 0.5f, 0), 1.0f);
    ASSERT_NE(spNode, nullptr);
    const NiCollisionData* pkData = NiCollisionData::GetCollisionData(spNode);
    ASSERT_NE(pkData, nullptr);
    // Both modes are checked because the display must not itself become something that collision
    // queries hit.
    EXPECT_EQ(pkData->GetPropagationMode(), NiCollisionData::PROPAGATE_NEVER);
    EXPECT_EQ(pkData->GetCollisionMode(), NiCollisionData::NOTEST);
    EXPECT_EQ(spNode->GetChildCount(), 1u);
    auto* pkWire = DynamicCast<NiWireframeProperty>(spNode->GetPropertyByType(NiProperty::WIREFRAME));
    ASSERT_NE(pkWire, nullptr);
    EXPECT_TRUE(pkWire->GetWireframe());
    auto* pkVertexColor = DynamicCast<NiVertexColorProperty>(spNode->GetPropertyByType(NiProperty::VERTEX_COLOR));
    ASSERT_NE(pkVertexColor, nullptr);
    // The shapes carry no vertex colours, so the source has to be ignored and the colour taken
    // from the material. Emissive-only lighting keeps it independent of the scene's lights.
    EXPECT_EQ(pkVertexColor->GetSourceMode(), NiVertexColorProperty::SOURCE_IGNORE);
    EXPECT_EQ(pkVertexColor->GetLightingMode(), NiVertexColorProperty::LIGHTING_E);
    auto* pkMaterial = DynamicCast<NiMaterialProperty>(spNode->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pkMaterial, nullptr);
    EXPECT_EQ(pkMaterial->GetEmittance().g, 0.5f);
    // Compared with a fresh material, so the test does not depend on the starting number: setting
    // the colour has to count as exactly one change.
    EXPECT_EQ(pkMaterial->GetRevisionID(), RefPtr<NiMaterialProperty>(new NiMaterialProperty)->GetRevisionID() + 1);

    const OldKindVolume kOld;
    // A kind without a display and a missing volume both give null, so callers have to check
    // before attaching the node.
    EXPECT_EQ(CreateBoundingVolumeWireframe(&kOld, Color(1, 1, 1), 1.0f), nullptr);
    EXPECT_EQ(CreateBoundingVolumeWireframe(nullptr, Color(1, 1, 1), 1.0f), nullptr);

    HalfSpaceBV kHalfSpace;
    NiNodePtr spPlane = CreateBoundingVolumeWireframe(&kHalfSpace, Color(1, 1, 1), 2.0f);
    ASSERT_NE(spPlane, nullptr);
    // Passed alone, a half-space does get a shape, unlike when it is a member of a union.
    ExpectPlainShape(ShapeData(spPlane->GetAt(0)), 12, 6);
}

TEST_F(WireframeTest, UnionsShowTheirMembersAndNestedUnionsAsNodes)
{
    UnionBV kEmpty;
    NiNodePtr spEmpty = CreateBoundingVolumeWireframe(&kEmpty, Color(0, 1, 0), 1.0f);
    // An empty union gives a node with properties but no children, not null, which keeps it apart
    // from a kind that cannot be shown.
    ASSERT_NE(spEmpty, nullptr);
    EXPECT_EQ(spEmpty->GetChildCount(), 0u);
    EXPECT_NE(spEmpty->GetPropertyByType(NiProperty::WIREFRAME), nullptr);

    UnionBV kUnion;
    kUnion.AddMember(new SphereBV(Point3::ZERO, 1.0f));
    // Allocated on the heap because it is handed over to kUnion below; the pointer is kept only to
    // fill it.
    UnionBV* pkInner = new UnionBV;
    const float afExtent[3] = {1, 1, 1};
    pkInner->AddMember(new BoxBV(Point3::ZERO, afExtent));
    kUnion.AddMember(pkInner);
    kUnion.AddMember(new HalfSpaceBV);
    NiNodePtr spNode = CreateBoundingVolumeWireframe(&kUnion, Color(0, 1, 0), 1.0f);
    ASSERT_NE(spNode, nullptr);
    // Three members give two children, so child indices do not match member indices once a
    // half-space has been skipped. The count is fatal because the lines below use children 0 and
    // 1.
    ASSERT_EQ(spNode->GetChildCount(), 2u) << "half-space members are not shown";
    EXPECT_EQ(ShapeData(spNode->GetAt(0))->GetVertexCount(), 72);
    NiNode* pkNested = DynamicCast<NiNode>(spNode->GetAt(1));
    ASSERT_NE(pkNested, nullptr);
    ASSERT_EQ(pkNested->GetChildCount(), 1u);
    // Eight vertices identify the box, which shows that the nested member was built one level down
    // and not flattened into the outer node.
    EXPECT_EQ(ShapeData(pkNested->GetAt(0))->GetVertexCount(), 8);
}
} // namespace
