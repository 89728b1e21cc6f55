/*
 * Checks that a template triangle is baked into one batch of numbered copies, and that the scene
 * copy helpers carry properties, extra data and transforms across. The tests share MakeTemplate,
 * whose transform is far from identity, so a step left out changes the expected numbers. The batch
 * must share the template's property and extra data objects, while the copy helpers, called with
 * true, must produce separate ones.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/scenegraph/SceneCopy.h"
#include "library/shell/scene/InstancedGeometry.h"

namespace
{
// The block comes from NiContainerAlloc, not new[], and goes on to the NiTriShape constructor;
// nothing here frees it. Elements are assigned into raw memory, so T has to be a plain value type.
template <class T>
T* Array(std::initializer_list<T> kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    size_t i = 0;
    for (const T& k : kValues)
        p[i++] = k;
    return p;
}

// A triangle with normals, colours and two texture sets, turned a quarter
// about z, doubled and moved to (5, 0, 0).
NiTriShape* MakeTemplate()
{
    // The six texture coordinates are two sets of three laid end to end: the first three belong to
    // set 0, the last three to set 1.
    NiTriShape* pkShape =
        new NiTriShape(3, Array<Point3>({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), Array<Point3>({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
                       Array<ColorA>({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}),
                       Array<Point2>({{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.75f}}), 2, 0,
                       1, Array<uint16_t>({0, 1, 2}));
    pkShape->SetRotate(Matrix3(Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1)));
    pkShape->SetScale(2.0f);
    pkShape->SetTranslate(Point3(5, 0, 0));
    pkShape->Update(0.0f);
    pkShape->AttachProperty(new NiAlphaProperty);
    pkShape->AddExtraDataNamed(CQSID("instances"), new NiIntegerExtraData(7));
    return pkShape;
}

TEST(InstancedGeometry, CopiesCarryTheirNumber)
{
    NiTriShapePtr spTemplate = MakeTemplate();
    NiTriShapePtr spBatch = CreateInstancedGeometry(spTemplate, 3);
    ASSERT_NE(spBatch, nullptr);
    const NiTriShapeData* pkData = static_cast<const NiTriShapeData*>(spBatch->GetModelData());
    ASSERT_EQ(pkData->GetVertexCount(), 9u);
    ASSERT_EQ(pkData->GetTriangleCount(), 3u);
    // The template's two sets plus one the batch adds, which holds the copy's number in u.
    ASSERT_EQ(pkData->GetTextureSets(), 3u);
    // (x, y, z) -> 5 + 2 (-y, x, z); normals turned only.
    const Point3 akWorld[3] = {{5, 2, 0}, {3, 0, 0}, {5, 0, 2}};
    // Vertex (1, 0, 0) turns to (0, 1, 0), doubles to (0, 2, 0) and moves to (5, 2, 0); its normal
    // stops after the turn and keeps unit length.
    const Point3 akNormal[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    const Point2 akUV0[3] = {{0, 0}, {1, 0}, {0, 1}};
    const Point2 akUV1[3] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.75f}};
    for (uint32_t c = 0; c < 3; c++)
    {
        for (uint32_t i = 0; i < 3; i++)
        {
            // Copies lie one after another, so vertex 1 of copy 2 is at 7. The triangle list is
            // rebased the same way: copy 1 uses 3, 4, 5.
            const uint32_t v = 3 * c + i;
            EXPECT_EQ(pkData->GetVertices()[v], akWorld[i]);
            EXPECT_EQ(pkData->GetNormals()[v], akNormal[i]);
            EXPECT_EQ(pkData->GetColors()[v], spTemplate->GetModelData()->GetColors()[i]);
            EXPECT_EQ(pkData->GetTextureSet(0)[v], akUV0[i]);
            EXPECT_EQ(pkData->GetTextureSet(1)[v], akUV1[i]);
            EXPECT_EQ(pkData->GetTextureSet(2)[v], Point2(float(c), 0.0f));
            EXPECT_EQ(pkData->GetTriList()[3 * c + i], uint16_t(3 * c + i));
        }
    }
    // Properties and extra data are the template's own objects.
    EXPECT_EQ(spBatch->GetPropertyByType(NiProperty::ALPHA), spTemplate->GetPropertyByType(NiProperty::ALPHA));
    EXPECT_EQ(spBatch->GetExtraData(CQSID("instances")), spTemplate->GetExtraData(CQSID("instances")));
}

TEST(InstancedGeometry, RefusesCountsBeyondSixteenBits)
{
    NiTriShapePtr spTemplate = MakeTemplate();
    EXPECT_EQ(CreateInstancedGeometry(spTemplate, 0), nullptr);
    // 21845 copies of 3 vertices make 65535, which a 16-bit count still holds; one copy more makes
    // 65538.
    NiTriShapePtr spMost = CreateInstancedGeometry(spTemplate, 21845);
    EXPECT_NE(spMost, nullptr);
    EXPECT_EQ(CreateInstancedGeometry(spTemplate, 21846), nullptr);
    EXPECT_EQ(CreateInstancedGeometry(nullptr, 4), nullptr);
}

TEST(SceneCopy, PropertiesExtraDataAndTransforms)
{
    NiTriShapePtr spSource = MakeTemplate();
    NiTriShapePtr spTarget = new NiTriShape;
    // The target already has an entry of this name with the value 1, so the copy must replace it:
    // the value becomes 7 and the count stays 1.
    spTarget->AddExtraDataNamed(CQSID("instances"), new NiIntegerExtraData(1));
    CopyProperties(spTarget, spSource, true);
    CopyExtraData(spTarget, spSource, true);
    NiProperty* pkCopy = spTarget->GetPropertyByType(NiProperty::ALPHA);
    ASSERT_NE(pkCopy, nullptr);
    EXPECT_NE(pkCopy, spSource->GetPropertyByType(NiProperty::ALPHA));
    NiIntegerExtraData* pkExtra = static_cast<NiIntegerExtraData*>(spTarget->GetExtraData(CQSID("instances")));
    ASSERT_NE(pkExtra, nullptr);
    EXPECT_EQ(pkExtra->GetValue(), 7);
    EXPECT_NE(pkExtra, spSource->GetExtraData(CQSID("instances")));
    EXPECT_EQ(spTarget->GetExtraDataCount(), 1u);

    NiNodePtr spFrom = new NiNode, spTo = new NiNode;
    spFrom->SetTranslate(Point3(1, 2, 3));
    spFrom->SetScale(3.0f);
    // The shapes sit in the same slot under both nodes, and slot 0 is never filled, so the walk
    // has to pair children past a gap. The target shape starts untransformed, so its (5, 0, 0) can
    // only come from the source child.
    spFrom->SetAt(1, spSource);
    spTo->SetAt(1, spTarget);
    CopyTransforms(spTo, spFrom);
    EXPECT_EQ(spTo->GetTranslate(), Point3(1, 2, 3));
    EXPECT_EQ(spTo->GetScale(), 3.0f);
    EXPECT_EQ(spTarget->GetRotate(), spSource->GetRotate());
    EXPECT_EQ(spTarget->GetTranslate(), Point3(5, 0, 0));
}
} // namespace
