// Reads the input as a world object's saved state (data-tree text: "ID",
// "tags", "$vars" and typed controller blocks), loads it into an object of
// the test definitions, restores the controllers its blocks name, saves
// object and controllers again and ends the object. The same text then loads
// into a map object on a small map ("high_obj", "offset", "scale", "x", "y",
// "z", "handle"), which is saved, moved and ended, and into a game object
// (the orientation as "forward_*"/"up_*" or "roll", "pitch", "yaw"), which is
// saved, moved, dumped as a checksum record and ended.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObject.h"
#include "fuzz/FuzzGridMap.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQVarTree.h"

namespace
{
const char kDefinitions[] =
    "CWorldObject crate {\n tags = \"c, big\"\n hp = 40\n clone_mode = \"DEEPCOPY REUSE\"\n"
    " CWorldObject::CController lid { active = 0 }\n}\n"
    "CWorldObject crate_tagged {\n tags { sturdy wooden }\n}\n"
    "CMapObject marker {\n high_obj = 2\n water_snap = 1\n}\n"
    "CGameObject keeper {\n offscreen_mode = 1\n trails = \"{ node = x ^ model = y }\"\n}\n";

CData& TestDatabase()
{
    return FuzzDatabaseFrom("db/test/world_objects.dt", std::string(kDefinitions, sizeof(kDefinitions) - 1));
}

// A host and a 16 x 16-cell map that every map object stands on.
class CFuzzMapHost : public IMapHost
{
};

CMap& FuzzMap()
{
    static CFuzzMapHost s_Host;
    static CMap* s_pMap = nullptr;
    if (!s_pMap) {
        IMapHost::SetCurrent(&s_Host);
        s_pMap = new CMap;
        s_pMap->AddRef();
        s_pMap->AllocTerrainArrays(8, 16, 16);
    }
    return *s_pMap;
}

void LoadMapObject(CQVarObject& kState)
{
    CMap& kMap = FuzzMap();
    CMapObject* pObject = new CMapObject;
    pObject->AddRef();
    if (pObject->Load(kState)) {
        CQVarObjectPtr spSaved(new CQVarTree);
        pObject->Save(*spSaved);
        Vec3 kPos{};
        pObject->GetPos(kPos);
        pObject->SetPos(kPos);
        pObject->SetScale(pObject->GetPosition().z);
        (void)kMap;
    }
    pObject->Done();
    pObject->Release();
}
void LoadGameObject(CQVarObject& kState)
{
    FuzzMap();
    CGameObject* pObject = new CGameObject;
    pObject->AddRef();
    CQDeterministic::Enter();
    if (pObject->Load(kState)) {
        CQVarObjectPtr spSaved(new CQVarTree);
        pObject->Save(*spSaved);
        Vec3 kPos{};
        pObject->GetPos(kPos);
        pObject->SetPos(kPos);
        pObject->SetScale(pObject->GetPosition().z);
        CQVarObjectPtr spRecord(new CQVarTree);
        pObject->DumpChecksum(*spRecord, true);
        pObject->UpdateVisible(1.0f);
    }
    CQDeterministic::Leave();
    pObject->Done();
    pObject->Release();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    TestDatabase();
    CQVarObjectPtr spState(new CQVarTree);
    ParseDataTreeText(*static_cast<CQVarTree*>(spState.Get()), reinterpret_cast<const char*>(pData), uSize, "state");
    CWorldObject* pObject = new CWorldObject;
    pObject->AddRef();
    if (pObject->Load(*spState)) {
        CQVarIterator* pChain = nullptr;
        spState->CreateIterator(pChain);
        while (pChain) {
            if (!pChain->GetType().IsNull()) {
                CQVarObjectPtr spParams = pChain->GetVarObject();
                pObject->RestoreController(pChain->GetType(), pChain->GetName(), spParams.Get());
            }
            CQVarIterator::NextVisible(pChain);
        }
        pObject->InitTags();
        CQVarObjectPtr spSaved(new CQVarTree);
        pObject->Save(*spSaved);
        for (const auto& entry : pObject->GetControllers()) {
            CQVarObjectPtr spBlock = spSaved->GetChild(entry.m_pController->GetId(), true);
            if (spBlock)
                entry.m_pController->Save(*spBlock, true);
        }
    }
    pObject->Done();
    pObject->Release();
    LoadMapObject(*spState);
    LoadGameObject(*spState);
    return 0;
}
