// Calls the functions of the script module map with argument lists made
// from the input, on a 32-cell map with its twelve factions (1 humans, 2
// mutants), the game's map world, a group with a mob, a global condition,
// the computer players' registry with a deposit and a unit of each of the
// two factions, and a database of build lists. Per call: a byte picks the function, a byte the
// argument count (0 to 7), then per argument a byte its kind (nil, small
// number, any double, text, boolean, table of numbers) and bytes its value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/AI/AIRegistry.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Missions/GameMapWorld.h"
#include "Src/Game/Missions/MapObjectsEnd.h"
#include "fuzz/InputFiles.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQTextVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
const char* const kMapArgsData = R"(
CXenolite Xenolite {
}
Unit Grunt {
	hull = 200
	damage = 49
	idiot = military
	cost = "10r2u"
}
Unit Chief {
	hull = 100
	officer = 1
}
Mob Critter {
	hull = 10
	spawn_max_times = 1
}
ai {
	forces {
		humans {
			a = 100 {
				Grunt = "2,5"
				Chief = "1"
			}
			b = 300 {
				Grunt
			}
		}
		mutants {
			c {
				Grunt = "x"
				Chief = "0,3"
			}
		}
	}
}
gt_practice {
	max_officers = 2
	recr_points = 7
}
)";

class ArgReader
{
public:
    ArgReader(const uint8_t* pData, size_t uSize) : m_pData(pData), m_uSize(uSize) {}
    bool AtEnd() const { return m_uPos >= m_uSize; }
    uint8_t Byte() { return m_uPos < m_uSize ? m_pData[m_uPos++] : 0; }
    double Double()
    {
        uint64_t uBits = 0;
        for (int i = 0; i < 8; i++)
            uBits |= static_cast<uint64_t>(Byte()) << (8 * i);
        double d = 0;
        std::memcpy(&d, &uBits, sizeof d);
        return d;
    }

private:
    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uPos = 0;
};

void PushArgument(lua_State* L, ArgReader& kIn)
{
    switch (kIn.Byte() % 6)
    {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushnumber(L, static_cast<int8_t>(kIn.Byte()) / 2.0); break;
    case 2: lua_pushnumber(L, kIn.Double()); break;
    case 3:
    {
        const int n = kIn.Byte() & 15;
        std::string s;
        for (int i = 0; i < n; i++)
            s.push_back(static_cast<char>(kIn.Byte()));
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 4: lua_pushboolean(L, kIn.Byte() & 1); break;
    default:
    {
        const int n = kIn.Byte() & 7;
        lua_createtable(L, n, 0);
        for (int i = 1; i <= n; i++)
        {
            lua_pushnumber(L, static_cast<int8_t>(kIn.Byte()));
            lua_rawseti(L, -2, i);
        }
        break;
    }
    }
}
// The actors' world of the run: a dead actor's destruction is the run's,
// which ends it before the map goes (the game's destruction controller
// would end it after its death).
class CMapArgsFuzzWorld : public IActorWorld
{
public:
    void StartDestruction(Actor& kActor) override { m_vecDying.push_back(kActor.CMapObject::GetHandle()); }
    void EndDying()
    {
        // Handles, not pointers: a later call may already have ended one.
        for (uint32_t h : m_vecDying)
            if (CWorldObject* pObject = h ? CWorldObject::DynamicCast(FindObjectByID(h)) : nullptr)
                DestroyMapObject(pObject);
        m_vecDying.clear();
    }

private:
    std::vector<uint32_t> m_vecDying;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static FuzzMapHost s_Host;
    static AIRegistryObjectServices s_Services;
    static CMapArgsFuzzWorld s_World;
    static CGameMapWorld s_MapWorld;
    static std::vector<lua_CFunction>* s_pFunctions = nullptr;
    if (!s_pFunctions)
    {
        CInputFiles::Mounted().File("db/etc/misc_objects.dt").assign(kMapArgsData,
                                                                     kMapArgsData + std::strlen(kMapArgsData));
        CData* pData = new CData;
        pData->SetCacheFilesAllowed(false);
        pData->Load();
        IGameObjectServices::SetCurrent(&s_Services);
        IMapHost::SetCurrent(&s_Host);
        IActorWorld::SetCurrent(&s_World);
        IMapWorld::SetCurrent(&s_MapWorld);
        s_pFunctions = new std::vector<lua_CFunction>(ScriptModuleFunctions("map"));
    }
    if (s_pFunctions->empty())
        return 0;
    CMap* pMap = new CMap;
    pMap->AddRef();
    s_Host.SetCurrentMap(pMap);
    lua_State* L = luaL_newstate();
    GAI kRegistry(*pMap);
    if (L && pMap->AllocTerrainArrays(16, 32, 32))
    {
        pMap->CreateFactions();
        pMap->GetFaction(1)->SetRace(1);
        pMap->GetFaction(2)->SetRace(2);
        kRegistry.Init();
        // A resource, a grunt of each faction and a critter: the map's
        // objects end them with the rest.
        struct StartObject { const char* pszName; int iX, iY, iFaction; };
        for (const StartObject& o : {StartObject{"Xenolite", 1000, 1000, 0}, StartObject{"Grunt", 1200, 900, 1},
                                     StartObject{"Grunt", 900, 1300, 2}, StartObject{"Critter", 1500, 1500, 0}})
            CMapObject::Create(CQSID(o.pszName, true), Vec3{FixpFromInt(o.iX), FixpFromInt(o.iY), {}}, o.iFaction,
                               nullptr, "", nullptr, 0);
        auto* pGroup = new CNamedGroup;
        pGroup->SetVar(CQSID("name", true), str(CQString("PlayerUnits")));
        pGroup->m_vecIds = {3, 0, 77, 4};
        pMap->GetNamedThings().AddNamedGroup(pGroup);
        pMap->GetNamedThings().AddCondition(CCondition::Create(0, CQSID("Flag", true), CQSID("Flag", true), nullptr,
                                                               nullptr));
        ArgReader kIn(pData, uSize);
        for (int iCall = 0; iCall < 16 && !kIn.AtEnd(); iCall++)
        {
            const lua_CFunction pfn = (*s_pFunctions)[kIn.Byte() % s_pFunctions->size()];
            lua_pushcfunction(L, pfn);
            const int nArgs = kIn.Byte() % 8;
            for (int i = 0; i < nArgs; i++)
                PushArgument(L, kIn);
            lua_pcall(L, nArgs, LUA_MULTRET, 0);
            lua_settop(L, 0);
        }
        // The calls may have made more (sites, spawns, pings off the
        // ground): every object ends before the map goes, as when a game
        // closes its map.
        EndAllMapObjects(*pMap);
        s_World.EndDying();
    }
    if (L)
        lua_close(L);
    s_Host.SetCurrentMap(nullptr);
    pMap->Release();
    return 0;
}
