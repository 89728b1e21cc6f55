// Reads the input as a data-tree store of an effects controller (its
// "effects" sub-store with "#1", "#2" ... entries naming effect classes and
// templates), loads it into a controller on a small map, saves it back both
// ways and lets the controller go with its effects.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Game/Effects/DustEffect.h"
#include "Src/Game/Effects/Effect.h"
#include "fuzz/FuzzGridMap.h"
#include "library/foundation/CQVarTree.h"

namespace
{
CData& EffectSaveDatabase()
{
    return FuzzDatabaseFrom("db/test/effects.dt",
                            "CDustEffect Dust {\n tags water = \"water\" {\n  attach {\n   pt_dust = \"none.nif\"\n  }\n }\n}\n"
                            "CSlowEffect Slow {\n}\nCStunEffect Stun {\n}\nCDamageEffect Blast {\n}\n");
}

class CEffectSaveHost : public IMapHost
{
};

CMap& EffectSaveMap()
{
    static CEffectSaveHost s_Host;
    static CMap* s_pMap = NewFuzzGridMap(s_Host, false);
    return *s_pMap;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    EffectSaveDatabase();
    CMap& kMap = EffectSaveMap();
    const int iIdsBefore = kMap.GetMapIdCount();
    CQVarObjectPtr spStore(new CQVarTree);
    const std::string strText(reinterpret_cast<const char*>(pData), uSize);
    ParseDataTreeText(*static_cast<CQVarTree*>(spStore.Get()), strText.c_str(), strText.size(), "fuzz");
    CEffectsController* pController = new CEffectsController;
    pController->AddRef();
    const int iBefore = pController->GetCount();
    const bool bLoaded = pController->LoadEffects(*spStore);
    if (!bLoaded && pController->GetCount() != iBefore)
        __builtin_trap();
    CQVarObjectPtr spNumbered(new CQVarTree);
    pController->Save(*spNumbered, true);
    CQVarObjectPtr spPlain(new CQVarTree);
    pController->Save(*spPlain, false);
    // What was saved numbered loads again.
    if (bLoaded) {
        CEffectsController* pAgain = new CEffectsController;
        pAgain->AddRef();
        if (!pAgain->LoadEffects(*spNumbered) || pAgain->GetCount() != pController->GetCount())
            __builtin_trap();
        pAgain->Release();
    }
    pController->Release();
    // The effects' map registrations went with them.
    if (kMap.GetMapIdCount() != iIdsBefore)
        __builtin_trap();
    return 0;
}
