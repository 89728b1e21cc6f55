// The chat of the default interface: the chat area keeps the last eight
// lines, newest at the bottom, and Return in the chat line hands its text to
// game.SendMessage and closes the line. The portrait follows the selection.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "Src/Game/UI/CGameUI.h"
#include "library/shell/CQInput.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
// Runs the code in the interface's "ui" environment; its one result as text.
bool ChatWindowRun(CGameUI& kUI, const std::string& strCode, std::string& rstrResult)
{
    // Without a state there is no stack to read or pop, so that case gets a fixed text. After a
    // failed load, the error message is the one value to take off.
    lua_State* L = kUI.GetLuaState();
    if (!L || luaL_loadbuffer(L, strCode.data(), strCode.size(), "=chat") != 0)
    {
        rstrResult = L ? lua_tostring(L, -1) : "no state";
        if (L)
            lua_pop(L, 1);
        return false;
    }
    // Makes ui the environment of the chunk, so that a plain GameChat in the code means
    // ui.GameChat. lua_setfenv pops the table again and leaves the chunk on top for the call.
    lua_getglobal(L, "ui");
    lua_setfenv(L, -2);
    // Asked for exactly one result, the call leaves one value whether it succeeds, returns nothing
    // or fails with a message. The single pop below therefore always balances the stack.
    const bool bRan = lua_pcall(L, 0, 1, 0) == 0;
    // nil and truth values have no text form here and become an empty string, which is why the
    // scripts below wrap truth values in tostring.
    rstrResult = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return bRan;
}

using ChatWindowTest = GameAppFixture;
}  // namespace

TEST_F(ChatWindowTest, TheChatAreaShowsTheLastEightLinesAndTheChatLineSends)
{
    // The settings are written before InitApp so that the application starts in a window.
    WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n");
    TestGameApp& app = InitApp();
    CGameUI* pUI = app.GetGameUI();
    ASSERT_NE(pUI, nullptr);
    pUI->AddChatLine(u"first");
    std::string strResult;
    ASSERT_TRUE(ChatWindowRun(*pUI, "return (GameChat.line8:GetStr() or '') .. '|' .. (GameChat.line1:GetStr() or '')", strResult))
        << strResult;
    // A single line goes straight to the bottom row, line8, and the top row stays empty.
    EXPECT_EQ(strResult, "first|");
    for (int i = 2; i <= 10; ++i)
        pUI->AddChatLine(CQStringW::FromUtf8(("line " + std::to_string(i)).c_str()).GetText());
    ASSERT_TRUE(ChatWindowRun(*pUI,
                              "local t = {} for i = 1, 8 do t[i] = GameChat['line' .. i]:GetStr() or '' end "
                              "return table.concat(t, '|')",
                              strResult))
        << strResult;
    EXPECT_EQ(strResult, "line 3|line 4|line 5|line 6|line 7|line 8|line 9|line 10");

    // game.SendMessage is swapped for a function that records its calls, and is put back before
    // the script returns. Three cases follow: a text sent with Return, an empty line with Return,
    // and a text left with Escape.
    ASSERT_TRUE(ChatWindowRun(*pUI,
                              "local sent = {} local old = game.SendMessage "
                              "game.SendMessage = function(text, all) sent[#sent + 1] = text .. ':' .. tostring(all) end "
                              "GameChatLine:Show() GameChatLine:SetStr('  hi there ') GameChatLine:OnKeyEnter() "
                              "GameChatLine:Show() GameChatLine:SetStr('') GameChatLine:OnKeyEnter() "
                              "GameChatLine:Show() GameChatLine:SetStr('gone') GameChatLine:OnKeyEscape() "
                              "game.SendMessage = old "
                              "return table.concat(sent, '|') .. '|' .. tostring(GameChatLine:IsHidden()) .. '|' "
                              ".. (GameChatLine:GetStr() or '')",
                              strResult))
        << strResult;
    // Only the first case was sent, with its spaces untouched and true as the second argument. At
    // the end the line is hidden and its text is gone.
    EXPECT_EQ(strResult, "  hi there :true|true|");

    // With the in-game layer up, Return opens the chat line and gives it the
    // keys.
    ASSERT_TRUE(ChatWindowRun(*pUI, "GameLayer:Show() GameChat:Show() return ''", strResult)) << strResult;
    CQInput::CEvent kReturn(&CQInput::KEY_DOWN, CQInput::KEY_RETURN);
    // The key goes through the event manager, so the whole way from the key press to the chat line
    // is tested and not just the handler.
    m_pApp->GetEventManager()->Deliver(&kReturn);
    ASSERT_TRUE(ChatWindowRun(*pUI, "return tostring(GameChatLine:IsHidden()) .. tostring(GameChatLine:IsFocused())",
                              strResult))
        << strResult;
    // The two values are joined without a separator: not hidden, then focused.
    EXPECT_EQ(strResult, "falsetrue");
}

TEST_F(ChatWindowTest, ThePortraitHandlerReachesTheInterfaceFunctionsWithAndWithoutASelection)
{
    WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n");
    TestGameApp& app = InitApp();
    CGameUI* pUI = app.GetGameUI();
    ASSERT_NE(pUI, nullptr);
    // The stub answers with the fields the handler reads: count, active as an index, and the unit
    // names from index 1. An error in either OnEvent call makes the script fail, and the assertion
    // then shows its message.
    std::string strResult;
    // The selection is stubbed: one unit selected, then none.
    ASSERT_TRUE(ChatWindowRun(*pUI,
                              "local old = game.GetSelection "
                              "game.GetSelection = function() return {count = 1, active = 1, 'Trooper'} end "
                              "GamePortrait:OnEvent('SEL_SELECT') "
                              "game.GetSelection = function() return {count = 0} end "
                              "GamePortrait:OnEvent('SEL_SELECT') "
                              "game.GetSelection = old "
                              "return tostring(ui == _M) .. tostring(ui.SetModel == SetModel)",
                              strResult))
        << strResult;
    // The first "true" says that _M in the environment is the ui table itself, the second that
    // SetModel is the same function with and without the ui prefix.
    EXPECT_EQ(strResult, "truetrue");
}
