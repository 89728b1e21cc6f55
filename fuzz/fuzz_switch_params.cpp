// A switch made from a definition text: the input is read as data-tree
// entries (users, factions, conditions, outcomes with their brace blocks)
// that become the variables of a switch on a fixture map, which is then
// stepped 100 times while a unit tries to use it and gives up again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "Src/Common/CData.h"
#include "Src/Common/DataTreeParser.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Game/Actor.h"
#include "Src/Game/LuaController.h"
#include "Src/Game/Switch.h"
#include "fuzz/InputFiles.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/TScriptState.h"

namespace
{
const char* const kDefinitions = "Unit fzuser {\n hull = 100\n battery = 50\n officer = 1\n}\n"
                                 "Switch fzswitch {\n}\n";

class CFuzzMapHost : public IMapHost
{
};

class CFuzzMap : public CMap
{
public:
    void SetLogicTime(TFixp x) { m_xLogicTime = x; }
};

class CQuietSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString&) override {}
};

struct TWorld
{
    CData* m_pData = nullptr;
    CFuzzMap* m_pMap = nullptr;
    TScriptState m_Script;
};

TWorld& World()
{
    static TWorld* s_pWorld = nullptr;
    if (s_pWorld)
        return *s_pWorld;
    s_pWorld = new TWorld;
    CInputFiles& input = CInputFiles::Mounted();
    input.File("db/etc/misc_objects.dt").assign(kDefinitions, kDefinitions + std::strlen(kDefinitions));
    s_pWorld->m_pData = new CData;
    s_pWorld->m_pData->SetCacheFilesAllowed(false);
    s_pWorld->m_pData->Load();
    static CFuzzMapHost s_Host;
    IMapHost::SetCurrent(&s_Host);
    s_pWorld->m_pMap = new CFuzzMap;
    s_pWorld->m_pMap->AddRef();
    s_pWorld->m_pMap->AllocTerrainArrays(8, 16, 16);
    s_pWorld->m_pMap->CreateFactions();
    s_Host.SetCurrentMap(s_pWorld->m_pMap);
    // Outcomes call programs and map functions: give them a script state.
    CreateMainLuaState(s_pWorld->m_Script);
    lua_State* L = s_pWorld->m_Script.m_pState;
    OpenScriptLibraries(s_pWorld->m_Script);
    RegisterScriptClasses(s_pWorld->m_Script);
    CreateScriptEnvironment(L, "actors");
    InitActorScripts(L);
    CLuaController::SetScriptState(L);
    return *s_pWorld;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    TWorld& w = World();
    w.m_pMap->SetLogicTime(FixpFromInt(1));
    CQVarTree* pVars = new CQVarTree;
    CQVarObjectPtr spVars(pVars);
    CQuietSink kSink;
    ParseDataTreeText(*pVars, reinterpret_cast<const char*>(pData), uSize, "fuzz", CQSID(), &kSink);

    const Vec3 kAt{FixpFromInt(500), FixpFromInt(500), FixpFromInt(0)};
    CMapObject* pMade = CMapObject::Create(CQSID("fzswitch", true), kAt, 1, pVars, "", nullptr, 0);
    Switch* pSwitch = Switch::DynamicCast(pMade);
    const Vec3 kUserAt{FixpFromInt(550), FixpFromInt(500), FixpFromInt(0)};
    Actor* pUser = Actor::DynamicCast(CMapObject::Create(CQSID("fzuser", true), kUserAt, 1, nullptr, "", nullptr, 0));
    if (!pSwitch || !pUser) {
        std::fprintf(stderr, "fixture objects not made\n");
        std::abort();
    }
    pSwitch->AddRef();
    pUser->AddRef();
    for (int i = 1; i <= 100; ++i) {
        const TFixp xNow = FixpFromInt(1) + FixpFromInt(i) / FixpFromInt(4);
        w.m_pMap->SetLogicTime(xNow);
        if (i % 10 == 1)
            pSwitch->StartUse(pUser);
        if (i % 10 == 7)
            pSwitch->EndUse(pUser, false);
        if (CLuaController* c = pUser->GetLuaController(false))
            c->Update(xNow);
        pSwitch->UpdatePhase2(xNow);
    }
    for (Actor* a : {static_cast<Actor*>(pSwitch), pUser}) {
        if (CLuaController* c = a->GetLuaController(false))
            c->SetOwner(nullptr);
        a->Done();
        a->Release();
    }
    lua_settop(w.m_Script.m_pState, 0);
    return 0;
}
