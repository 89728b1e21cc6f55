// The default interface's developer keys: F11 opens the camera-movie editor's
// layout through ui.OpenLayout, once; a hidden editor shows again.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "Src/Game/Camera/MovieEditor.h"
#include "Src/Game/UI/CGameDesktop.h"
#include "library/shell/CQInput.h"
#include "library/shell/draw/CQWndUI.h"
#include "library/ui/CQEditUI.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/Game/UI/RunUILua.h"

namespace
{
// F11 in the engine's key numbering.
constexpr int MOVIE_KEY_F11 = 344;

// The desktop's top windows of the editor's layout; the last one in rpEditor.
int EditorWindows(CGameDesktop& kDesktop, CQWndUI** ppEditor = nullptr)
{
    int iCount = 0;
    for (CQWndUI* pWindow : kDesktop.GetTopWindows()) {
        CQString strLayout;
        if (pWindow && pWindow->GetStr(strLayout, CQSID("$layout")) && strLayout.Equals("movie_timeline")) {
            ++iCount;
            if (ppEditor)
                *ppEditor = pWindow;
        }
    }
    return iCount;
}

class MovieEditorKeyTest : public GameAppFixture
{
protected:
    // A windowed game whose logo is hidden, and the editor window F11 opened
    // in it (in rpEditor, null when there is not exactly one).
    TestGameApp& OpenEditor(CQWndUI*& rpEditor)
    {
        WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n");
        TestGameApp& app = InitApp();
        rpEditor = nullptr;
        CGameDesktop* pDesktop = CGameDesktop::GetGameDesktop();
        if (!pDesktop || !RunUILua(app.GetGameUI(), "LogoMovie:Hide()"))
            return app;
        CQInput::CEvent kF11(&CQInput::KEY_DOWN, MOVIE_KEY_F11);
        app.GetEventManager()->Deliver(&kF11);
        CQWndUI* pEditor = nullptr;
        if (EditorWindows(*pDesktop, &pEditor) == 1)
            rpEditor = pEditor;
        return app;
    }
};
}  // namespace

TEST_F(MovieEditorKeyTest, F11OpensTheEditorOnceAndShowsItAgain)
{
    WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n");
    TestGameApp& app = InitApp();
    CGameDesktop* pDesktop = CGameDesktop::GetGameDesktop();
    ASSERT_NE(pDesktop, nullptr);
    ASSERT_STREQ(CQInput::KeyName(MOVIE_KEY_F11, 0).GetText(), "F11");
    EXPECT_EQ(EditorWindows(*pDesktop), 0);
    EXPECT_EQ(CTimelineUI::GetCurrent(), nullptr);

    // The start's logo takes the first key (a starting map hides it).
    ASSERT_TRUE(RunUILua(app.GetGameUI(), "LogoMovie:Hide()"));
    CQInput::CEvent kF11(&CQInput::KEY_DOWN, MOVIE_KEY_F11);
    app.GetEventManager()->Deliver(&kF11);
    CQWndUI* pEditor = nullptr;
    ASSERT_EQ(EditorWindows(*pDesktop, &pEditor), 1);
    EXPECT_TRUE(pEditor->IsShown());
    // Its timeline is set up and current.
    ASSERT_NE(CTimelineUI::GetCurrent(), nullptr);
    EXPECT_EQ(pEditor->FindChild(CQSID("timeline"), true), CTimelineUI::GetCurrent());

    pEditor->SetShown(false);
    CQInput::CEvent kAgain(&CQInput::KEY_DOWN, MOVIE_KEY_F11);
    app.GetEventManager()->Deliver(&kAgain);
    CQWndUI* pAgain = nullptr;
    EXPECT_EQ(EditorWindows(*pDesktop, &pAgain), 1);
    EXPECT_EQ(pAgain, pEditor);
    EXPECT_TRUE(pEditor->IsShown());

    // A layout without a file gives nothing; the editor's gives true.
    lua_State* L = CallUILua(app.GetGameUI(), "return OpenLayout('no_such_layout'), OpenLayout('movie_timeline')", 2);
    ASSERT_NE(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -2));
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 2);
    EXPECT_EQ(EditorWindows(*pDesktop), 1);
}

// The name field the editor's "Save" asks with takes the keys typed into it,
// though the movie's duration field, an old-style edit, had the keyboard.
TEST_F(MovieEditorKeyTest, TheNameFieldTakesTheKeysFromTheDurationFieldThatHadTheKeyboard)
{
    CQWndUI* pEditor = nullptr;
    TestGameApp& app = OpenEditor(pEditor);
    ASSERT_NE(pEditor, nullptr);
    auto* pDuration = CQEditUI::DynamicCast(pEditor->FindChild(CQSID("duration"), true));
    ASSERT_NE(pDuration, nullptr);
    CQEditUI::SetKeyboardFocus(pDuration);
    ASSERT_EQ(g_pFocusWnd, pDuration);

    ASSERT_TRUE(RunUILua(app.GetGameUI(), "MovieName:OnEvent('MOVIE_SAVE')"));
    EXPECT_EQ(g_pFocusWnd, nullptr);
    for (char16_t c : u"ab") {
        if (!c)
            break;
        CQInput::CEvent kChar(&CQInput::KEY_CHAR);
        kChar.m_cChar = c;
        app.GetEventManager()->Deliver(&kChar);
    }
    lua_State* L = CallUILua(app.GetGameUI(), "return MovieName:GetStr(), MovieName:IsFocused()", 2);
    ASSERT_NE(L, nullptr);
    EXPECT_STREQ(lua_tostring(L, -2), "ab");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 2);
}

// The editor's window goes by its layout's name, so Ctrl+Space on its
// timeline hides and shows it.
TEST_F(MovieEditorKeyTest, TheEditorGoesByItsLayoutsNameAndCtrlSpaceHidesIt)
{
    CQWndUI* pEditor = nullptr;
    OpenEditor(pEditor);
    ASSERT_NE(pEditor, nullptr);
    CGameDesktop* pDesktop = CGameDesktop::GetGameDesktop();
    EXPECT_EQ(pDesktop->FindWindowByName(CQSID("movie_timeline"), true), pEditor);
    CTimelineUI* pTimeline = CTimelineUI::GetCurrent();
    ASSERT_NE(pTimeline, nullptr);
    CQWndUI::SetKeyboardFocus(nullptr);

    CQInput::CEvent kSpace(&CQInput::KEY_UP, CTimelineUI::KEY_SPACE);
    kSpace.m_uFlags = CQInput::FLAG_CONTROL;
    EXPECT_FALSE(pTimeline->OnInputEvent(&kSpace));
    EXPECT_FALSE(pEditor->IsShown());
    EXPECT_FALSE(pTimeline->IsPlaying());
    EXPECT_FALSE(pTimeline->OnInputEvent(&kSpace));
    EXPECT_TRUE(pEditor->IsShown());
}
