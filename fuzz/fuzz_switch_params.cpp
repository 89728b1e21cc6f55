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

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/Switch.h"
#include "Src/Game/Script/LuaController.h"
#include "fuzz/ActorFuzzWorld.h"
#include "fuzz/InputFiles.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/TScriptState.h"

namespace
{
const char* const kDefinitions = "Unit fzuser {\n hull = 100\n battery = 50\n officer = 1\n}\n"
                                 "Switch fzswitch {\n}\n";

class CQuietSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString&) override {}
};

using TWorld = TActorFuzzWorld;

TWorld& World()
{
    static TWorld* s_pWorld = nullptr;
    if (!s_pWorld) {
        s_pWorld = new TWorld;
        // Outcomes call programs and map functions: the world has a script state.
        BuildActorFuzzWorld(*s_pWorld, kDefinitions);
    }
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
