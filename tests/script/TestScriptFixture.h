#pragma once
// A main script state built as the game builds it, with a host whose
// console and message boxes the test reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "library/foundation/CQConsole.h"
#include "library/script/GameLogicEnvironment.h"
#include "library/script/IScriptHost.h"
#include "library/script/TScriptState.h"

class TestRecordingConsole : public CQConsole
{
public:
    void Print(const char* pszText) override { m_Lines.push_back(pszText ? pszText : ""); }
    std::vector<std::string> m_Lines;
};

class TestScriptHost : public IScriptHost
{
public:
    struct TBox
    {
        std::string m_strText;
        std::string m_strCaption;
        uint32_t m_uStyle;
    };

    CQConsole* GetConsole() override { return &m_Console; }
    int MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags) override
    {
        m_Boxes.push_back({pszText ? pszText : "", pszCaption ? pszCaption : "", uFlags});
        return m_iAnswer;
    }

    TestRecordingConsole m_Console;
    std::vector<TBox> m_Boxes;
    int m_iAnswer = 1;  // IDOK
};

class ScriptStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetScriptErrorBoxes();
        g_pfnScriptErrorHook = nullptr;
        SetScriptHost(&m_ScriptHost);
        m_pEnvironment = new GameLogicEnvironment;
        L = m_pEnvironment->GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        delete m_pEnvironment;
        SetScriptHost(nullptr);
        g_pfnScriptErrorHook = nullptr;
        ResetScriptErrorBoxes();
    }

    // Loads and calls the chunk in protected mode (errors reported); the
    // Lua status.
    int Run(const std::string& code, const char* pszEnvironment = nullptr)
    {
        const int iStatus = luaL_loadbuffer(L, code.data(), code.size(), "=test");
        if (iStatus != 0)
        {
            ReportScriptError(L);
            return iStatus;
        }
        return CallScript(L, 0, 0, pszEnvironment);
    }
    // The global's value as a string ("" when it is not a string or number).
    std::string Global(const char* pszName)
    {
        lua_getglobal(L, pszName);
        const char* psz = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
        std::string s = psz ? psz : "";
        lua_pop(L, 1);
        return s;
    }
    std::vector<std::string>& Printed() { return m_ScriptHost.m_Console.m_Lines; }

    TestScriptHost m_ScriptHost;
    GameLogicEnvironment* m_pEnvironment = nullptr;
    lua_State* L = nullptr;
};
