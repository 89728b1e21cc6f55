// Floating texts on a clock, camera and screen of the test's own: 1280 x 960
// virtual units on 640 x 480 pixels, a font of 7-pixel characters and
// 16-pixel lines, and an event manager that delivers the labels' timer.
#include <gtest/gtest.h>

#include <string>

#include "Src/Game/UI/CFloatTextUI.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQFontService.h"

namespace
{
// Fixed metrics make every label rectangle computable by hand: "abc" is 3 * 7 = 21 pixels wide,
// whatever font the machine has. A null text measures 0.
class FloatTextFont : public CQFont
{
public:
    int GetTextWidth(const char16_t* pszText, int) override
    {
        int n = 0;
        while (pszText && pszText[n])
            ++n;
        return 7 * n;
    }
    int GetSize() const override { return 12; }
    int GetHeight() const override { return 16; }
    const char* GetFaceName() const override { return "test"; }
    float MeasureText(const char16_t*, int iCount) override { return 7.0f * float(iCount); }
    float GetCharWidth() override { return 7.0f; }
};

// Replaces only the label's sources of time, projection, sizes and timers; measuring, rising,
// fading and expiry still run in CFloatTextUI itself.
class TestLabel : public CFloatTextUI
{
public:
    // Static, so one assignment moves the time for every label, including one still being set up
    // inside Show. SetUp has to reset both statics because they outlive a test.
    static float s_fNow;
    static CQEventManager* s_pManager;
    bool m_bSeen = true;
    float m_fX = 0.5f;
    float m_fY = 0.5f;

protected:
    float GetNow() override { return s_fNow; }
    // Ignores the world point and answers with fractions of the screen, so 0.5, 0.5 is the centre
    // wherever SetPosition put the label.
    bool Project(const float*, float& fX, float& fY) override
    {
        fX = m_fX;
        fY = m_fY;
        return m_bSeen;
    }
    void GetVirtualSize(int32_t& iWidth, int32_t& iHeight) override
    {
        iWidth = 1280;
        iHeight = 960;
    }
    void GetScreenSize(int32_t& iWidth, int32_t& iHeight) override
    {
        iWidth = 640;
        iHeight = 480;
    }
    CQEventManager* GetEventManager() override { return s_pManager; }
};
float TestLabel::s_fNow = 0.0f;
CQEventManager* TestLabel::s_pManager = nullptr;

struct TRectText
{
    int32_t l, t, r, b;
};
TRectText RectOf(CQWndUI& kWindow)
{
    const CQWnd::TRect k = kWindow.GetRect();
    return {k.iLeft, k.iTop, k.iRight, k.iBottom};
}
bool operator==(const TRectText& a, const TRectText& b)
{
    return a.l == b.l && a.t == b.t && a.r == b.r && a.b == b.b;
}
// googletest finds this by argument-dependent lookup and prints a failed rectangle as its four
// edges instead of raw bytes.
void PrintTo(const TRectText& r, std::ostream* pOut)
{
    *pOut << "(" << r.l << ", " << r.t << ", " << r.r << ", " << r.b << ")";
}
}  // namespace

class FloatTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestLabel::s_fNow = 10.0f;
        // Without a manager no timer runs, so a test drives its label by calling UpdatePosition or
        // OnEvent itself.
        TestLabel::s_pManager = nullptr;
        m_kParent.Create(nullptr, 0, 0, 1280, 960, 900);
    }
    void TearDown() override { TestLabel::s_pManager = nullptr; }
    // Made as ShowFloatingText makes it, under the parent window.
    TestLabel* Show(const char* pszText)
    {
        TestLabel* pLabel = new TestLabel;
        pLabel->Create(&m_kParent, 0, 0, 1, 1, 0);
        pLabel->SetFont(&m_kFont);
        const float afPoint[3] = {100.0f, 200.0f, 0.0f};
        pLabel->SetPosition(afPoint);
        pLabel->SetText(CQString(pszText));
        pLabel->ChildrenReady();
        return pLabel;
    }

    FloatTextFont m_kFont;
    CQWndUI m_kParent;
};

TEST_F(FloatTextTest, ALabelIsMeasuredAndHiddenUntilItsFirstUpdate)
{
    TestLabel* pEmpty = Show("");
    // The label adds 2 to the text width and 3 to the line height: an empty text gives 0 + 2 by 16
    // + 3, and "abc" gives 21 + 2 by 19.
    EXPECT_EQ(RectOf(*pEmpty), (TRectText{0, 0, 2, 19}));
    EXPECT_FALSE(pEmpty->IsShown());
    TestLabel* pText = Show("abc");
    EXPECT_EQ(RectOf(*pText), (TRectText{0, 0, 23, 19}));
}

