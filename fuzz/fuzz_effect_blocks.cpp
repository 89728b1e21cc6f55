// Reads the input as a data-tree block and creates it as each gameplay
// effect kind on a small map with two factions and a few units: the block is
// the effect's parameters, the definition an empty entry of that kind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "fuzz/FuzzGridMap.h"
#include "library/foundation/CQVarTree.h"

namespace
{
// Creates one effect of each kind listed here, all with the same parameter block parsed from the
// input. A name serves twice, as the class of a definition and, after "fx_", as the entry's name,
// so a kind added here gets both its definition and its run. The database text and the map don't
// depend on the input, and the map is kept between inputs; the four units are made for each input
// and given up at its end.
const char* const kapszKinds[] = {"CBaseEffect", "CDamageEffect", "CHealEffect", "CPowerBurnEffect",
                                  "CSlowEffect", "CStunEffect", "CCleanseEffect", "CTeleportEffect",
                                  "CAnimEffect", "CMultiEffect", "CSetEffect", "CMeleeMultiEffect",
                                  "CSpawnEffect", "CAreaEffect"};

// Each kind adds an entry with an empty body, such as "CStunEffect fx_CStunEffect {", next to the
// one unit "grunt".
std::string Definitions()
{
    std::string s = "Unit grunt {\n hull = 50\n battery = 20\n speed = 300\n}\n";
    for (const char* psz : kapszKinds)
        s += std::string(psz) + " fx_" + psz + " {\n}\n";
    return s;
}

CData& TestDatabase()
{
    return FuzzDatabaseFrom("db/test/effects.dt", Definitions());
}

class CFuzzMapHost : public IMapHost
{
};

CMap& FuzzMap()
{
    // The host comes first because the map is made with it; both then last for the whole process.
    static CFuzzMapHost s_Host;
    static CMap* s_pMap = NewFuzzGridMap(s_Host, true);
    return *s_pMap;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // Must come before the units and effects, which are created by names defined in this text.
    TestDatabase();
    CMap& kMap = FuzzMap();
    CQVarObjectPtr spParams(new CQVarTree);
    const std::string strText(reinterpret_cast<const char*>(pData), uSize);
    ParseDataTreeText(*static_cast<CQVarTree*>(spParams.Get()), strText.c_str(), strText.size(), "fuzz");
    Actor* apUnits[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The units stand at x = 500, 600, 700 and 800, and 1 + (i & 1) puts them in factions 1,
        // 2, 1 and 2.
        CMapObject* pMade = CMapObject::Create(CQSID("grunt", true), Vec3{FixpFromInt(500 + 100 * i),
                                               FixpFromInt(500), FixpFromInt(0)}, 1 + (i & 1), nullptr, "",
                                               nullptr, 0);
        // The cast may give null, so the uses below check for it or pass the null on.
        apUnits[i] = Actor::DynamicCast(pMade);
        if (apUnits[i])
            apUnits[i]->AddRef();
    }
    for (const char* psz : kapszKinds) {
        TEffectTarget kTarget;
        // The target is unit 1, of the other faction than the source, unit 0, and the position
        // below is where it was created. Handle 0 stands for no unit.
        kTarget.m_hTarget = apUnits[1] ? apUnits[1]->GetHandle() : 0;
        kTarget.m_kPos = Vec3{FixpFromInt(600), FixpFromInt(500), FixpFromInt(0)};
        const std::string strName = std::string("fx_") + psz;
        DisposeStartedEffect(CEffect::Create(nullptr, CQSID(strName.c_str(), true), apUnits[0], spParams.Get(),
                                             &kTarget));
    }
    for (Actor* pUnit : apUnits)
        if (pUnit) {
            // Done runs while the reference taken above still keeps the unit alive.
            pUnit->Done();
            pUnit->Release();
        }
    (void)kMap;
    return 0;
}
