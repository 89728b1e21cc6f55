// The action buttons: the test panel's 30 buttons in their slots, the area
// panel's three, the refused index beyond a panel, the cooldown sweep's
// parameters and technique, the modifier flags a press stores, the icon
// rectangle and the answers to a button of another class.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Src/Game/UI/UIActionButton.h"
#include "library/foundation/CQWinFile.h"
#include "library/script/GameLogicEnvironment.h"
#include "library/script/TScriptState.h"
#include "tests/Game/Actions/ActionFixture.h"
#include "tests/ui/UIScriptFixture.h"

namespace
{
const char* const kButtonDefinitions = R"(
action IconTwoThree {
	icon = 2, 3
	cooldown = 4
	visible = 1
}
action Costly {
	power = 30
	min_power = 40
	visible = 1
}
action Described {
	descr = "Hits [hull] for [dmg]% at [rate]%, [stat:level] [missing]"
	dmg = 30
	rate = "1.5"
	level = 3
	visible = 1
}
Unit describer {
	hull = 100
	actions {
		Described;
	}
}
Unit panelowner {
	hull = 100
	battery = 35
	actions {
		IconTwoThree;
		Costly;
	}
}
)";

// Keeps the float parameters and materials per draw handle.
class ParameterDraw : public UIRecordingDraw
{
public:
    void SetExtraFloat(int32_t iHandle, const CQSID& kName, float fValue) override
    {
        m_Floats[iHandle][kName.GetTextPointer() ? kName.GetTextPointer() : ""] = fValue;
    }
    void SetMaterial(int32_t iHandle, const char* pcMaterial) override
    {
        UIRecordingDraw::SetMaterial(iHandle, pcMaterial);
        m_Materials[iHandle].push_back(pcMaterial ? pcMaterial : "");
    }
    std::map<int32_t, std::map<std::string, float>> m_Floats;
    std::map<int32_t, std::vector<std::string>> m_Materials;
};

class RecordingButtonHost : public IActionButtonHost
{
public:
    void ActivateAction(CAction& kAction) override
    {
        m_Activated.push_back(ActionText(kAction.GetName()) + std::string(" ") + std::to_string(kAction.GetInputMods()));
    }
    void CountSelectedWithAction(const CQSID&, int& iCount, float& fDistance) override
    {
        iCount = 2;
        fDistance = 150.0f;
    }
    std::vector<std::string> m_Activated;
};
}  // namespace

