// The scripted interface: sizes, loading, routing, update, elements,
// anchors, texts and images, worked by hand.
#include "tests/ui/UIScriptFixture.h"

#include <cstdio>

namespace
{
using UIScript = UIScriptFixture;

struct TSizeCase
{
    // Also becomes the suffix of the generated test name, so it has to be unique and made of
    // letters, digits or underscores.
    const char* m_pszName;
    int32_t m_iWidth, m_iHeight, m_iVirtualWidth, m_iVirtualHeight;
};

class UIResize : public ::testing::TestWithParam<TSizeCase>
{
};

TEST_P(UIResize, TheVirtualSizeIsAtLeastTheMinimumAndNeverScaledUp)
{
    const TSizeCase& c = GetParam();
    CQUI ui;
    ui.Resize(c.m_iWidth, c.m_iHeight);
    EXPECT_EQ(ui.GetVirtualWidth(), c.m_iVirtualWidth);
    EXPECT_EQ(ui.GetVirtualHeight(), c.m_iVirtualHeight);
}

// The cases fit a minimum of 1280 x 960 with the aspect ratio kept. 1024 x 768 grows by 960 / 768
// = 1.25 to 1280 x 960. 1600 x 900 gives 1600 * 960 / 900 = 1706.67, cut to 1706. 1920 x 1200 is
// already large enough and stays.
INSTANTIATE_TEST_SUITE_P(Cases, UIResize,
                         ::testing::Values(TSizeCase{"Small4to3", 1024, 768, 1280, 960},
                                           TSizeCase{"Wide900", 1600, 900, 1706, 960},
                                           TSizeCase{"Large", 1920, 1200, 1920, 1200}),
                         [](const auto& info) { return std::string(info.param.m_pszName); });

// Reads four floats in a row. Callers pass the address of fLeft, so the rectangle's left, top,
// right and bottom must stay adjacent and in this order. Colours are compared the same way.
bool Near(const float* a, float l, float t, float r, float b)
{
    return std::fabs(a[0] - l) < 1e-3f && std::fabs(a[1] - t) < 1e-3f && std::fabs(a[2] - r) < 1e-3f &&
           std::fabs(a[3] - b) < 1e-3f;
}
}  // namespace

