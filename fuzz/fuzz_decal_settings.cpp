// Reads the input (up to its first zero byte) as a data-tree text whose
// "decal_settings" entries become settings of a decals manager and whose
// "decal_group" entries become its groups, with any values; the bytes after
// the zero (or the text again) then drive 1,000 spawns, removals (fading or
// not) and updates on a 16 x 16 grid with a water vertex.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/Presentation/DecalsManager.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQVarTree.h"
#include "library/scenegraph/SceneArray.h"
#include "platform/os/OSDebug.h"

namespace
{
// Loads settings and groups from the text into one decals manager, then replays the drive bytes as
// a thousand steps against that manager and its map. The map host, message box hook and decal
// definition are static and outlive an input, while the map, manager and parsed tree are made anew
// for each. The map becomes the host's current map before the manager is created, and stays so
// until the manager is released and the remaining decals are removed.
class CDecalSettingsFuzzSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString&) override {}
};

// Answers every message box with OK at once, so that a run doesn't stop to wait for a click.
int DecalSettingsFuzzBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

// Built on the first call and shared by all inputs, so nothing may free or change it between runs.
// Its one triangle is flat, with vertices at x = 0, 1 and 2 on a single line.
TDecalDef* DecalSettingsFuzzDef()
{
    static TDecalDef* s_pDef = [] {
        auto* pDef = new TDecalDef;
        pDef->m_iSize = 200;
        Point3* pkVertex = NewSceneArray<Point3>(3);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (int i = 0; i < 3; i++) {
            pkVertex[i] = Point3(float(i), 0.0f, 0.0f);
            pusList[i] = static_cast<uint16_t>(i);
        }
        auto* pLeaf = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
        auto* pShader = new NiShader;
        pShader->SetName("_Decal");
        pLeaf->SetShader(pShader);
        pLeaf->AttachProperty(new NiTexturingProperty);
        pLeaf->AttachProperty(new NiMaterialProperty);
        auto* pRoot = new NiNode;
        pRoot->AttachChild(pLeaf);
        pDef->m_spScene = pRoot;
        return pDef;
    }();
    return s_pDef;
}

