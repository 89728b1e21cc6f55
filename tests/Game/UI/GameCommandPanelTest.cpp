// The in-game command panels of the default interface: the 30 action
// buttons and the 3 area buttons take their slots, and a button shows its
// action's icon cell of the icon texture.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/UIActionButton.h"
#include "library/shell/CQUI.h"
#include "library/ui/UIText.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
// Runs the code in the interface's "ui" environment and leaves its one
// result on the stack; false (nothing left) on an error.
bool CommandPanelRun(CGameUI& kUI, const std::string& strCode, std::string& rstrError)
{
    lua_State* L = kUI.GetLuaState();
    if (!L || luaL_loadbuffer(L, strCode.data(), strCode.size(), "=panel") != 0) {
        rstrError = L ? lua_tostring(L, -1) : "no state";
        if (L)
            lua_pop(L, 1);
        return false;
    }
    lua_getglobal(L, "ui");
    lua_setfenv(L, -2);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        rstrError = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return false;
    }
    return true;
}

using GameCommandPanelTest = GameAppFixture;
}  // namespace

TEST_F(GameCommandPanelTest, TheThirtyActionAndThreeAreaButtonsTakeTheirSlots)
{
    WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n");
    TestGameApp& app = InitApp();
    CGameUI* pUI = app.GetGameUI();
    ASSERT_NE(pUI, nullptr);
    IActionButtonHost& kHost = IActionButtonHost::Get();
    lua_State* L = pUI->GetLuaState();
    std::string strError;
    for (int i = 1; i <= IActionButtonHost::ACTION_SLOTS; ++i) {
        uiactbtn* pButton = kHost.GetActionButton(i, false);
        ASSERT_NE(pButton, nullptr) << i;
        EXPECT_FALSE(pButton->IsArea()) << i;
        // Slot i is the button the script named "Action" .. i.
        ASSERT_TRUE(CommandPanelRun(*pUI, "return GameActions.Action" + std::to_string(i), strError)) << strError;
        EXPECT_EQ(CQUI::ElementFromLua(L, -1), pButton) << i;
        lua_pop(L, 1);
    }
    for (int i = 1; i <= IActionButtonHost::AREA_SLOTS; ++i) {
        uiactbtn* pButton = kHost.GetActionButton(i, true);
        ASSERT_NE(pButton, nullptr) << i;
        EXPECT_TRUE(pButton->IsArea()) << i;
        ASSERT_TRUE(CommandPanelRun(*pUI, "return GameAreaActions.Area" + std::to_string(i), strError)) << strError;
        EXPECT_EQ(CQUI::ElementFromLua(L, -1), pButton) << i;
        lua_pop(L, 1);
    }
    EXPECT_EQ(kHost.GetActionButton(IActionButtonHost::ACTION_SLOTS + 1, false), nullptr);
    EXPECT_EQ(kHost.GetActionButton(IActionButtonHost::AREA_SLOTS + 1, true), nullptr);
}

TEST_F(GameCommandPanelTest, AButtonShowsItsActionsIconCellAndHidesItWithoutAction)
{
    WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n");
    TestGameApp& app = InitApp();
    CGameUI* pUI = app.GetGameUI();
    ASSERT_NE(pUI, nullptr);
    lua_State* L = pUI->GetLuaState();
    std::string strError;
    // An action at icon column 2, row 1: the cell 76, 38 to 114, 76 of
    // 38-pixel cells, as GetAction reports it.
    ASSERT_TRUE(CommandPanelRun(*pUI,
                                "local b = GameActions.Action4\n"
                                "ShowActionIcon(b, 'Stop', {76, 38, 114, 76})\n"
                                "return b.Icon",
                                strError))
        << strError;
    auto* pIcon = uiimg::DynamicCast(CQUI::ElementFromLua(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(pIcon, nullptr);
    EXPECT_FALSE(pIcon->IsHidden());
    EXPECT_STREQ(pIcon->m_strTexture.GetText(), "data/textures/ui/actions.dds");
    EXPECT_EQ(pIcon->m_aiCoords[0], 76);
    EXPECT_EQ(pIcon->m_aiCoords[1], 38);
    EXPECT_EQ(pIcon->m_aiCoords[2], 114);
    EXPECT_EQ(pIcon->m_aiCoords[3], 76);
    // Another action's cell replaces it; no action hides the icon.
    ASSERT_TRUE(CommandPanelRun(*pUI, "ShowActionIcon(GameActions.Action4, 'Move', {0, 0, 38, 38}) return 0", strError))
        << strError;
    lua_pop(L, 1);
    EXPECT_EQ(pIcon->m_aiCoords[0], 0);
    EXPECT_EQ(pIcon->m_aiCoords[2], 38);
    EXPECT_EQ(pIcon->m_aiCoords[3], 38);
    ASSERT_TRUE(CommandPanelRun(*pUI, "ShowActionIcon(GameActions.Action4, nil) return 0", strError)) << strError;
    lua_pop(L, 1);
    EXPECT_TRUE(pIcon->IsHidden());
    // Nothing selected: an empty selection line.
    ASSERT_TRUE(CommandPanelRun(*pUI, "return SelectionLineText()", strError)) << strError;
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pop(L, 1);
}