TEST_F(UIScript, TheMinimalFolderShowsItsWindowAtAppStartWithHandWorkedRectangles)
{
    // The files are copied into a scratch folder behind the MIN/ prefix, so Load reads them by the
    // same route as other data.
    TestDiskFiles data("uimin", "MIN/");
    for (const char* pszFile : {"index.txt", "main.lua"})
    {
        FILE* f = std::fopen((std::string(QUANDOR_TEST_DATA) + "/ui-min/" + pszFile).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string text;
        char buffer[4096];
        size_t n;
        // Reads in blocks of up to 4096 bytes until fread returns 0. The binary mode keeps the
        // line ends as they are in the file.
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        data.Write(pszFile, text);
    }
    m_pUI->Load("MIN/");
    ASSERT_NE(m_pUI->GetDesktop(), nullptr);
    m_pUI->Render(0.0f);
    EXPECT_TRUE(m_pDraw->m_kCalls.empty());   // top-level windows start hidden
    // The script shows its window in answer to this event, so the render after it is the first one
    // that draws anything.
    m_pUI->PostEvent("APP_START");
    m_pUI->Render(0.0f);
    // Box: 400 x 200 with its top-left 100, 50 from the screen's.
    const uipanel* pBox = Element("Box");
    ASSERT_NE(pBox, nullptr);
    EXPECT_TRUE(Near(&pBox->GetRect().fLeft, 100, 50, 500, 250));
    // The image's bottom-right 10 units inside the box's: 490, 240, size 200 x 100.
    const auto boxes = m_pDraw->Calls("box");
    ASSERT_EQ(boxes.size(), 1u);
    // The left and top follow from the size: 490 - 200 = 290 and 240 - 100 = 140.
    EXPECT_TRUE(Near(boxes[0].m_afRect, 290, 140, 490, 240));
    EXPECT_TRUE(Near(boxes[0].m_afColor, 1, 0, 0, 1));
    // "Hi" in a 20-unit font: 2 x 10 wide, 20 tall, at 100 + 8, 50 + 6.
    const auto texts = m_pDraw->Calls("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].m_strText, "Hi");
    EXPECT_TRUE(Near(texts[0].m_afRect, 108, 56, 128, 76));
    EXPECT_TRUE(Near(texts[0].m_afColor, 0, 1, 0, 1));
    EXPECT_EQ(texts[0].m_uFormat, UI_TEXT_WORDBREAK | UI_TEXT_CENTER | UI_TEXT_VCENTER);
    // One box and one text are the whole frame; the window itself adds no draw call.
    EXPECT_EQ(m_pDraw->m_kCalls.size(), 2u);
}

TEST_F(UIScript, ElapsedTimeIsCappedAndSetOnlyDuringTheUpdate)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "W = uiwnd { hidden = false }\n"
               "function W:OnUpdate() seen = argElapsed end\n");
    m_pUI->Render(0.0f);
    // Update takes the current time, not a step. The first jump of 0.5 is cut to the cap of 0.1,
    // which reads as 0.10000000149012 because it passes through a float before Lua prints it with
    // 14 digits.
    m_pUI->Update(0.5f);
    EXPECT_EQ(Eval("seen"), "0.10000000149012");
    // The global exists only while the handler runs; scripts that need the value later must copy
    // it, as seen does.
    EXPECT_EQ(Eval("argElapsed"), "nil");
    // 0.55 - 0.5 = 0.05 lies under the cap and arrives whole. The subtraction is in floats, hence
    // the tolerance.
    m_pUI->Update(0.55f);
    EXPECT_EQ(Eval("math.abs(seen - 0.05) < 1e-6"), "true");
}

TEST_F(UIScript, ThePressedWindowKeepsTheMouseWhileTheHoverFollowsThePointer)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "log = ''\n"
               "A = uiwnd { hidden = false, mouse = true, size = {100, 100}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} } }\n"
               "B = uiwnd { hidden = false, mouse = true, size = {100, 100}, anchors = { TOPLEFT = {'TOPLEFT', 200, 0} } }\n"
               "function A:OnMouseUp() log = log .. 'upA ' end\n"
               "function B:OnMouseUp() log = log .. 'upB ' end\n"
               "function B:OnMouseEnter() log = log .. 'enterB ' end\n");
    m_pUI->Render(0.0f);
    Send(Mouse(CQInput::MOUSE_MOVE, 50, 50));
    Send(Mouse(CQInput::MOUSE_LBD, 50, 50));
    // A was pressed and holds the capture, while the pointer is now over B, which spans 200..300.
    // Hover and capture therefore differ, and B still gets its enter event.
    Send(Mouse(CQInput::MOUSE_MOVE, 250, 50));
    EXPECT_EQ(m_pUI->GetCapture(), Element("A"));
    EXPECT_EQ(m_pUI->GetHover(), Element("B"));
    // The release goes to A although the pointer is over B, and it ends the capture. Otherwise the
    // log would show upB here.
    Send(Mouse(CQInput::MOUSE_LBU, 250, 50));
    EXPECT_EQ(Eval("log"), "enterB upA ");
    EXPECT_EQ(m_pUI->GetCapture(), nullptr);
    // With the capture free, B takes its own press and release. There is no second enterB, since
    // the pointer never left B.
    Send(Mouse(CQInput::MOUSE_LBD, 250, 50));
    Send(Mouse(CQInput::MOUSE_LBU, 250, 50));
    EXPECT_EQ(Eval("log"), "enterB upA upB ");
}

