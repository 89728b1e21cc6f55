/*
 * Attaches extra data of four classes to one node and checks that each typed lookup returns the
 * very object added under that name. A name that belongs to another class, an unknown name and a
 * null object must all give null rather than a wrongly cast pointer.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "library/scenegraph/SceneExtraData.h"

namespace
{
TEST(SceneExtraData, LookupsAnswerOnlyTheirClass)
{
    NiNodePtr spNode = new NiNode;
    NiIntegerExtraData* pkInteger = new NiIntegerExtraData(5);
    const int32_t aiValues[2] = {1, 2};
    NiIntegersExtraData* pkIntegers = new NiIntegersExtraData(2, aiValues);
    const float afValues[1] = {0.5f};
    NiFloatsExtraData* pkFloats = new NiFloatsExtraData(1, afValues);
    spNode->AddExtraDataNamed(CQSID("count"), pkInteger);
    spNode->AddExtraDataNamed(CQSID("list"), pkIntegers);
    spNode->AddExtraDataNamed(CQSID("weights"), pkFloats);
    int iOwner = 0;
    // This object brings its name through the constructor, so it is inserted without one, unlike
    // the three above.
    spNode->InsertExtraData(new NiPtrExtraData(CQSID("owner"), &iOwner));

    EXPECT_EQ(GetIntegerExtraData(spNode, CQSID("count")), pkInteger);
    EXPECT_EQ(GetIntegersExtraData(spNode, CQSID("list")), pkIntegers);
    EXPECT_EQ(GetFloatsExtraData(spNode, CQSID("weights")), pkFloats);
    // The name exists but belongs to the array class, so the lookup must check the type as well as
    // the name.
    EXPECT_EQ(GetIntegerExtraData(spNode, CQSID("list")), nullptr);
    EXPECT_EQ(GetIntegersExtraData(spNode, CQSID("count")), nullptr);
    EXPECT_EQ(GetFloatsExtraData(spNode, CQSID("missing")), nullptr);
    EXPECT_EQ(GetIntegerExtraData(nullptr, CQSID("count")), nullptr);
    const NiPtrExtraData* pkOwner = DynamicCast<NiPtrExtraData>(spNode->GetExtraData(CQSID("owner")));
    ASSERT_NE(pkOwner, nullptr);
    EXPECT_EQ(pkOwner->m_pValue, &iOwner);
}
} // namespace
