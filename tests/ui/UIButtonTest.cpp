// The scripted button: state looks under the pointer and while pressed,
// clicks on release or on press, the handlers' order and globals, the state
// panels' classes, and the click sound.
#include "tests/ui/UIScriptFixture.h"

#include "library/ui/UIButton.h"

namespace
{
// Replaces playback by a list of the requested files in order, so that a test can tell no sound
// from a wrong one; a null name is noted as an empty string.
class SoundRecordingUI : public CQUI
{
public:
    void PlaySound(const char* pszFile) override { m_Played.push_back(pszFile ? pszFile : ""); }
    std::vector<std::string> m_Played;
};

// A window W at the screen's top-left with a 100 x 40 button B at 10, 10.
const char s_szButtonWindow[] = "DESKTOP = uiwnd {}\n"
                                "log = ''\n"
                                "W = uiwnd { hidden = false, size = {400, 300}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} },\n"
                                "  B = uibtn { size = {100, 40}, anchors = { TOPLEFT = {'TOPLEFT', 10, 10} }, str = 'Go',\n";

// LoadButton builds the window and finds the button, so it must run before m_pButton is used.
// Tests then send input at screen positions and read the result back from the button's state, the
// recorded boxes or the script's log variable.
class UIButton : public UIScriptFixture
{
protected:
    // The keys go inside the still open table of B, and the added braces close B and W. The rest
    // runs after them at the top level, where handlers can be attached to W and W.B.
    void LoadButton(const std::string& buttonKeys, const std::string& rest = "")
    {
        LoadScript(std::string(s_szButtonWindow) + buttonKeys + " } }\n" + rest);
        m_pUI->Render(0.0f);
        m_pButton = uibtn::DynamicCast(Element("W.B"));
        ASSERT_NE(m_pButton, nullptr);
    }
    // The colour of the one box drawn over the button's rectangle, as
    // "r,g,b" bytes; "none" without one.
    std::string ButtonColour()
    {
        // Renders a new frame first, so the colour is that of the current state and the recorded
        // calls a test reads afterwards belong to this frame.
        m_pUI->Render(0.0f);
        std::string found = "none";
        // The rectangle is the button's position plus its size: 10 + 100 = 110 and 10 + 40 = 50.
        // Channels run from 0 to 1 and are rounded to bytes; with several matches the last one
        // drawn counts.
        for (const auto& c : m_pDraw->Calls("box"))
            if (c.m_afRect[0] == 10 && c.m_afRect[1] == 10 && c.m_afRect[2] == 110 && c.m_afRect[3] == 50)
                found = std::to_string(int(c.m_afColor[0] * 255 + 0.5f)) + "," +
                        std::to_string(int(c.m_afColor[1] * 255 + 0.5f)) + "," +
                        std::to_string(int(c.m_afColor[2] * 255 + 0.5f));
        return found;
    }
    // Must be called before LoadButton: the fixture's interface is deleted, and the script has to
    // be loaded into the new one. The new interface needs its drawing object, size and script
    // state set again.
    void UseSoundRecordingUI()
    {
        delete m_pUI;
        m_pSoundUI = new SoundRecordingUI;
        m_pUI = m_pSoundUI;
        m_pDraw = new UIRecordingDraw;
        m_pUI->SetDraw(m_pDraw);
        m_pUI->Resize(1280, 960);
        m_pUI->InitScriptThread(m_Host);
    }

    uibtn* m_pButton = nullptr;
    // The same object as m_pUI, kept with its own type to reach m_Played; null unless
    // UseSoundRecordingUI ran.
    SoundRecordingUI* m_pSoundUI = nullptr;
};

// There is one text and no look for the disabled state, so tests can also see what a state without
// its own panel falls back to.
const char s_szThreeLooks[] = "    NormalImage = uiimg { color = {255, 0, 0, 255} },\n"
                              "    HighImage = uiimg { color = {0, 255, 0, 255} },\n"
                              "    PushImage = uiimg { color = {0, 0, 255, 255} },\n"
                              "    NormalText = uitext { layer = 1 },\n";
const char s_szClickLog[] = "function W.B:OnClick() log = log .. 'click ' end\n";
}  // namespace

