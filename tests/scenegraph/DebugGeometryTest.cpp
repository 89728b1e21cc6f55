/*
 * Checks the helpers that build small colored shapes: quads, line strips, boxes of lines, a beam
 * and a particle quad. Each test builds one shape and compares its vertices, indices and
 * properties with values worked out by hand. ExpectColored holds the property checks common to the
 * colored shapes, and LineEnds reduces a box of lines to the set of its distinct end points. Where
 * world positions matter, the shape is updated first, since its transforms are set locally.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiTriStripsData.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "library/scenegraph/DebugGeometry.h"

namespace
{
// The ASSERT lines leave only this helper when a property is absent; the calling test goes on with
// its next statement.
void ExpectColored(const NiAVObject& kObject, const ColorA& kColor)
{
    const NiMaterialProperty* pkMaterial =
        static_cast<const NiMaterialProperty*>(kObject.GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pkMaterial, nullptr);
    // The material colors have no alpha, so the fourth component is compared on its own through
    // GetAlpha.
    const Color kRGB(kColor.r, kColor.g, kColor.b);
    EXPECT_EQ(pkMaterial->GetAmbientColor(), kRGB);
    EXPECT_EQ(pkMaterial->GetDiffuseColor(), kRGB);
    EXPECT_EQ(pkMaterial->GetSpecularColor(), kRGB);
    EXPECT_EQ(pkMaterial->GetEmittance(), kRGB);
    EXPECT_EQ(pkMaterial->GetAlpha(), kColor.a);
    const NiVertexColorProperty* pkVertexColor =
        static_cast<const NiVertexColorProperty*>(kObject.GetPropertyByType(NiProperty::VERTEX_COLOR));
    ASSERT_NE(pkVertexColor, nullptr);
    EXPECT_EQ(pkVertexColor->GetSourceMode(), NiVertexColorProperty::SOURCE_IGNORE);
    EXPECT_EQ(pkVertexColor->GetLightingMode(), NiVertexColorProperty::LIGHTING_E);
}

TEST(DebugGeometry, Quads)
{
    const ColorA kOpaque(0.25f, 0.5f, 0.75f, 1.0f);
    NiTriShapePtr spQuad = CreateQuadFromCorners(Point3(1, 2, 3), Point3(4, 5, 6), kOpaque);
    const NiTriShapeData* pkData = static_cast<const NiTriShapeData*>(spQuad->GetModelData());
    ASSERT_EQ(pkData->GetVertexCount(), 4u);
    // The second corner gives x to vertices 1 and 3, and y and z together to vertices 2 and 3. Two
    // edges therefore run along x, and the quad stays flat even when the corners differ in z.
    EXPECT_EQ(pkData->GetVertices()[0], Point3(1, 2, 3));
    EXPECT_EQ(pkData->GetVertices()[1], Point3(4, 2, 3));
    EXPECT_EQ(pkData->GetVertices()[2], Point3(1, 5, 6));
    EXPECT_EQ(pkData->GetVertices()[3], Point3(4, 5, 6));
    ASSERT_EQ(pkData->GetTriangleCount(), 2u);
    // Both triangles share the edge between vertices 1 and 2 and wind the same way, so the quad
    // has one front side.
    const uint16_t ausList[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(pkData->GetTriList()[i], ausList[i]);
    ExpectColored(*spQuad, kOpaque);
    // An alpha of 1 adds no alpha property; the half-transparent quad below must get one with
    // blending on.
    EXPECT_EQ(spQuad->GetPropertyByType(NiProperty::ALPHA), nullptr);

    const ColorA kClear(1, 0, 0, 0.5f);
    NiTriShapePtr spXY = CreateQuadXY(Point2(-1, -2), Point2(3, 4), kClear);
    const NiTriShapeData* pkXY = static_cast<const NiTriShapeData*>(spXY->GetModelData());
    EXPECT_EQ(pkXY->GetVertices()[1], Point3(3, -2, 0));
    EXPECT_EQ(pkXY->GetVertices()[2], Point3(-1, 4, 0));
    const NiAlphaProperty* pkAlpha = static_cast<const NiAlphaProperty*>(spXY->GetPropertyByType(NiProperty::ALPHA));
    ASSERT_NE(pkAlpha, nullptr);
    EXPECT_TRUE(pkAlpha->GetAlphaBlending());
    EXPECT_EQ(pkAlpha->GetSrcBlendMode(), NiAlphaProperty::ALPHA_SRCALPHA);
    EXPECT_EQ(pkAlpha->GetDestBlendMode(), NiAlphaProperty::ALPHA_INVSRCALPHA);
    ExpectColored(*spXY, kClear);
}

TEST(DebugGeometry, LinesJoinEachPointToTheNext)
{
    const Point3 akPoints[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const ColorA kColor(0, 1, 0, 1);
    RefPtr<NiLines> spLines = CreateLineGeometry(3, akPoints, kColor);
    const NiLinesData* pkData = static_cast<const NiLinesData*>(spLines->GetModelData());
    ASSERT_EQ(pkData->GetVertexCount(), 3u);
    EXPECT_EQ(pkData->GetVertices()[2], Point3(1, 1, 0));
    // A flag of 1 joins a vertex to the one after it. The last vertex has no successor, so its
    // flag is 0 and the strip stays open.
    EXPECT_EQ(pkData->GetFlags()[0], 1);
    EXPECT_EQ(pkData->GetFlags()[1], 1);
    EXPECT_EQ(pkData->GetFlags()[2], 0);
    ExpectColored(*spLines, kColor);
}

// The world end points of every line of a box, rounded to integers.
std::set<std::tuple<int, int, int>> LineEnds(NiNode* pkBox)
{
    // World transforms are stale until this update; without it the end points would not reflect
    // the box's placement.
    pkBox->Update(0.0f);
    std::set<std::tuple<int, int, int>> kEnds;
    for (uint32_t i = 0; i < pkBox->GetArrayCount(); i++)
    {
        // The cast is unchecked, so every slot of the box must hold a geometry with at least two
        // vertices.
        NiGeometry* pkLine = static_cast<NiGeometry*>(pkBox->GetAt(i));
        for (int k = 0; k < 2; k++)
        {
            const Point3 kP = pkLine->GetWorldTransform().TransformPoint(pkLine->GetModelData()->GetVertices()[k]);
            // Rounding removes the small float errors of the transform, so that ends meeting at
            // one corner fall together in the set: the 24 ends of 12 lines become 8 entries.
            kEnds.insert({int(std::lround(kP.x)), int(std::lround(kP.y)), int(std::lround(kP.z))});
        }
    }
    return kEnds;
}

TEST(DebugGeometry, BoxLinesReachTheCorners)
{
    const ColorA kColor(1, 1, 1, 1);
    // The negative y half extent is deliberate input: it must still give a full box, with the
    // lines on the y sides swapped.
    NiNodePtr spBox = CreateBoxLines(Point3(2, -4, 6), kColor);
    ASSERT_EQ(spBox->GetArrayCount(), 12u);
    // Every line end is a corner (+-2, +-4, +-6), every corner is met.
    const std::set<std::tuple<int, int, int>> kEnds = LineEnds(spBox);
    EXPECT_EQ(kEnds.size(), 8u);
    for (const auto& k : kEnds)
    {
        // Eight distinct points with these absolute values must be the eight sign combinations, so
        // no corner can be missing.
        EXPECT_EQ(std::abs(std::get<0>(k)), 2);
        EXPECT_EQ(std::abs(std::get<1>(k)), 4);
        EXPECT_EQ(std::abs(std::get<2>(k)), 6);
    }
    // Signs apply to the half extents as given: the first x line lies at
    // (0, -hy, -hz), the last z line at (hx, hy, 0).
    EXPECT_EQ(spBox->GetAt(0)->GetTranslate(), Point3(0, 4, -6));
    // The scale is the half extent along the line: a shared line reaching 1 to each side of its
    // middle, scaled by 2, ends at x = -2 and x = 2.
    EXPECT_EQ(spBox->GetAt(0)->GetScale(), 2.0f);
    EXPECT_EQ(spBox->GetAt(5)->GetTranslate(), Point3(-2, 0, 6));
    EXPECT_EQ(spBox->GetAt(11)->GetTranslate(), Point3(2, -4, 0));
    EXPECT_EQ(spBox->GetAt(11)->GetScale(), 6.0f);
    ExpectColored(*spBox->GetAt(7), kColor);

    // These corners give the center (3, 5, 7) and the half extents (2, 4, 6). The ends are
    // compared in world space, so a box left at the origin would fail.
    NiNodePtr spCorners = CreateBoxFromCorners(Point3(1, 1, 1), Point3(5, 9, 13), kColor);
    const std::set<std::tuple<int, int, int>> kCornerEnds = LineEnds(spCorners);
    EXPECT_EQ(kCornerEnds.size(), 8u);
    EXPECT_TRUE(kCornerEnds.count({1, 1, 1}));
    EXPECT_TRUE(kCornerEnds.count({5, 9, 13}));
    // A corner mixed from both inputs shows that the axes are combined independently.
    EXPECT_TRUE(kCornerEnds.count({5, 1, 13}));
}

TEST(DebugGeometry, BeamRunsFromPointToPoint)
{
    // The beam runs along (3, 4, 0) and is 5 long, so neither its direction nor its length matches
    // a coordinate axis or the unit length by chance.
    const Point3 kFrom(1, 2, 3), kTo(4, 6, 3);
    RefPtr<NiBillboardNode> spBeam = CreateBeamGeometry(kFrom, kTo, 0.5f);
    EXPECT_EQ(spBeam->GetMode(), NiBillboardNode::ROTATE_ABOUT_UP);
    spBeam->Update(0.0f);
    ASSERT_EQ(spBeam->GetArrayCount(), 1u);
    NiTriStrips* pkStrip = static_cast<NiTriStrips*>(spBeam->GetAt(0));
    const NiTriStripsData* pkData = static_cast<const NiTriStripsData*>(pkStrip->GetModelData());
    ASSERT_EQ(pkData->GetVertexCount(), 4u);
    // Corners (+,+), (-,+), (-,-), (+,-): the first two at the far end, a
    // width apart; the local y axis runs along the beam.
    auto World = [&](int i) { return pkStrip->GetWorldTransform().TransformPoint(pkData->GetVertices()[i]); };
    // The middle of each short edge must lie on an end of the beam, which checks position, length
    // and direction together.
    const Point3 kFar = (World(0) + World(1)) * 0.5f, kNear = (World(2) + World(3)) * 0.5f;
    EXPECT_NEAR((kFar - kTo).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((kNear - kFrom).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((World(0) - World(1)).Length(), 0.5f, 1e-5f);
    // The edge across the beam must be perpendicular to it; the width alone would also fit a
    // skewed strip.
    EXPECT_NEAR((World(0) - World(1)).Dot(kTo - kFrom), 0.0f, 1e-5f);
    EXPECT_EQ(pkData->GetNormals()[3], Point3::UNIT_Z);
    // The first coordinate goes from 0 at the near end to 1 at the far end; the second goes across
    // the width.
    const Point2 akUV[4] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pkData->GetTextures()[i], akUV[i]);
    // The strip gives the triangles 1, 2, 0 and, with the usual swap for every second one, 0, 2,
    // 3. Both run counter-clockwise seen from +z, the side the normals face.
    const uint16_t ausStrip[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pkData->GetStripLists()[i], ausStrip[i]);
    // A right-handed rotation.
    EXPECT_NEAR(spBeam->GetRotate().Determinant(), 1.0f, 1e-5f);
}

TEST(DebugGeometry, ParticleQuad)
{
    NiTriShapePtr spQuad = CreateParticleQuad();
    const NiTriShapeData* pkData = static_cast<const NiTriShapeData*>(spQuad->GetModelData());
    ASSERT_EQ(pkData->GetVertexCount(), 4u);
    const Point2 akUV[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; i++)
    {
        // All four vertices coincide at the origin, so only the texture coordinates tell the
        // corners apart.
        EXPECT_EQ(pkData->GetVertices()[i], Point3::ZERO);
        EXPECT_EQ(pkData->GetNormals()[i], Point3(0, 0, -1));
        EXPECT_EQ(pkData->GetTextures()[i], akUV[i]);
    }
    // The two triangles share the diagonal from 0 to 3 and wind alike when laid out by their
    // texture coordinates.
    const uint16_t ausList[6] = {0, 3, 1, 0, 2, 3};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(pkData->GetTriList()[i], ausList[i]);
}
} // namespace
