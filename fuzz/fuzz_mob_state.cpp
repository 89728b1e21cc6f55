// A mob's saved state: the input is read as data-tree text (the variables a
// saved game keeps for a mob: "dead", "started", "load_vars",
// "co_spawns_list", times, counts and points) and imported into a placed mob
// beside a herd mate on a fixture map; the mob is then stepped, saved again
// and ended with everything it left on the map.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Missions/MapObjectsEnd.h"
#include "fuzz/ActorFuzzWorld.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"

namespace
{
const char* const kMobDefinitions = "Mob fzmob {\n hull = 40\n attack_spell = \"bite\"\n}\n";

class CMobStateQuietSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString&) override {}
};

TActorFuzzWorld& MobWorld()
{
    static TActorFuzzWorld* s_pWorld = nullptr;
    if (!s_pWorld) {
        s_pWorld = new TActorFuzzWorld;
        BuildActorFuzzWorld(*s_pWorld, kMobDefinitions);
    }
    return *s_pWorld;
}

// Placed as the map file places a mob: loaded from its placement, started.
Mob* PlaceFuzzMob(int x, int y)
{
    CQVarObjectPtr spTree(new CQVarList);
    spTree->SetVar(CQSID("ID", true), str(CQString("fzmob")));
    spTree->SetVar(CQSID("x", true), fixp(FixpFromInt(x)));
    spTree->SetVar(CQSID("y", true), fixp(FixpFromInt(y)));
    CQVarObjectPtr spVars = spTree->GetChild(CQSID("$vars", true), true);
    spVars->SetVar(CQSID("respawn_min_time", true), fixp(FixpFromInt(2)));
    spVars->SetVar(CQSID("respawn_min_reanimate_time", true), fixp(FixpFromInt(1)));
    const Vec3 kAt{FixpFromInt(x), FixpFromInt(y), FixpFromInt(0)};
    Mob* pMob = Mob::DynamicCast(
        CMapObject::Create(CQSID("fzmob", true), kAt, 1, nullptr, "", nullptr, CMapObject::CREATE_NO_START));
    if (!pMob) {
        std::fprintf(stderr, "fixture mob not made\n");
        std::abort();
    }
    CMapObject::RemoveFromPatchList(*pMob);
    pMob->LoadVars(*spTree);
    pMob->AttachToPatchNode();
    pMob->Start();
    return pMob;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    TActorFuzzWorld& w = MobWorld();
    w.m_pMap->SetLogicTime(FixpFromInt(10));
    CQVarTree* pState = new CQVarTree;
    CQVarObjectPtr spState(pState);
    CMobStateQuietSink kSink;
    ParseDataTreeText(*pState, reinterpret_cast<const char*>(pData), uSize, "fuzz", CQSID(), &kSink);

    Mob* pMate = PlaceFuzzMob(600, 500);
    Mob* pMob = PlaceFuzzMob(500, 500);
    pMob->ImportState(*pState);
    for (int i = 1; i <= 12; ++i) {
        const TFixp xNow = FixpFromInt(10) + FixpFromInt(i) / FixpFromInt(2);
        w.m_pMap->SetLogicTime(xNow);
        // The object under the mob's handle, the mob or its placeholder.
        Mob* pStepped = pMob->CMapObject::GetHandle() ? pMob : pMob->GetReplacement();
        if (!pStepped)
            break;
        if (pStepped->UpdatePhase2(xNow) >= 4 || pStepped->UpdatePhase3(xNow) >= 4)
            break;
        pMate->UpdatePhase2(xNow);
    }
    CQVarObjectPtr spSaved(new CQVarList);
    pMob->ExportState(*spSaved);
    // A mob that gave its handle away is found by none.
    if (!pMob->CMapObject::GetHandle())
        DestroyMapObject(pMob);
    EndAllMapObjects(*w.m_pMap);
    return 0;
}