// The 23 x 19 label is centred with whole halves, 11 and 9: left is 320 - 11 = 309 and top 240 - 9
// = 231. After half a second the centre is at pixel 232, so top is 223, and alpha is 1 - 0.5.
TEST_F(FloatTextTest, ItRisesAndFadesOverItsSecondCentredOnTheProjectedPoint)
{
    TestLabel* pLabel = Show("abc");
    struct TCase
    {
        float fAfter;
        float fAlpha;
        TRectText kRect;
    };
    // The centre (640, 480) virtual is (320, 240) pixels; 15 units higher
    // is 465, pixel 232.
    const TCase aCases[] = {
        {0.0f, 1.0f, {309, 231, 332, 250}},
        {0.5f, 0.5f, {309, 223, 332, 242}},
    };
    for (const TCase& c : aCases) {
        TestLabel::s_fNow = 10.0f + c.fAfter;
        EXPECT_TRUE(pLabel->UpdatePosition());
        EXPECT_FLOAT_EQ(pLabel->GetAlpha(), c.fAlpha) << c.fAfter;
        EXPECT_EQ(RectOf(*pLabel), c.kRect) << c.fAfter;
        EXPECT_TRUE(pLabel->IsShown());
    }
    TestLabel::s_fNow = 11.01f;
    EXPECT_FALSE(pLabel->UpdatePosition());
}

TEST_F(FloatTextTest, BehindTheCameraItStaysHiddenAndStillGoesAfterASecond)
{
    TestLabel* pLabel = Show("abc");
    pLabel->m_bSeen = false;
    TestLabel::s_fNow = 10.5f;
    CQEvent kCamera(&CFloatTextUI::FT_UPDATE);
    EXPECT_TRUE(pLabel->OnEvent(&kCamera));
    EXPECT_FALSE(pLabel->IsShown());
    // Hidden is not finished: at 0.5 s the label must still be a child, or it could not reappear
    // when the point comes back into view.
    ASSERT_EQ(m_kParent.GetChildren().size(), 1u);
    TestLabel::s_fNow = 11.05f;
    // A non-zero period shows that the expiring label clears it, which ends the repetition of the
    // event. The label has left its parent by then, so pLabel must not be used after this call.
    kCamera.m_fPeriod = 0.2f;
    EXPECT_TRUE(pLabel->OnEvent(&kCamera));
    EXPECT_TRUE(m_kParent.GetChildren().empty());
    EXPECT_EQ(kCamera.m_fPeriod, 0.0f);
}

// The new text at 10.9 leaves 0.6 s elapsed at 11.5, hence alpha 0.4; counted from 10.0 the label
// would be over. The new point at 11.5 then allows 12.4 (0.9 s) but not 12.6 (1.1 s).
TEST_F(FloatTextTest, SettingTheTextOrThePointAgainRestartsTheSecond)
{
    TestLabel* pLabel = Show("abc");
    TestLabel::s_fNow = 10.9f;
    pLabel->SetText(CQString("abcd"));
    TestLabel::s_fNow = 11.5f;
    EXPECT_TRUE(pLabel->UpdatePosition());
    EXPECT_NEAR(pLabel->GetAlpha(), 0.4f, 1e-5f);
    const float afPoint[3] = {0.0f, 0.0f, 0.0f};
    pLabel->SetPosition(afPoint);
    TestLabel::s_fNow = 12.4f;
    EXPECT_TRUE(pLabel->UpdatePosition());
    TestLabel::s_fNow = 12.6f;
    EXPECT_FALSE(pLabel->UpdatePosition());
}

TEST_F(FloatTextTest, TheTimerEndsItsLabelAndALabelDestroyedEarlyTakesItsTimerAlong)
{
    CQEventManager* pManager = new CQEventManager;
    pManager->AddRef();
    // Must be set before Show, since the label queues its timer while it is being set up.
    TestLabel::s_pManager = pManager;
    TestLabel::s_fNow = 0.0f;
    TestLabel* pLabel = Show("abc");
    ASSERT_EQ(pManager->GetQueueCount(), 1);
    pManager->Dispatch(0.25f);
    EXPECT_TRUE(pLabel->IsShown());
    EXPECT_EQ(pManager->GetQueueCount(), 1);
    // The label measures its age on this clock, not on the time given to Dispatch, so both have to
    // advance for it to expire.
    TestLabel::s_fNow = 1.1f;
    pManager->Dispatch(1.25f);
    EXPECT_TRUE(m_kParent.GetChildren().empty());
    EXPECT_EQ(pManager->GetQueueCount(), 0);

    Show("early");
    ASSERT_EQ(pManager->GetQueueCount(), 1);
    // Deleting the label directly must also take its timer out of the queue; otherwise the Datch
    // below would call into a destroyed object.
    delete m_kParent.GetChildren().front();
    EXPECT_EQ(pManager->GetQueueCount(), 0);
    pManager->Dispatch(5.0f);
    TestLabel::s_pManager = nullptr;
    pManager->Release();
}

TEST(FloatTextShow, WithoutAMapWindowNothingIsMade)
{
    const float afPoint[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(ShowFloatingText(CQString("text"), afPoint), nullptr);
}
