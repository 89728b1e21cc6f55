/*
 * Checks how a screen texture stores its list of screen rectangles, by loading hand-built records,
 * cloning, comparing and saving. ScreenTextureBody supplies both the good record and the damaged
 * ones, through its count and property link arguments. The good record is followed through a
 * clone, an edited clone and a second load; the damaged ones must fail the load with a data error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/NiScreenTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "tests/scene/NiSceneRecords.h"

namespace
{
using NiScreenTextureTest = NiSceneClassTest;

// The count is written as given, but two rectangles always follow, so a caller can make the two
// disagree.
NiSceneWriter ScreenTextureBody(uint32_t v, int32_t iProperty, uint32_t uiCount = 2)
{
    NiSceneWriter w(v);
    w.U32(uiCount);
    // Stored order is top, left, width and height in pixels, then top and left in the texture.
    // 0xFFF6 is 65526 unsigned, and 65526 - 65536 = -10 as a signed top.
    const uint16_t aus[2][6] = {{0xFFF6, 20, 64, 32, 8, 16}, {100, 200, 16, 16, 0, 0}};
    for (uint32_t r = 0; r < 2; r++)
    {
        for (uint16_t us : aus[r])
            w.U16(us);
        // Alpha holds the rectangle's index, which tells the two rectangles' colours apart.
        for (float f : {1.0f, 1.0f, 0.5f, (float)r})
            w.F32(f);
    }
    w.U32((uint32_t)iProperty);
    return w;
}

TEST_F(NiScreenTextureTest, RectanglesLoadSignedAndCloneInOrder)
{
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiScreenTexture",
                                                                         ScreenTextureBody(V_CURRENT, -1))})));
    NiScreenTexture* pkTexture = DynamicCast<NiScreenTexture>(kStream.GetObjectAt(0));
    ASSERT_NE(pkTexture, nullptr);
    ASSERT_EQ(pkTexture->GetScreenRectCount(), 2u);
    const NiScreenTexture::ScreenRect& kFirst = pkTexture->GetScreenRect(0);
    EXPECT_EQ(kFirst.m_sPixTop, -10);
    EXPECT_EQ(kFirst.m_sPixLeft, 20);
    EXPECT_EQ(kFirst.m_usPixWidth, 64u);
    EXPECT_EQ(kFirst.m_usTexLeft, 16u);
    EXPECT_EQ(pkTexture->GetScreenRect(1).m_kColor, ColorA(1, 1, 0.5f, 1));
    EXPECT_EQ(pkTexture->GetChangeFlags(), 0u);

    NiTexturingProperty* pkTexturing = new NiTexturingProperty;
    pkTexture->SetTexturingProperty(pkTexturing);
    pkTexture->SetChangeFlags(5);
    RefPtr<NiScreenTexture> spClone = static_cast<NiScreenTexture*>(pkTexture->Clone());
    EXPECT_EQ(spClone->GetTexturingProperty(), pkTexturing);
    EXPECT_EQ(spClone->GetChangeFlags(), 5u);
    EXPECT_TRUE(spClone->IsEqual(pkTexture));

    // One colour apart makes them differ.
    NiScreenTexture::ScreenRect kRect = spClone->GetScreenRect(1);
    // The list is rebuilt in the same order with only the second rectangle's alpha changed from 1
    // to 0.5, so nothing else can cause the inequality.
    spClone->RemoveAllScreenRects();
    spClone->AddScreenRect(kFirst);
    kRect.m_kColor.a = 0.5f;
    spClone->AddScreenRect(kRect);
    EXPECT_FALSE(spClone->IsEqual(pkTexture));

    NiSceneStream kAgain;
    ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
    EXPECT_TRUE(kAgain.GetObjectAt(0)->IsEqual(pkTexture));
}

TEST_F(NiScreenTextureTest, DamagedScreenTexturesFailTheirLoad)
{
    // The first file claims 0x10000000 rectangles with data for two. The second links its property
    // to record 0, which is the screen texture itself and not a texturing property.
    for (const std::vector<uint8_t>& kFile :
         {SceneBytes(V_CURRENT, {RawRecord("NiScreenTexture", ScreenTextureBody(V_CURRENT, -1, 0x10000000))}),
          SceneBytes(V_CURRENT, {RawRecord("NiScreenTexture", ScreenTextureBody(V_CURRENT, 0))})})
    {
        NiSceneStream kStream;
        EXPECT_FALSE(LoadSceneBytes(kStream, kFile));
        EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA);
    }
}
} // namespace