class ActionButtonTest : public ActionFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ActionFixture::AddDataFiles(strData);
        std::ofstream(strData + "/db/test/buttons.dt") << kButtonDefinitions;
    }
    void SetUp() override
    {
        ActionFixture::SetUp();
        IActionButtonHost::SetCurrent(&m_ButtonHost);
        // The interface's scripts come from a folder of the test mounted
        // beside the game's data.
        m_strUI = m_strFolder + "/ui";
        std::filesystem::create_directories(m_strUI);
        m_pFiles->AddContainer(new CQWinContainer("DISK/", m_strUI.c_str()));
        CQInput::RegisterKeyEvents();
        CQInput::RegisterMouseEvents();
        m_pOldCache = g_pFontCache;
        g_pFontCache = &m_Fonts;
        m_Fonts.CreateFont("Default", 20, 0);
        m_pEnvironment = new GameLogicEnvironment;
        m_Host.m_pState = m_pEnvironment->GetState();
        m_pUI = new CQUI;
        m_pDraw = new ParameterDraw;
        m_pUI->SetDraw(m_pDraw);
        m_pUI->Resize(1280, 960);
        m_pUI->InitScriptThread(m_Host);
    }
    void TearDown() override
    {
        delete m_pUI;
        delete m_pEnvironment;
        g_pFontCache = m_pOldCache;
        IActionButtonHost::SetCurrent(nullptr);
        ActionFixture::TearDown();
    }
    void LoadFolder(const std::string& strIndex, const std::string& strFile, const std::string& strScript)
    {
        std::ofstream(m_strUI + "/index.txt") << strIndex;
        std::ofstream(m_strUI + "/" + strFile) << strScript;
        m_pUI->Load("DISK/");
    }
    void LoadScript(const std::string& strScript) { LoadFolder("main.lua\n", "main.lua", strScript); }
    uipanel* Element(const std::string& strExpression)
    {
        lua_State* T = m_pUI->GetLuaState();
        const std::string strCode = "return " + strExpression;
        luaL_loadbuffer(T, strCode.data(), strCode.size(), "=element");
        lua_getglobal(T, "ui");
        lua_setfenv(T, -2);
        if (lua_pcall(T, 0, 1, 0) != 0) {
            lua_pop(T, 1);
            return nullptr;
        }
        uipanel* p = CQUI::ElementFromLua(T, -1);
        lua_pop(T, 1);
        return p;
    }
    std::string Eval(const std::string& strExpression)
    {
        lua_State* T = m_pUI->GetLuaState();
        const std::string strCode = "return tostring(" + strExpression + ")";
        if (luaL_loadbuffer(T, strCode.data(), strCode.size(), "=eval") != 0) {
            lua_pop(T, 1);
            return "<syntax>";
        }
        lua_getglobal(T, "ui");
        lua_setfenv(T, -2);
        if (lua_pcall(T, 0, 1, 0) != 0) {
            std::string strError = lua_tostring(T, -1) ? lua_tostring(T, -1) : "";
            lua_pop(T, 1);
            return "<error " + strError + ">";
        }
        std::string s = lua_tostring(T, -1) ? lua_tostring(T, -1) : "";
        lua_pop(T, 1);
        return s;
    }
    // The results of a call in the environment ui, each as text.
    std::vector<std::string> Results(const std::string& strCall)
    {
        lua_State* T = m_pUI->GetLuaState();
        const int iTop = lua_gettop(T);
        const std::string strCode = "return " + strCall;
        std::vector<std::string> out;
        if (luaL_loadbuffer(T, strCode.data(), strCode.size(), "=call") != 0) {
            lua_settop(T, iTop);
            return {"<syntax>"};
        }
        lua_getglobal(T, "ui");
        lua_setfenv(T, -2);
        if (lua_pcall(T, 0, LUA_MULTRET, 0) != 0) {
            out.push_back(std::string("<error ") + (lua_tostring(T, -1) ? lua_tostring(T, -1) : "") + ">");
            lua_settop(T, iTop);
            return out;
        }
        for (int i = iTop + 1; i <= lua_gettop(T); ++i) {
            if (lua_isnil(T, i)) {
                out.push_back("nil");
            } else if (lua_isboolean(T, i)) {
                out.push_back(lua_toboolean(T, i) ? "true" : "false");
            } else {
                lua_getglobal(T, "tostring");
                lua_pushvalue(T, i);
                lua_pcall(T, 1, 1, 0);
                out.push_back(lua_tostring(T, -1) ? lua_tostring(T, -1) : "?");
                lua_pop(T, 1);
            }
        }
        lua_settop(T, iTop);
        return out;
    }
    uiactbtn* Button(const std::string& strExpression) { return uiactbtn::DynamicCast(Element(strExpression)); }

    RecordingButtonHost m_ButtonHost;
    std::string m_strUI;
    UITestFontCache m_Fonts;
    CQFontCache* m_pOldCache = nullptr;
    GameLogicEnvironment* m_pEnvironment = nullptr;
    TScriptState m_Host;
    CQUI* m_pUI = nullptr;
    ParameterDraw* m_pDraw = nullptr;
};

