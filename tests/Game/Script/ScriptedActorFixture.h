#pragma once
// The actor test map with the unit programs' Lua state, unlimited effect
// budgets, and the test definitions a suite writes into
// db/test/<name>.dt. Programs record what they see in the global "rec".
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/World/EffectBudgets.h"
#include "Src/Game/Script/LuaController.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/script/TScriptState.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/Game/Script/ActorScriptState.h"

class ScriptedActorFixture : public ActorFixture
{
protected:
    // The suite's definitions, written as db/test/scripted.dt.
    virtual const char* Definitions() const { return ""; }
    // Further files of the suite.
    virtual void AddSuiteFiles(const std::string& /*strData*/) {}

    std::string Repository() const { return std::string(QUANDOR_TEST_DATA) + "/../../data/"; }

    // models/test/<strKfm>: the builder model with one clip per name, each a
    // copy of the builder's 1 s idle clip renamed, in the order given.
    void WriteClipModel(const std::string& strData, const std::string& strKfm,
                        const std::vector<std::string>& vecNames)
    {
        const std::string strModels = Repository() + "models/test/";
        if (!std::filesystem::exists(strData + "/models/test/builder.nif"))
            std::filesystem::copy_file(strModels + "builder.nif", strData + "/models/test/builder.nif");
        std::ifstream in(strModels + "builder_idle.kf", std::ios::binary);
        const std::string strClip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t uAt = strClip.find("idle");
        ASSERT_NE(uAt, std::string::npos);
        std::string strText = ";Veldrane KFM File Version 1.1\nMODEL#builder.nif#Root\n";
        int iCode = 0;
        for (const std::string& strName : vecNames) {
            // The name's length prefix sits right before it.
            std::string s = strClip.substr(0, uAt - 4);
            const uint32_t n = static_cast<uint32_t>(strName.size());
            s.append(reinterpret_cast<const char*>(&n), 4);
            s += strName + strClip.substr(uAt + 4);
            std::ofstream(strData + "/models/test/m_" + strName + ".kf", std::ios::binary) << s;
            strText += "ANIMATION#EVENTCODE " + std::to_string(++iCode) + "#" + strName + "#m_" + strName +
                       ".kf#INDEX 0\n";
        }
        std::ofstream(strData + "/models/test/" + strKfm) << strText << "END_KFM_FILE\n";
    }

    void AddDataFiles(const std::string& strData) override
    {
        std::ofstream(strData + "/db/test/scripted.dt") << Definitions();
        std::filesystem::create_directories(strData + "/db/etc");
        std::filesystem::copy_file(Repository() + "db/etc/misc_objects.dt", strData + "/db/etc/misc_objects.dt");
        std::filesystem::copy_file(Repository() + "db/effects/basic.dt", strData + "/db/test/basic.dt");
        AddSuiteFiles(strData);
    }
    void SetUp() override
    {
        m_SavedBudgets = GetEffectBudgets();
        SetEffectBudgets(EFFECT_BUDGET_UNLIMITED, EFFECT_BUDGET_UNLIMITED);
        ActorFixture::SetUp();
        L = OpenActorScriptState(m_Script);
        ASSERT_NE(L, nullptr);
        Lua("rec = {}");
    }
    void TearDown() override
    {
        for (Actor* p : m_Actors)
            if (CLuaController* c = p->GetLuaController(false))
                c->SetOwner(nullptr);
        ActorFixture::TearDown();
        CLuaController::SetScriptState(nullptr);
        lua_close(L);
        GetEffectBudgets() = m_SavedBudgets;
    }
    void Lua(const std::string& strCode)
    {
        ASSERT_EQ(luaL_dostring(L, strCode.c_str()), 0) << lua_tostring(L, -1);
    }
    // rec[key] as text ("nil" when absent).
    std::string Rec(const char* pszKey)
    {
        lua_getglobal(L, "rec");
        lua_getfield(L, -1, pszKey);
        std::string s = lua_isnil(L, -1) ? "nil" : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                           : lua_tostring(L, -1));
        lua_pop(L, 2);
        return s;
    }
    void Global(const char* pszName, Actor* p)
    {
        lua_pushnumber(L, static_cast<double>(p->GetHandle()));
        lua_setglobal(L, pszName);
    }
    // Runs the body as a program of the actor (self), which then sleeps.
    void Run(Actor* p, const std::string& strBody)
    {
        const std::string strName = "PrgTest" + std::to_string(++m_iProgram);
        Lua("function actors.Actor." + strName + "(self) local A = actors.Actor; " + strBody + "; self:Sleep() end");
        p->RunProgram(CQSID(strName.c_str(), true), nullptr);
    }

    TScriptState m_Script;
    lua_State* L = nullptr;
    TEffectBudgets m_SavedBudgets;
    int m_iProgram = 0;
};