TEST_F(UIButton, PressDragOffAndReleaseShowsPushWhileOffThenNormalAndDoesNotClick)
{
    LoadButton(s_szThreeLooks, s_szClickLog);
    EXPECT_EQ(ButtonColour(), "255,0,0");
    Send(Mouse(CQInput::MOUSE_MOVE, 50, 30));
    EXPECT_EQ(m_pButton->GetState(), uibtn::STATE_HIGH);
    EXPECT_EQ(ButtonColour(), "0,255,0");
    Send(Mouse(CQInput::MOUSE_LBD, 50, 30));
    EXPECT_EQ(ButtonColour(), "0,0,255");
    // Outside the button, which ends at 110, 50, but still inside the window; the held button
    // keeps its pushed look.
    Send(Mouse(CQInput::MOUSE_MOVE, 300, 200));
    EXPECT_EQ(m_pButton->GetState(), uibtn::STATE_PUSH);
    EXPECT_EQ(ButtonColour(), "0,0,255");
    Send(Mouse(CQInput::MOUSE_LBU, 300, 200));
    EXPECT_EQ(m_pButton->GetState(), uibtn::STATE_NORMAL);
    EXPECT_EQ(ButtonColour(), "255,0,0");
    EXPECT_EQ(Eval("log"), "");
    // Press and release on it: one click, and HIGH again under the pointer.
    Send(Mouse(CQInput::MOUSE_MOVE, 50, 30));
    Send(Mouse(CQInput::MOUSE_LBD, 50, 30));
    Send(Mouse(CQInput::MOUSE_LBU, 50, 30));
    EXPECT_EQ(Eval("log"), "click ");
    EXPECT_EQ(m_pButton->GetState(), uibtn::STATE_HIGH);
    // The text is drawn once, in the button, above the image.
    const auto texts = m_pDraw->Calls("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].m_strText, "Go");
}

TEST_F(UIButton, ClickOnMouseDownFiresAtThePressShowsHighAndTheReleaseFiresNothing)
{
    LoadButton(std::string(s_szThreeLooks) + "    click_on_mouse_down = true,\n", s_szClickLog);
    Send(Mouse(CQInput::MOUSE_MOVE, 50, 30));
    Send(Mouse(CQInput::MOUSE_LBD, 50, 30));
    EXPECT_EQ(Eval("log"), "click ");
    // The click is already done at the press, so the button returns to HIGH while the mouse button
    // is still down.
    EXPECT_EQ(m_pButton->GetState(), uibtn::STATE_HIGH);
    EXPECT_EQ(ButtonColour(), "0,255,0");
    Send(Mouse(CQInput::MOUSE_LBU, 50, 30));
    EXPECT_EQ(Eval("log"), "click ");
    EXPECT_FALSE(m_pButton->IsPressed());
}

TEST_F(UIButton, NormalImageAndTextAloneAreShownInEveryState)
{
    LoadButton("    NormalImage = uiimg { color = {255, 0, 0, 255} },\n    NormalText = uitext { layer = 1 },\n");
    // HIGH, PUSH and DISABLE have no panels here and fall back to those of NORMAL.
    for (int32_t iState : {uibtn::STATE_NORMAL, uibtn::STATE_HIGH, uibtn::STATE_PUSH, uibtn::STATE_DISABLE})
    {
        m_pButton->SetState(iState);
        EXPECT_EQ(ButtonColour(), "255,0,0") << iState;
        ASSERT_EQ(m_pDraw->Calls("text").size(), 1u) << iState;
        EXPECT_EQ(m_pDraw->Calls("text")[0].m_strText, "Go");
    }
}

TEST_F(UIButton, TheParentsHandlerRunsFirstAndBothSeeTheButtonAndTheGlobalsGoAfterwards)
{
    LoadButton(s_szThreeLooks,
               "function W:OnClick() log = log .. 'parent:' .. tostring(argBtn == W.B) .. ':' .. argType .. ' ' end\n"
               "function W.B:OnClick() log = log .. 'own:' .. tostring(argBtn == W.B) .. ':' .. tostring(argMods.ctrl) .. ' ' end\n"
               "function W.B:OnClickCallback() log = log .. 'callback' end\n"
               "function W.B:OnRClick() log = log .. 'right:' .. argType end\n");
    Send(Mouse(CQInput::MOUSE_MOVE, 50, 30));
    Send(Mouse(CQInput::MOUSE_LBD, 50, 30, CQInput::FLAG_CONTROL));
    Send(Mouse(CQInput::MOUSE_LBU, 50, 30, CQInput::FLAG_CONTROL));
    // Three handlers run for one click: the parent's OnClick, the button's own, then
    // OnClickCallback. The control flag of the event arrives as argMods.ctrl.
    EXPECT_EQ(Eval("log"), "parent:true:OnClick own:true:true callback");
    for (const char* pszGlobal : {"argBtn", "argType", "argMods"})
        EXPECT_EQ(Eval(pszGlobal), "nil") << pszGlobal;
    Exec("log = ''");
    Send(Mouse(CQInput::MOUSE_RBD, 50, 30));
    Send(Mouse(CQInput::MOUSE_RBU, 50, 30));
    // The callback also follows a right click. W has no OnRClick, so nothing comes before the
    // button's own handler.
    EXPECT_EQ(Eval("log"), "right:OnRClickcallback");
}

TEST_F(UIButton, AStatePanelOfTheWrongClassStaysAnOrdinaryPanel)
{
    LoadButton("    NormalText = uiimg { color = {0, 0, 255, 255} },\n    HighImage = uitext {},\n");
    EXPECT_EQ(m_pButton->GetStateText(uibtn::STATE_NORMAL), nullptr);
    EXPECT_EQ(m_pButton->GetStateImage(uibtn::STATE_HIGH), nullptr);
    // The rejected panels are not lost: both stay in the button's panel list, and the image among
    // them is drawn, which gives the blue below.
    EXPECT_EQ(m_pButton->GetPanels().size(), 2u);
    EXPECT_EQ(ButtonColour(), "0,0,255");
    EXPECT_EQ(Eval("W.B:GetTextPanel() == nil"), "true");
}

TEST_F(UIButton, SetTextPanelTakesTheStateInAnyCaseAndGivesItTheButtonsText)
{
    LoadButton(std::string(s_szThreeLooks) + "    Pressed = uitext { layer = 1 },\n");
    // Only the current state's image and text are in the list; HighImage and PushImage are left
    // out while the state is NORMAL.
    EXPECT_EQ(m_pButton->GetPanels().size(), 3u);   // Pressed, NormalImage, NormalText
    ASSERT_TRUE(Exec("W.B:SetTextPanel(W.B.Pressed, 'push')"));
    const uipanel* pPressed = Element("W.B.Pressed");
    EXPECT_EQ(m_pButton->GetStateText(uibtn::STATE_PUSH), pPressed);
    EXPECT_EQ(Eval("W.B:GetTextPanel('PUSH') == W.B.Pressed"), "true");
    // HIGH has no text of its own, so the query answers with NORMAL's.
    EXPECT_EQ(Eval("W.B:GetTextPanel('High') == W.B.NormalText"), "true");
    EXPECT_EQ(Eval("W.B.Pressed:GetStr()"), "Go");
    EXPECT_EQ(m_pButton->GetState(), uibtn::STATE_NORMAL);
    // Now a PUSH panel, Pressed leaves the list until that state is shown.
    EXPECT_EQ(m_pButton->GetPanels().size(), 2u);   // NORMAL's image and text
    // An unknown state name changes nothing.
    ASSERT_TRUE(Exec("W.B:SetImagePanel(W.B.HighImage, 'pressed')"));
    EXPECT_EQ(m_pButton->GetStateImage(uibtn::STATE_PUSH), Element("W.B.PushImage"));
    Exec("W.B:SetStr('Stop')");
    EXPECT_EQ(Eval("W.B:GetStr()"), "Stop");
    EXPECT_EQ(Eval("W.B.NormalText:GetStr()"), "Stop");
    // The new string also reaches the text of a state that is not showing.
    EXPECT_EQ(Eval("W.B.Pressed:GetStr()"), "Stop");
}

TEST_F(UIButton, ThePanelOfAnotherWindowIsNotTaken)
{
    LoadButton(s_szThreeLooks, "Other = uiwnd { T = uitext {} }\n");
    ASSERT_TRUE(Exec("W.B:SetTextPanel(Other.T, 'PUSH')"));
    // PUSH still falls back to NORMAL's text, and the refused panel stays with its own window.
    EXPECT_EQ(m_pButton->GetStateText(uibtn::STATE_PUSH), m_pButton->GetStateText(uibtn::STATE_NORMAL));
    EXPECT_EQ(uiwnd::DynamicCast(Element("Other"))->GetPanels().size(), 1u);
}

TEST_F(UIButton, TheClickSoundIsLookedUpInUiSoundsAndANameWithoutEntryPlaysNothing)
{
    UseSoundRecordingUI();
    LoadButton(std::string(s_szThreeLooks) + "    sound = 'click',\n",
               "sounds = { click = 'sounds/ui/click.wav' }\n"
               "Other = uibtn { hidden = false, sound = 'missing', size = {50, 50}, anchors = { TOPLEFT = {'TOPLEFT', 500, 0} } }\n");
    Send(Mouse(CQInput::MOUSE_MOVE, 50, 30));
    Send(Mouse(CQInput::MOUSE_LBD, 50, 30));
    // The sound belongs to the click, which comes with the release, so the press alone is silent.
    EXPECT_TRUE(m_pSoundUI->m_Played.empty());
    Send(Mouse(CQInput::MOUSE_LBU, 50, 30));
    ASSERT_EQ(m_pSoundUI->m_Played.size(), 1u);
    EXPECT_EQ(m_pSoundUI->m_Played[0], "sounds/ui/click.wav");
    m_pUI->Render(0.0f);
    Send(Mouse(CQInput::MOUSE_MOVE, 520, 20));
    Send(Mouse(CQInput::MOUSE_LBD, 520, 20));
    Send(Mouse(CQInput::MOUSE_LBU, 520, 20));
    // The second button, at 500..550, names a sound that the table lacks, so the count stays at 1.
    EXPECT_EQ(m_pSoundUI->m_Played.size(), 1u);
}

TEST_F(UIButton, AHiddenButtonDoesNotClick)
{
    LoadButton(s_szThreeLooks, s_szClickLog);
    Send(Mouse(CQInput::MOUSE_MOVE, 50, 30));
    Send(Mouse(CQInput::MOUSE_LBD, 50, 30));
    Exec("W:Hide()");
    // Calls the click directly, past the mouse handling, to show that the button itself refuses
    // while its window is hidden.
    m_pButton->Click(uibtn::CLICK_LEFT, 0);
    EXPECT_EQ(Eval("log"), "");
}