TEST_F(UIScript, KeysWithoutAFocusGoToTheRootWithTheirName)
{
    LoadScript("DESKTOP = uiwnd { keyboard = true }\n"
               "function DESKTOP:OnKeyDown(name, mods) seen = argKey .. '/' .. name .. '/' .. mods.key end\n");
    // Nothing has the focus, so the key falls to the root, which accepts it through keyboard =
    // true.
    Send(Key(CQInput::KEY_DOWN, CQInput::KEY_RETURN, CQInput::FLAG_CONTROL));
    // The expected names come from KeyName itself. The handler's first argument and argKey carry
    // the name with the modifier, mods.key the name without it.
    const std::string name = CQInput::KeyName(CQInput::KEY_RETURN, CQInput::FLAG_CONTROL).GetText();
    const std::string bare = CQInput::KeyName(CQInput::KEY_RETURN, 0).GetText();
    EXPECT_EQ(Eval("seen"), name + "/" + name + "/" + bare);
    EXPECT_EQ(Eval("argKey"), "nil");
}

TEST_F(UIScript, TheChildIsHitOverItsParentAtEqualLayers)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "P = uiwnd { hidden = false, mouse = true, size = {200, 200}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} },\n"
               "  C = uiwnd { mouse = true, size = {50, 50}, anchors = { TOPLEFT = {'TOPLEFT', 10, 10} } } }\n");
    m_pUI->Render(0.0f);
    // C covers 10..60 on both axes, so 20, 20 lies in both windows and the child wins. At 100, 100
    // only P is left, and at 300, 300 the result is null, not the root.
    EXPECT_EQ(m_pUI->ElementAt(20, 20), Element("P.C"));
    EXPECT_EQ(m_pUI->ElementAt(100, 100), Element("P"));
    EXPECT_EQ(m_pUI->ElementAt(300, 300), nullptr);
}

TEST_F(UIScript, ClassTablesTemplatesAndMissingFilesAreNotElements)
{
    // T is marked virtual, so it serves as a template and makes no element. U is built from it and
    // takes over its 10 x 10 size. The index names a missing file and has an empty line, and
    // loading still goes on to main.lua.
    LoadScript("DESKTOP = uiwnd {}\n"
               "T = uiwnd { virtual = true, size = {10, 10} }\n"
               "U = T { }\n"
               "plain = { 1, 2 }\n",
               "missing.lua\n\nmain.lua\n");
    EXPECT_EQ(Element("uiwnd"), nullptr);
    EXPECT_EQ(Element("T"), nullptr);
    ASSERT_NE(Element("U"), nullptr);
    EXPECT_EQ(Element("U")->GetWidth(), 10.0f);
    // U is the root's one child: neither the template nor the plain table was added.
    EXPECT_EQ(m_pUI->GetDesktop()->GetChildren().size(), 1u);
    EXPECT_TRUE(m_ScriptHost.m_Boxes.empty());   // the missing file is not reported
}

struct TLayerCase
{
    const char* m_pszName;
    // Pasted into the script as Lua source, so the inner quotes decide the type: '+5' is a string
    // and 5 is a number.
    const char* m_pszValue;
    int32_t m_iLayer;
};

// The fixture already derives from the test base class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class UILayers : public UIScriptFixture, public ::testing::WithParamInterface<TLayerCase>
{
};

TEST_P(UILayers, TheLayerKeyGivesTheEffectiveLayer)
{
    // The child's layer is resolved against its parent W. The cases fit a parent at 40: '+5' gives
    // 45 and '+15' gives 55, and the plain number 5 is added in the same way. 'DIALOG' comes out
    // as 50.
    LoadScript(std::string("DESKTOP = uiwnd {}\nW = uiwnd { child = uiwnd { layer = ") + GetParam().m_pszValue +
               " } }\n");
    ASSERT_NE(Element("W.child"), nullptr);
    EXPECT_EQ(Element("W.child")->GetEffectiveLayer(), GetParam().m_iLayer);
}

INSTANTIATE_TEST_SUITE_P(Cases, UILayers,
                         ::testing::Values(TLayerCase{"PlusFive", "'+5'", 45}, TLayerCase{"Five", "5", 45},
                                           TLayerCase{"Dialog", "'DIALOG'", 50},
                                           TLayerCase{"PlusFifteen", "'+15'", 55}),
                         [](const auto& info) { return std::string(info.param.m_pszName); });