// The test panel: its 30 buttons hold slots 1 to 30 in order, each runs its
// "OnUpdate" (an unbound one finds no action), and a bound one names its
// action; a click presses it with the script's modifiers.
TEST_F(ActionButtonTest, TheTestPanelFillsTheThirtySlotsAndItsButtonsUpdateAndPress)
{
    std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/ui/actionpanel/actionpanel.lua");
    const std::string strScript((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(strScript.empty());
    LoadFolder("actionpanel.lua\n", "actionpanel.lua", strScript);
    for (int i = 1; i <= 30; ++i) {
        uiactbtn* b = Button("ActionPanel.Action" + std::to_string(i));
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(b->GetIndex(), i);
        EXPECT_EQ(m_ButtonHost.GetActionButton(i, false), b) << i;
    }
    Actor* p = Make("panelowner", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    uiactbtn* b = Button("ActionPanel.Action7");
    b->SetAction(p->FindAction(K("IconTwoThree")));
    m_pUI->Render(0.0f);
    m_pUI->Update(0.1f);
    EXPECT_EQ(Eval("names[7]"), "IconTwoThree");
    EXPECT_EQ(Eval("names[8]"), "false");
    // A click at the button's middle (the seventh of the first row).
    ASSERT_TRUE(Element("ActionPanel") != nullptr);
    lua_State* T = m_pUI->GetLuaState();
    lua_getglobal(T, "ui");
    ASSERT_EQ(luaL_dostring(T, "return { shift = true }"), 0);
    lua_setfield(T, -2, "mods");
    lua_pop(T, 1);
    m_pUI->Render(0.0f);
    CQInput::CEvent kDown(&CQInput::MOUSE_LBD);
    kDown.m_iX = 6 * 38 + 19, kDown.m_iY = 19;
    m_pUI->OnInput(&kDown);
    CQInput::CEvent kUp(&CQInput::MOUSE_LBU);
    kUp.m_iX = 6 * 38 + 19, kUp.m_iY = 19;
    m_pUI->OnInput(&kUp);
    EXPECT_EQ(m_ButtonHost.m_Activated, std::vector<std::string>{"IconTwoThree 4"});
}

// Area buttons without an index take the free area slots in turn; a fourth
// gets none and is not made. An index beyond its panel is refused; a
// positive index displaces the holder, which keeps its own index.
TEST_F(ActionButtonTest, ButtonsTakeFreeSlotsAndAnIndexBeyondThePanelIsRefused)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "W = uiwnd { hidden = false, size = {400, 300},\n"
               "  A1 = uiactbtn { type = 'area', size = {38, 38} },\n"
               "  A2 = uiactbtn { type = 'area', size = {38, 38} },\n"
               "  A3 = uiactbtn { type = 'area', size = {38, 38} },\n"
               "  A4 = uiactbtn { type = 'area', size = {38, 38} },\n"
               "  Far = uiactbtn { index = 31, size = {38, 38} },\n"
               "  FarArea = uiactbtn { type = 'area', index = 4, size = {38, 38} },\n"
               "  Last = uiactbtn { index = 30, size = {38, 38} },\n"
               "}\n");
    std::vector<int> lstAreaSlots;
    int iMade = 0;
    for (const char* pszName : {"W.A1", "W.A2", "W.A3", "W.A4"})
        if (uiactbtn* b = Button(pszName)) {
            ++iMade;
            EXPECT_TRUE(b->IsArea());
            lstAreaSlots.push_back(b->GetIndex());
        }
    EXPECT_EQ(iMade, 3);
    std::sort(lstAreaSlots.begin(), lstAreaSlots.end());
    EXPECT_EQ(lstAreaSlots, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Button("W.Far"), nullptr);
    EXPECT_EQ(Button("W.FarArea"), nullptr);
    uiactbtn* pLast = Button("W.Last");
    ASSERT_NE(pLast, nullptr);
    EXPECT_EQ(m_ButtonHost.GetActionButton(30, false), pLast);
    EXPECT_EQ(m_ButtonHost.GetActionButton(30, true), nullptr);
    for (int i = 1; i <= 29; ++i)
        EXPECT_EQ(m_ButtonHost.GetActionButton(i, false), nullptr) << i;
}

// A cooldown a quarter over: "fCooldownFirstHalf" 0.5 and "fSinCooldown" 0
// under the sweep's technique; three quarters: 0 and 0. At its end the icon
// goes back to the plain technique once.
TEST_F(ActionButtonTest, TheCooldownSweepSetsItsParametersAndTheTechnique)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "W = uiwnd { hidden = false, size = {400, 300},\n"
               "  B = uiactbtn { index = 1, size = {38, 38},\n"
               "    Icon = uiimg { size = {38, 38}, color = {255, 255, 255, 255} } },\n"
               "}\n");
    uiactbtn* b = Button("W.B");
    ASSERT_NE(b, nullptr);
    uipanel* pIcon = Element("W.B.Icon");
    ASSERT_NE(pIcon, nullptr);
    m_pUI->Render(0.0f);
    Actor* p = Make("panelowner", 1000, 1000, 1);
    CAction* a = p->FindAction(K("IconTwoThree"));
    ASSERT_NE(a, nullptr);
    b->SetAction(a);
    m_pMap->SetLogicTime(Fx(10));
    a->StartCooldown();
    struct TStep
    {
        double dTime;
        float fFirstHalf;
        float fSin;
    };
    const int32_t iHandle = pIcon->GetDrawHandle();
    for (const TStep& s : {TStep{11, 0.5f, 0.0f}, TStep{13, 0.0f, 0.0f}}) {
        m_pMap->SetLogicTime(Fx(s.dTime));
        a->UpdatePhase2(0.0f);
        b->Update(0.1f);
        EXPECT_EQ(m_pDraw->m_Floats[iHandle]["fCooldownFirstHalf"], s.fFirstHalf) << s.dTime;
        EXPECT_NEAR(m_pDraw->m_Floats[iHandle]["fSinCooldown"], s.fSin, 1e-5) << s.dTime;
        EXPECT_EQ(m_pDraw->m_Materials[iHandle].back(), "_Misc_InterfaceDrawAction") << s.dTime;
    }
    // Unchanged, nothing is set again.
    const size_t uBefore = m_pDraw->m_Materials[iHandle].size();
    b->Update(0.1f);
    EXPECT_EQ(m_pDraw->m_Materials[iHandle].size(), uBefore);
    m_pMap->SetLogicTime(Fx(20));
    a->UpdatePhase2(0.0f);
    for (int i = 0; i < 3; ++i)
        b->Update(0.1f);
    ASSERT_EQ(m_pDraw->m_Materials[iHandle].size(), uBefore + 1);
    EXPECT_EQ(m_pDraw->m_Materials[iHandle].back(), "_Misc_InterfaceDraw");
}

