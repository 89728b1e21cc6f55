// Feeds a map file and its side file (a little-endian u32 length of the map
// text, the text, then the side file) to the map's load and carries what
// loaded through a skirmish start, a mission start and the scene set-up
// (navigation mesh and island removal) with stand-in world objects.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{

// One created object. Ending it sets m_bEnded but keeps the entry, so pointers stay valid and ids
// keep matching positions until Clear. The object is reference counted, so Clear takes it out of
// the unique_ptr and calls Release instead of letting it be deleted.
struct TStandIn
{
    std::unique_ptr<CMapObject> m_spObject;
    std::string m_strDefinition;
    int32_t m_iId;
    bool m_bEnded;
};

// Every start definition exists; objects are filed into their patches.
class FuzzWorld : public IMapWorld
{
public:
    bool HasObjectDefinition(CQSID) override { return true; }
    // Serves the spawn table set up on the first input; any other name gets null.
    CQVarObject* GetDatabaseObject(const char* pszName) override
    {
        return std::strcmp(pszName, "mob_spawns") == 0 ? m_spSpawns.Get() : nullptr;
    }
    CMapObject* CreateObject(BaseMap& kMap, CQSID sidDefinition, const Vec3& kPos, uint8_t ucFaction,
                             int32_t) override
    {
        // Bounds the work one input can cause; callers get null from the 257th object on.
        if (m_vecObjects.size() >= 256 || kMap.GetPatchCount() == 0)
            return nullptr;
        // Counted: its merged variables hold it.
        auto spObject = std::make_unique<CMapObject>();
        spObject->AddRef();
        spObject->SetPositionField(kPos);
        spObject->SetFactionIndex(ucFaction);
        const float x = FixpDetail::ToFloat(kPos.x), y = FixpDetail::ToFloat(kPos.y);
        const float L = kMap.GetPatchWorldSize();
        int px = 0, py = 0;
        // The self-comparisons are false for NaN, which then lands in patch 0,0. Clamping comes
        // before the cast because converting an out-of-range float to int is undefined. With a
        // patch size of 32, x = 70 gives 2.19 and so column 2; a negative x gives column 0.
        if (L > 0.0f && x == x && y == y)
        {
            px = static_cast<int>(std::clamp(x / L, 0.0f, static_cast<float>(kMap.GetPatchesX() - 1)));
            py = static_cast<int>(std::clamp(y / L, 0.0f, static_cast<float>(kMap.GetPatchesY() - 1)));
        }
        CTerrainPatch* pPatch = kMap.GetPatchAt(px, py);
        if (!pPatch)
            return nullptr;
        pPatch->AddObject(spObject.get(), false);
        const CQString strName = sidDefinition.GetText();
        const char* pszName = strName.GetText();
        // The id is the entry's index plus one: the first object gets 1, leaving 0 to mean none.
        // The definition name is kept because IsOfClass and GetDefinitionName answer from it.
        m_vecObjects.push_back(
            {std::move(spObject), pszName ? pszName : "", static_cast<int32_t>(m_vecObjects.size() + 1), false});
        // Unfile needs the map to search its patches.
        m_pMap = &kMap;
        return m_vecObjects.back().m_spObject.get();
    }
    // Takes the object off its patch but does not free it, since the map code may still hold the
    // pointer. Objects not created here are ignored.
    void EndObject(CMapObject& kObject) override
    {
        if (TStandIn* p = Find(kObject))
        {
            Unfile(*p);
            p->m_bEnded = true;
        }
    }
    // An ended object still reports its id, though FindObjectById no longer finds it.
    int32_t GetObjectId(const CMapObject& kObject) override
    {
        TStandIn* p = Find(kObject);
        return p ? p->m_iId : 0;
    }
    CMapObject* FindObjectById(int32_t iId) override
    {
        if (iId < 1 || iId > static_cast<int32_t>(m_vecObjects.size()) || m_vecObjects[iId - 1].m_bEnded)
            return nullptr;
        return m_vecObjects[iId - 1].m_spObject.get();
    }
    bool IsOfClass(const CMapObject& kObject, const char* pszClass) override
    {
        TStandIn* p = Find(kObject);
        if (!p)
            return false;
        const std::string& s = p->m_strDefinition;
        if (std::strcmp(pszClass, "CXenolite") == 0)
            return s == "Xenolite";
        if (std::strcmp(pszClass, "Building") == 0)
            return s == "ControlTower" || s == "Temple" || s == "Portal";
        return std::strcmp(pszClass, "Actor") == 0 && s != "Xenolite";
    }
    CQSID GetDefinitionName(const CMapObject& kObject) override
    {
        TStandIn* p = Find(kObject);
        return p ? CQSID(p->m_strDefinition.c_str(), true) : CQSID();
    }
    bool IsPlayerControlled(CBaseFaction& kFaction) override { return kFaction.GetIndex() <= 2; }