TEST_F(UIScript, HiddenFalseShowsAtLoadAndNoOnShowRunsAtLoad)
{
    // A adds 1 and B adds 10, so the sum tells which handler ran. It stays 0 after loading, even
    // though A is already visible.
    LoadScript("DESKTOP = uiwnd {}\nshows = 0\n"
               "A = uiwnd { hidden = false }\nB = uiwnd {}\n"
               "function A:OnShow() shows = shows + 1 end\nfunction B:OnShow() shows = shows + 10 end\n");
    EXPECT_FALSE(Element("A")->IsHidden());
    EXPECT_TRUE(Element("B")->IsHidden());
    EXPECT_EQ(Eval("shows"), "0");
    EXPECT_TRUE(Exec("B:Show()"));
    EXPECT_EQ(Eval("shows"), "10");
}

TEST_F(UIScript, AnchorsPlaceStretchAndCoverAsWorkedByHand)
{
    // B starts 10, 10 inside W. S is held at two corners, so its 5 x 5 size is ignored, and the
    // empty BOTTOMRIGHT means the same corner of the parent. F covers B through ALL, which
    // overrides both its size and the 30, 30 offset. The name 'B' is found among the siblings in
    // W.
    LoadScript("DESKTOP = uiwnd {}\n"
               "W = uiwnd { size = {400, 300}, anchors = { TOPLEFT = {'TOPLEFT', 100, 100} },\n"
               "  B = uiwnd { size = {50, 20}, anchors = { TOPLEFT = {'TOPLEFT', 10, 10} } },\n"
               "  S = uiwnd { size = {5, 5}, anchors = { TOPLEFT = {'B', 'BOTTOMLEFT', 0, 5}, BOTTOMRIGHT = {} } },\n"
               "  F = uiwnd { size = {5, 5}, anchors = { ALL = {'B', 30, 30} } } }\n");
    // B: 110, 110 .. 160, 130. S: top-left 5 below B's bottom-left, bottom-right on W's.
    EXPECT_TRUE(Near(&Element("W.B")->GetRect().fLeft, 110, 110, 160, 130));
    EXPECT_TRUE(Near(&Element("W.S")->GetRect().fLeft, 110, 135, 500, 400));
    EXPECT_TRUE(Near(&Element("W.F")->GetRect().fLeft, 110, 110, 160, 130));
    // The anchors were taken: a second layout centres the element in its parent.
    Element("W.S")->LoadLayout();
    // LoadLayout uses up the anchors it reads from the script table, so this second run finds none
    // and the rectangle falls back to the parent's centre.
    Element("W.S")->UpdateRect();
    const uipanel::TRect& r = Element("W.S")->GetRect();
    // W spans 100..500 and 100..400, so its centre is 300, 250.
    EXPECT_FLOAT_EQ((r.fLeft + r.fRight) / 2.0f, 300.0f);
    EXPECT_FLOAT_EQ((r.fTop + r.fBottom) / 2.0f, 250.0f);
}

TEST_F(UIScript, AlphaBelowMinusOneInheritsAndAboveOneIsOne)
{
    LoadScript("DESKTOP = uiwnd {}\nW = uiwnd { alpha = 0.5, C = uiwnd {} }\n");
    // C then reports the 0.5 of its parent W. A value of 2 is cut to 1 and replaces the inherited
    // one, without being multiplied by the parent's 0.5.
    EXPECT_TRUE(Exec("W.C:SetAlpha(-5)"));
    EXPECT_EQ(Eval("W.C:GetAlpha()"), "0.5");
    EXPECT_TRUE(Exec("W.C:SetAlpha(2)"));
    EXPECT_EQ(Eval("W.C:GetAlpha()"), "1");
}