// GetAction's eight answers; DoAction's modifier flags ({shift = true} 4,
// {ctrl = 1, alt = 0} 3); IsDisabled's two; a plain button answers nothing
// to any of the five.
TEST_F(ActionButtonTest, TheScriptFunctionsReadAndPressTheBoundAction)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "W = uiwnd { hidden = false, size = {400, 300},\n"
               "  B = uiactbtn { index = 1, size = {38, 38} },\n"
               "  C = uiactbtn { index = 2, size = {38, 38} },\n"
               "  Plain = uibtn { size = {38, 38} },\n"
               "}\n");
    Actor* p = Make("panelowner", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    Button("W.B")->SetAction(p->FindAction(K("IconTwoThree")));
    Button("W.C")->SetAction(p->FindAction(K("Costly")));
    const std::vector<std::string> lstAction = Results("GetAction(W.B)");
    ASSERT_EQ(lstAction.size(), 8u);
    EXPECT_EQ(lstAction[0], "IconTwoThree");
    // The rectangle's text: left, top, width x height.
    EXPECT_EQ(lstAction[1], "38,76,38x38");
    for (size_t i : {2u, 3u, 4u, 7u})
        EXPECT_EQ(lstAction[i], "nil") << i;
    EXPECT_EQ(lstAction[5], "150");
    EXPECT_EQ(lstAction[6], "2");
    // game.GetAction finds the button by its action's id and answers the
    // same; an id no button holds, or no text, answers nothing.
    EXPECT_EQ(Results("game.GetAction('IconTwoThree')"), lstAction);
    EXPECT_EQ(Results("game.GetAction('Costly')"), Results("GetAction(W.C)"));
    for (const char* pszCall : {"game.GetAction('Described')", "game.GetAction('NoSuchAction')",
                                "game.GetAction(1)", "game.GetAction()"})
        EXPECT_TRUE(Results(pszCall).empty()) << pszCall;
    EXPECT_EQ(Results("GetDistanceAndCount(W.B)"), (std::vector<std::string>{"2", "150"}));
    EXPECT_TRUE(Results("IsSelected(W.B)").empty());
    // 35 power is below the larger of 30 and 40, which also disables it.
    EXPECT_EQ(Results("IsDisabled(W.C)"), (std::vector<std::string>{"true", "true"}));
    EXPECT_EQ(Results("IsDisabled(W.B)"), (std::vector<std::string>{"false", "false"}));
    EXPECT_TRUE(Results("DoAction(W.B, { shift = true })").empty());
    EXPECT_TRUE(Results("DoAction(W.B, { ctrl = 1, alt = 0 })").empty());
    EXPECT_TRUE(Results("DoAction(W.B)").empty());
    EXPECT_EQ(m_ButtonHost.m_Activated,
              (std::vector<std::string>{"IconTwoThree 4", "IconTwoThree 3", "IconTwoThree 0"}));
    for (const char* pszFunction : {"GetAction", "DoAction", "IsSelected", "IsDisabled", "GetDistanceAndCount"})
        EXPECT_TRUE(Results(std::string(pszFunction) + "(W.Plain)").empty()) << pszFunction;
    EXPECT_EQ(m_ButtonHost.m_Activated.size(), 3u);
}

// The description goes through the stat-text formatter: the owner's
// definition gives "hull", the action's own "dmg", "rate" (as percentages)
// and, for "stat:", "level"; an unknown name stays.
TEST_F(ActionButtonTest, TheDescriptionIsExpandedWithTheOwnersAndTheActionsValues)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "W = uiwnd { hidden = false, size = {400, 300},\n"
               "  B = uiactbtn { index = 1, size = {38, 38} },\n"
               "}\n");
    Actor* p = Make("describer", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    Button("W.B")->SetAction(p->FindAction(K("Described")));
    const std::vector<std::string> lstAction = Results("GetAction(W.B)");
    ASSERT_EQ(lstAction.size(), 8u);
    const std::string g = "<color=0,150,0,255>", G = "<color=0,255,0,255>", E = "</color>";
    EXPECT_EQ(lstAction[2], "Hits " + g + "100" + E + " for " + g + "30%" + E + " at " + g + "1%.5%" + E + ", " + G +
                                "3" + E + " [missing]");
}