    // Must run while the map is alive, because Unfile walks its patches. Ended objects were
    // already taken off theirs.
    void Clear()
    {
        for (TStandIn& k : m_vecObjects)
        {
            if (!k.m_bEnded)
                Unfile(k);
            // The variables hold a reference to the object, so they are dropped before the list
            // gives up its own; otherwise the count would not reach zero.
            k.m_spObject->DropVarContext();
            k.m_spObject.release()->Release();
        }
        m_vecObjects.clear();
        // Keeps the next input from reaching a map that is gone.
        m_pMap = nullptr;
    }

    CQVarObjectPtr m_spSpawns;

private:
    // The result points into m_vecObjects, so it must not be kept across a CreateObject, which may
    // move the entries.
    TStandIn* Find(const CMapObject& kObject)
    {
        for (TStandIn& k : m_vecObjects)
            if (k.m_spObject.get() == &kObject)
                return &k;
        return nullptr;
    }
    // Searches patch by patch instead of working from the position, which may have changed since
    // the object was filed.
    void Unfile(TStandIn& k)
    {
        for (int i = 0; m_pMap && i < m_pMap->GetPatchCount(); i++)
            if (m_pMap->GetPatch(i)->RemoveObject(k.m_spObject.get()))
                return;
    }

    std::vector<TStandIn> m_vecObjects;
    BaseMap* m_pMap = nullptr;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static MapInputContainer* s_pContainer = nullptr;
    static FuzzMapHost s_Host;
    static FuzzWorld* s_pWorld = nullptr;
    // Built on the first input and kept; later inputs change the container's content and refill
    // the world.
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pContainer = new MapInputContainer;
        s_pFiles->AddContainer(s_pContainer);
        g_Files = s_pFiles;
        s_Host.m_pszPath = "map/in.map";
        IMapHost::SetCurrent(&s_Host);
        s_pWorld = new FuzzWorld;
        CQVarList* pSpawns = new CQVarList;
        pSpawns->GetChild(CQSID("mobs", true), true)->SetInt(CQSID("Wolf", true), 1);
        pSpawns->GetChild(CQSID("mobs", true), false)->SetInt(CQSID("Bear", true), 1);
        pSpawns->SetVar(CQSID("Commander", true), int2(0, 2));
        s_pWorld->m_spSpawns = CQVarObjectPtr(pSpawns);
        IMapWorld::SetCurrent(s_pWorld);
    }
    if (!s_pContainer->SetInput(pData, uSize))
        return 0;

    CQVarObjectPtr spIni(CQIni::CreateFromFile("map/in.map", false));
    if (CMap* pMap = CMap::DynamicCast(spIni->GetObject(CQSID("map", true))))
    {
        // Holds the map until the end of this block, past the Clear that still needs it.
        CQVarObjectPtr spKeep(pMap);
        if (pMap->GetFlags())
        {
            // Gives races 1, 2, 3, 0 in turn, so faction 4 gets 0 and faction 5 gets 1. Absent
            // factions are skipped.
            for (uint8_t i = 1; i <= 12; i++)
                if (CBaseFaction* pFaction = pMap->GetFaction(i))
                    pFaction->SetRace(static_cast<uint8_t>(i % 4));
            TMapStartObjects kStart;
            // Both starts run on the same map with the same kStart, so the mission start meets
            // what the skirmish placed, and InitScene works on the outcome of both.
            pMap->StartSkirmish(kStart);
            pMap->StartMission(kStart);
            pMap->InitScene();
        }
        // Also runs when the starts were skipped, so no object carries over into the next input.
        s_pWorld->Clear();
    }
    return 0;
}