TEST_F(UIScript, ShiftReturnIsAKeyDownButNotAnEnter)
{
    LoadScript("DESKTOP = uiwnd { keyboard = true }\nlog = ''\n"
               "function DESKTOP:OnKeyEnter() log = log .. 'enter ' end\n"
               "function DESKTOP:OnKeyDown() log = log .. 'down ' end\n");
    // With Shift held only the key-down handler runs. The plain key below runs OnKeyEnter first
    // and OnKeyDown after it, so the log gains "enter down ".
    Send(Key(CQInput::KEY_DOWN, CQInput::KEY_RETURN, CQInput::FLAG_SHIFT));
    EXPECT_EQ(Eval("log"), "down ");
    Send(Key(CQInput::KEY_DOWN, CQInput::KEY_RETURN));
    EXPECT_EQ(Eval("log"), "down enter down ");
}

TEST_F(UIScript, AnOnMouseDownHandlerConsumesThePress)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "A = uiwnd { hidden = false, mouse = true, size = {100, 100}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} } }\n"
               "B = uiwnd { hidden = false, mouse = true, size = {100, 100}, anchors = { TOPLEFT = {'TOPLEFT', 200, 0} } }\n"
               "function A:OnMouseDown() btn = argBtn end\n");
    m_pUI->Render(0.0f);
    CQInput::CEvent a = Mouse(CQInput::MOUSE_MOVE, 10, 10);
    m_pUI->OnInput(&a);
    CQInput::CEvent down = Mouse(CQInput::MOUSE_RBD, 10, 10);
    // False means the press was consumed, just because A has an OnMouseDown handler; the script
    // returns nothing.
    EXPECT_FALSE(m_pUI->OnInput(&down));
    EXPECT_EQ(Eval("btn"), "RIGHT");
    EXPECT_EQ(Eval("argBtn"), "nil");
    CQInput::CEvent b = Mouse(CQInput::MOUSE_MOVE, 210, 10);
    m_pUI->OnInput(&b);
    CQInput::CEvent down2 = Mouse(CQInput::MOUSE_LBD, 210, 10);
    // B accepts the mouse but has no handler for the press, so the event is let through.
    EXPECT_TRUE(m_pUI->OnInput(&down2));
}

TEST_F(UIScript, DeletingAnAnchoredElementLeavesItsTargetsDependents)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "Target = uiwnd { size = {50, 50}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} } }\n"
               "Other = uiwnd { size = {400, 300},\n"
               "  follower = uiimg { size = {10, 10}, anchors = { TOPLEFT = {'Target', 'BOTTOMRIGHT', 1, 2} } } }\n");
    uipanel* pTarget = Element("Target");
    uipanel* pFollower = Element("Other.follower");
    ASSERT_NE(pTarget, nullptr);
    ASSERT_NE(pFollower, nullptr);
    // The target ends at 50, 50. The offset 1, 2 puts the follower at 51, 52, and its size of 10
    // carries it to 61, 62.
    EXPECT_TRUE(Near(&pFollower->GetRect().fLeft, 51, 52, 61, 62));
    ASSERT_EQ(pTarget->GetDependents().size(), 1u);
    // The destructor has to take the follower out of the target's dependents as well as out of the
    // name lookup. Otherwise the move below would lay out a deleted element.
    delete pFollower;
    EXPECT_TRUE(pTarget->GetDependents().empty());
    EXPECT_EQ(Element("Other.follower"), nullptr);
    // Moving the target lays out its dependents: none is left to touch.
    EXPECT_TRUE(Exec("Target:SetAnchor('TOPLEFT', DESKTOP, 'TOPLEFT', {30, 30})"));
    // The new anchor moves the target to 30, 30 with its size of 50 unchanged, which gives 80, 80.
    EXPECT_TRUE(Near(&pTarget->GetRect().fLeft, 30, 30, 80, 80));
    // And the other way: a deleted target leaves no anchor pointing at it.
    LoadScript("DESKTOP = uiwnd {}\n"
               "Target = uiwnd { size = {50, 50} }\n"
               "Other = uiwnd { size = {10, 10}, anchors = { TOPLEFT = {'Target', 'BOTTOMRIGHT'} } }\n");
    // Looked up again, because the second script defines a new Other.
    uipanel* pOther = Element("Other");
    delete Element("Target");
    EXPECT_TRUE(pOther->GetAnchors().empty());
    // The layout must run without the anchor; one that still named the deleted target would be
    // followed here.
    pOther->UpdateRect();
}

