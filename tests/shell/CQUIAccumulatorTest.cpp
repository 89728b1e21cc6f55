#include "library/shell/draw/CQUIAccumulator.h"

#include <gtest/gtest.h>

#include "engine/scene/NiScreenSpaceCamera.h"
#include "library/shell/draw/CQNewDraw.h"
#include "tests/shell/DrawCacheFixture.h"

namespace
{
class CQUIAccumulatorTest : public DrawFixture
{
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        m_pDraw = new CQNewDraw;
        m_pDraw->SetOwner(&m_kUI);
        m_pPanel = Texture(32, 32);
    }
    void TearDown() override
    {
        delete m_pDraw;
        m_pPanel.reset();
        DrawFixture::TearDown();
    }
    void Panel(int32_t& iHandle, float fLeft, float fTop, float fSize)
    {
        m_pDraw->DrawImage(iHandle, m_pPanel.get(), 0, 0, 0, 0, fLeft, fTop, fLeft + fSize, fTop + fSize, false,
                           nullptr, nullptr, false, "_Misc_IDBB");
    }
    CQUIAccumulator* Accumulator()
    {
        return static_cast<CQUIAccumulator*>(m_pDraw->GetScreenCamera()->GetUserAccumulator());
    }
    void EndFrame()
    {
        m_spRenderer->ClearLog();
        m_kHost.m_uiCaptures = 0;
        m_pDraw->End();
    }

    CQNewDraw* m_pDraw = nullptr;
    std::unique_ptr<CNiTexture> m_pPanel;
};

TEST_F(CQUIAccumulatorTest, PanelsApartShareOneDownsampleAndAnOverlapMakesAnother)
{
    int32_t iFirst = 0, iSecond = 0;
    m_pDraw->Begin();
    Panel(iFirst, 10, 10, 40);
    Panel(iSecond, 100, 10, 40);
    EndFrame();
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 1u);
    EXPECT_EQ(m_kHost.m_uiCaptures, 1u);
    EXPECT_EQ(Accumulator()->GetHandledRectCount(), 2u);

    m_pDraw->Begin();
    Panel(iFirst, 10, 10, 40);
    Panel(iSecond, 30, 30, 40);
    EndFrame();
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 2u);
    EXPECT_EQ(m_kHost.m_uiCaptures, 2u);
    // The second downsample comes after the first panel is drawn.
    std::vector<std::string> kOrder;
    for (size_t i = 0; i < m_spRenderer->m_kCalls.size(); i++)
    {
        const void* pObject = m_spRenderer->m_kObjects[i];
        if (pObject == m_pDraw->FindElement(iFirst)->m_spGeometry.Get())
            kOrder.push_back("first");
        else if (pObject == m_pDraw->FindElement(iSecond)->m_spGeometry.Get())
            kOrder.push_back("second");
        else if (m_spRenderer->m_kCalls[i] == "SetRenderTarget")
            kOrder.push_back("target");
    }
    EXPECT_EQ(kOrder, (std::vector<std::string>{"target", "target", "first", "target", "target", "second"}));
}

TEST_F(CQUIAccumulatorTest, AHundredAndOnePanelsApartStayWithinTheList)
{
    std::vector<int32_t> kHandles(101, 0);
    m_pDraw->Begin();
    for (int i = 0; i < 101; i++)
        Panel(kHandles[size_t(i)], float(10 + (i % 11) * 110), float(10 + (i / 11) * 90), 40);
    EndFrame();
    // The hundred-and-first finds the list full and counts as overlapping.
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 2u);
    EXPECT_EQ(Accumulator()->GetHandledRectCount(), 1u);
    EXPECT_EQ(m_kHost.m_uiCaptures, 2u);
}

TEST_F(CQUIAccumulatorTest, OtherMaterialsNeedNoCopyAndSharpPanelsCopyTheBackBuffer)
{
    int32_t iBox = 0, iSharp = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iBox, 10, 10, 50, 50, 1, 1, 1, 1, false);
    EndFrame();
    EXPECT_EQ(m_kHost.m_uiCaptures, 0u);
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 0u);

    m_pDraw->Begin();
    m_pDraw->DrawImage(iSharp, m_pPanel.get(), 0, 0, 0, 0, 10, 10, 50, 50, false, nullptr, nullptr, true,
                       "_MISC_IDBW_glass");
    EndFrame();
    EXPECT_EQ(m_kHost.m_uiCaptures, 1u);
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 0u);
    EXPECT_EQ(CallCount("SetRenderTarget"), 0u);
}
}   // namespace