class DecalSettingsFuzzMap : public CMap
{
public:
    // Copies the bit pattern of the float instead of converting its value: 0.25f goes in as
    // 0x3E800000.
    void SetTime(float f) { m_xTargetTime = FixpFromBits(std::bit_cast<uint32_t>(f)); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const OSMessageBoxHook s_pOld = OSSetMessageBoxHook(&DecalSettingsFuzzBox);
    (void)s_pOld;
    static FuzzMapHost s_Host;
    IMapHost::SetCurrent(&s_Host);
    const uint8_t* pZero = static_cast<const uint8_t*>(std::memchr(pData, 0, uSize));
    // The bytes a, b, 0, c, d give the text "ab" and the drive bytes c, d; with no zero byte, text
    // and drive are both the whole input.
    const size_t uText = pZero ? static_cast<size_t>(pZero - pData) : uSize;
    std::vector<char> text(pData, pData + uText);
    std::vector<uint8_t> drive = pZero ? std::vector<uint8_t>(pZero + 1, pData + uSize)
                                       : std::vector<uint8_t>(pData, pData + uSize);
    // An empty input, or one whose first zero is its last byte, leaves no drive bytes, and the
    // steps below take indices modulo this size.
    if (drive.empty())
        drive.push_back(0);

    DecalSettingsFuzzMap* pMap = new DecalSettingsFuzzMap;
    CQVarObjectPtr spMap(pMap);
    if (!pMap->AllocTerrainArrays(8, 16, 16))
        return 0;
    s_Host.SetCurrentMap(pMap);
    pMap->GetWaterLayer()[pMap->VertexIndex(3, 3)] = 1;
    CDecalsManager* pManager = new CDecalsManager;
    pManager->AddRef();
    {
        CQVarObjectPtr spTree(new CQVarTree);
        CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
        CDecalSettingsFuzzSink sink;
        ParseDataTreeText(tree, text.data(), text.size(), "fuzz.dt", CQSID(), &sink);
        const CQSID sidSettings("decal_settings", true);
        const CQSID sidGroup("decal_group", true);
        for (int i = 0; i < tree.GetItemCount(); ++i) {
            TVarTreeItem* pItem = tree.GetItem(i);
            // A plain value has no subtree, and both parsers below are handed the dereferenced
            // subtree.
            if (!pItem->m_pSubtree)
                continue;
            if (pItem->m_sidType == sidSettings) {
                if (CDecalsManager::TSetting* pSetting = pManager->ParseSetting(*pItem->m_pSubtree, pItem->m_sidName)) {
                    // Each setting gets the shared model whatever its text says, so its model list
                    // is never empty.
                    pSetting->m_Models.push_back(DecalSettingsFuzzDef());
                    pManager->AddSetting(pSetting);
                }
            } else if (pItem->m_sidType == sidGroup) {
                pManager->AddGroup(pManager->ParseGroup(*pItem->m_pSubtree));
            }
        }
    }
    const std::vector<CDecalsManager::TSetting*>& settings = pManager->GetSettings();
    float fTime = 0.0f;
    for (size_t i = 0; i < 1000; ++i) {
        // The strides 1, 7 and 13 draw three bytes per step: step 0 reads places 0, 3 and 5, step
        // 1 reads 1, 10 and 18, each modulo the size. A short drive wraps round, and a single byte
        // gives a = b = c.
        const uint8_t a = drive[i % drive.size()];
        const uint8_t b = drive[(i * 7 + 3) % drive.size()];
        const uint8_t c = drive[(i * 13 + 5) % drive.size()];
        switch (a % 3) {
        case 0:
            // Each build refreshes the decals below it: two dozen at most.
            if (pManager->GetEntries().size() >= 24) {
                pManager->RemoveDecal(pManager->GetEntries().front(), false);
            } else if (!settings.empty()) {
                // Both coordinates run from 0 to 255 * 12 = 3060.
                const Vec3 kAt{FixpFromInt(b * 12), FixpFromInt(c * 12), g_fixpZero};
                // The first computed number runs from -1.0 to 5.3, so negative values occur too,
                // and the last from 0.25 to 3.75. Bit 8 of a decides between the shared definition
                // and null.
                pManager->SpawnDecal(kAt, settings[b % settings.size()], (c % 8) * 0.9f - 1.0f, (a & 4) != 0,
                                     (a & 8) ? DecalSettingsFuzzDef() : nullptr, 0.25f + (b % 8) * 0.5f);
            }
            break;
        case 1:
            // A live entry by its place in the list, or a key of none.
            if (!pManager->GetEntries().empty() && (c & 2)) {
                auto it = pManager->GetEntries().begin();
                std::advance(it, b % pManager->GetEntries().size());
                pManager->RemoveDecalByKey((*it)->m_iKey, (c & 1) != 0);
            } else {
                // The keys run from -128 to 127, negative ones and zero included, with no lookup
                // beforehand.
                pManager->RemoveDecalByKey(b - 128, (c & 1) != 0);
            }
            break;
        default:
            // Time moves on by 0 to 3.75 and never goes back; b % 16 == 0 repeats an update at the
            // same time.
            fTime += (b % 16) * 0.25f;
            pMap->SetTime(fTime);
            pManager->Update(fTime);
            break;
        }
    }
    pManager->Reset();
    pManager->Release();
    // Walks a copy of the list, since RemoveDecal changes the map's own list during the loop.
    for (CDecal* p : BaseMap::TDecalVector(pMap->GetDecals()))
        pMap->RemoveDecal(p);
    // The host is static and outlives this map, so it must not keep the pointer once spMap lets
    // the map go.
    s_Host.SetCurrentMap(nullptr);
    return 0;
}