//----------------------------------------------------------------------------
// Texts

TEST_F(UIScript, TakeStrSizeIsTheWordsWidthAndOneFontHeight)
{
    LoadScript("DESKTOP = uiwnd {}\nW = uiwnd { t = uitext { str = 'Hello', font = 'Test,16', take_str_size = true } }\n");
    // Five characters of 8 units.
    EXPECT_EQ(Element("W.t")->GetWidth(), 40.0f);
    EXPECT_EQ(Element("W.t")->GetHeight(), 16.0f);
    // An element that takes its size from its text stops covering its parent.
    EXPECT_FALSE(Element("W.t")->GetFollowParent());
}

TEST_F(UIScript, AutoAdjustHeightWorksOnlyWithTopAlignment)
{
    // The two texts differ only in valign, so the different heights come from the alignment alone.
    LoadScript("DESKTOP = uiwnd {}\n"
               "W = uiwnd { hidden = false, size = {100, 500},\n"
               "  c = uitext { str = 'one two three four', font = 'Test,20', size = {100, 300}, auto_adjust_height = true, valign = 'CENTER' },\n"
               "  t = uitext { str = 'one two three four', font = 'Test,20', size = {100, 300}, auto_adjust_height = true, valign = 'TOP' } }\n");
    m_pUI->Render(0.0f);
    // With CENTER the flag has no effect and the given 300 stays.
    EXPECT_EQ(Element("W.c")->GetHeight(), 300.0f);
    // 10 units a character in 100: "one two" ("one two three" is 130) and
    // "three four" (exactly 100): two lines of 20.
    EXPECT_EQ(Element("W.t")->GetHeight(), 40.0f);
}

TEST_F(UIScript, SetStrValsLooksUpThePathIdAndFillsTheMarkers)
{
    LoadScript("DESKTOP = uiwnd {}\nW = uiwnd { t = uitext {}, s = uitext { str = 'Got [#] of [#]' } }\n");
    // This text has no str, so its path plus ".str" serves as the text id. No text is found under
    // it, so the id itself comes back; it has no markers, and the two values go unused.
    EXPECT_TRUE(Exec("W.t:SetStrVals({1, 2})"));
    EXPECT_EQ(Eval("W.t:GetStr()"), "W.t.str");
    // The values fill the [#] markers from left to right, numbers and strings alike.
    EXPECT_TRUE(Exec("W.s:SetStrVals({3, 'ten'})"));
    EXPECT_EQ(Eval("W.s:GetStr()"), "Got 3 of ten");
    // In a table the first entry is the text and the rest are the values. A plain string without
    // an entry is returned as it stands.
    EXPECT_EQ(Eval("TEXT({'menu.[#]', 'x'})"), "menu.x");
    EXPECT_EQ(Eval("TEXT('plain')"), "plain");
}

TEST_F(UIScript, LinksRollOutBeforeRollingInAndReportTheButton)
{
    // In link=a:one the part before the colon is the type and the rest the id; link=two has an
    // empty type. The handler uses tostring because Lua cannot join a boolean to a string.
    LoadScript("DESKTOP = uiwnd {}\nlog = ''\n"
               "W = uiwnd { hidden = false, mouse = true, size = {400, 20}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} },\n"
               "  t = uitext { str = '<link=a:one>aa</link><link=two>bb</link>', font = 'Test,20', halign = 'LEFT', valign = 'TOP' } }\n"
               "function W:OnLoad() self:RegisterEvent('LINK_ROLLIN') self:RegisterEvent('LINK_ROLLOUT') self:RegisterEvent('LINK_CLICKED') end\n"
               "function W:OnEvent(name) log = log .. name .. ':' .. argID .. ':' .. argType .. ':' .. tostring(argLeftMB) .. ' ' end\n");
    m_pUI->Render(0.0f);
    // "aa" covers 0..20, "bb" 20..40.
    Send(Mouse(CQInput::MOUSE_MOVE, 5, 5));
    // Crossing from "aa" to "bb" reports the old link's roll-out before the new link's roll-in, so
    // a script can close one tooltip before it opens the next.
    Send(Mouse(CQInput::MOUSE_MOVE, 25, 5));
    EXPECT_EQ(Eval("log"), "LINK_ROLLIN:one:a:false LINK_ROLLOUT:one:a:false LINK_ROLLIN:two::false ");
    EXPECT_TRUE(Exec("log = ''"));
    // Press and release on the same link make one click. The right button does it too, and
    // argLeftMB is false for it.
    Send(Mouse(CQInput::MOUSE_RBD, 25, 5));
    Send(Mouse(CQInput::MOUSE_RBU, 25, 5));
    EXPECT_EQ(Eval("log"), "LINK_CLICKED:two::false ");
    EXPECT_EQ(Eval("argID"), "nil");
    // Without GetLinkInfo: blue, red under the pointer.
    m_pUI->Render(0.0f);
    // Each link is drawn as its own text call. The pointer still rests at 25, so the second link
    // is the red one.
    const auto texts = m_pDraw->Calls("text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(Near(texts[0].m_afColor, 0, 0, 1, 1));
    EXPECT_TRUE(Near(texts[1].m_afColor, 1, 0, 0, 1));
}

//----------------------------------------------------------------------------
// Images

TEST_F(UIScript, ImagesTakeTheTextureOrCoordinateSizeOrCoverTheParent)
{
    // The last two coords are a width and a height: {4, 4, 16, 8} gives 16 x 8. Without
    // take_texture_size an image covers its parent, and one with a colour but no texture is drawn
    // as a plain box.
    LoadScript("DESKTOP = uiwnd {}\nW = uiwnd { size = {300, 200},\n"
               "  a = uiimg { texture = 'pic_64x32', take_texture_size = true },\n"
               "  b = uiimg { texture = 'pic_64x32', take_texture_size = true, coords = {4, 4, 16, 8} },\n"
               "  c = uiimg { texture = 'pic_64x32' },\n"
               "  d = uiimg { color = {0, 0, 255, 128}, alpha = 0.5 } }\n");
    EXPECT_EQ(Element("W.a")->GetWidth(), 64.0f);
    EXPECT_EQ(Element("W.a")->GetHeight(), 32.0f);
    EXPECT_FALSE(Element("W.a")->GetFollowParent());
    EXPECT_EQ(Element("W.b")->GetWidth(), 16.0f);
    EXPECT_EQ(Element("W.b")->GetHeight(), 8.0f);
    EXPECT_TRUE(Element("W.c")->GetFollowParent());
    EXPECT_EQ(Element("W.c")->GetWidth(), 300.0f);
    // W is a top-level window without hidden = false, so it has to be shown before anything is
    // drawn.
    EXPECT_TRUE(Exec("W:Show()"));
    m_pUI->Render(0.0f);
    const auto boxes = m_pDraw->Calls("box");
    ASSERT_EQ(boxes.size(), 1u);
    // W is centred in 1280 x 960: (1280 - 300) / 2 = 490 and (960 - 200) / 2 = 380. Image d covers
    // it fully.
    EXPECT_TRUE(Near(boxes[0].m_afRect, 490, 380, 790, 580));
    // The script gives colours as 0..255 and the draw call gets 0..1. The image's own alpha is
    // multiplied in: 128 / 255 * 0.5 is about 0.251.
    EXPECT_NEAR(boxes[0].m_afColor[3], 128.0f / 255.0f * 0.5f, 1e-4f);
}

TEST_F(UIScript, ShaderNilDrawsWithTheDefaultAndThreeArgumentSetTextureKeepsTiling)
{
    LoadScript("DESKTOP = uiwnd {}\nW = uiwnd { hidden = false, size = {300, 200},\n"
               "  a = uiimg { texture = 'pic_64x32', shader = 'Glow', tiled = true } }\n");
    m_pUI->Render(0.0f);
    ASSERT_EQ(m_pDraw->Calls("image").size(), 1u);
    EXPECT_EQ(m_pDraw->Calls("image")[0].m_strMaterial, "Glow");
    EXPECT_TRUE(Exec("W.a:SetShader(nil)"));
    m_pUI->Render(0.0f);
    EXPECT_EQ(m_pDraw->Calls("image")[0].m_strMaterial, "_Misc_InterfaceDraw");
    // The count of three includes self. With the tiling argument left out the earlier setting
    // stays, while the source area is replaced.
    EXPECT_TRUE(Exec("W.a:SetTexture('pic_32x32', {0, 0, 8, 8})"));
    m_pUI->Render(0.0f);
    const auto images = m_pDraw->Calls("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0].m_bTile);
    EXPECT_EQ(images[0].m_aiSource[2], 8);
    // Lua itself treats 0 as true, yet here an explicit 0 switches tiling off.
    EXPECT_TRUE(Exec("W.a:SetTexture('pic_32x32', nil, 0)"));
    m_pUI->Render(0.0f);
    EXPECT_FALSE(m_pDraw->Calls("image")[0].m_bTile);
}

//----------------------------------------------------------------------------
// The default data

TEST_F(UIScript, TheDefaultMenuShowsAboutAndBackAndAsksToQuit)
{
    TestDiskFiles data("uidefault", "DEF/");
    for (const char* pszFile : {"index.txt", "main.lua"})
    {
        // The path climbs out of the test data to the default interface data, so a layout change
        // there has to be matched by the numbers below.
        FILE* f = std::fopen((std::string(QUANDOR_TEST_DATA) + "/../../data/db/ui/" + pszFile).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        data.Write(pszFile, text);
    }
    m_pUI->Load("DEF/");
    m_pUI->PostEvent("APP_START");
    m_pUI->Render(0.0f);
    // 400 x 360 centred in 1280 x 960.
    ASSERT_NE(Element("MainMenu"), nullptr);
    EXPECT_TRUE(Near(&Element("MainMenu")->GetRect().fLeft, 440, 300, 840, 660));
    // The buttons are 320 x 48, start 40 inside the menu's left edge (440 + 40 = 480) and follow
    // each other every 70 units: 420, 490, 560.
    EXPECT_TRUE(Near(&Element("MainMenu.skirmish")->GetRect().fLeft, 480, 420, 800, 468));
    EXPECT_TRUE(Near(&Element("MainMenu.about")->GetRect().fLeft, 480, 490, 800, 538));
    EXPECT_TRUE(Near(&Element("MainMenu.quit")->GetRect().fLeft, 480, 560, 800, 608));
    EXPECT_TRUE(Near(&Element("About.back")->GetRect().fLeft, 480, 552, 800, 600));
    EXPECT_EQ(Eval("MainMenu.about:GetStr()"), "menu.about");
    EXPECT_EQ(Eval("MainMenu.about:GetTextPanel():GetStr()"), "menu.about");
    EXPECT_TRUE(Element("About")->IsHidden());
    // This is the centre of the about button: (480 + 800) / 2 = 640 and (490 + 538) / 2 = 514.
    Send(Mouse(CQInput::MOUSE_MOVE, 640, 514));
    Send(Mouse(CQInput::MOUSE_LBD, 640, 514));
    Send(Mouse(CQInput::MOUSE_LBU, 640, 514));
    EXPECT_FALSE(Element("About")->IsHidden());
    EXPECT_TRUE(Element("MainMenu")->IsHidden());
    m_pUI->Render(0.0f);
    // The centre of About.back, 552..600, also lies inside the quit button of the main menu,
    // 560..608. The hidden menu must not take this click.
    Send(Mouse(CQInput::MOUSE_MOVE, 640, 576));
    Send(Mouse(CQInput::MOUSE_LBD, 640, 576));
    Send(Mouse(CQInput::MOUSE_LBU, 640, 576));
    EXPECT_TRUE(Element("About")->IsHidden());
    EXPECT_FALSE(Element("MainMenu")->IsHidden());
}
