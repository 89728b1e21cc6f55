// Feeds the input as a data-tree text; every root item becomes a shot
// description of each of the four kinds (whatever its variables: "duration",
// "color_alpha", "frames" and the rest), resolved, and given a few effects
// and updates over a scene of small models made here: a name with "light"
// gives a model with a light and a billboard node, "big" one of 1,200
// vertices (54 copies to a batch), "none" no model.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Game/Presentation/InstanceHolders.h"
#include "Src/Game/Presentation/ShotInstancing.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarTree.h"
#include "platform/os/OSDebug.h"

namespace
{
class CQuietShotSink : public CQDataParseSink
{
public:
    // The comparison gives 1 for each report, so the counter rises by one while the report's
    // length is read.
    void OnDataParseError(const CQString& report) override { m_nReports += report.GetLength() >= 0; }
    int m_nReports = 0;
};

// Answers a message box at once with OK, so that a run does not wait for a click.
int QuietShotBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

// Vertices cycle through the corners of a unit square in the plane z = 0, and each index wraps at
// the vertex count so it stays in range. With 4 vertices there are 2 triangles, with indices 0, 1,
// 2 and 3, 0, 1.
NiTriShape* FuzzShotShape(uint16_t usVertices)
{
    auto* pkVertices = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usVertices));
    for (uint16_t i = 0; i < usVertices; ++i)
        pkVertices[i] = Point3(float(i % 2) - 0.5f, float(i / 2 % 2), 0.0f);
    const uint16_t usTriangles = uint16_t(usVertices / 2);
    auto* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3u * usTriangles));
    for (uint32_t t = 0; t < 3u * usTriangles; ++t)
        pusList[t] = uint16_t(t % usVertices);
    return new NiTriShape(usVertices, pkVertices, nullptr, nullptr, nullptr, 0, 0, usTriangles, pusList);
}

class CFuzzShotScene : public IShotScene
{
public:
    float GetTime() override { return m_fTime; }
    // The ends made in ExerciseShots lie on both sides of these limits: x is 300, 600 or 900, and
    // y is 0, 80 or 160.
    bool IsOnScreen(const Point3& kCentre, float) override { return kCentre.x < 500.0f; }
    float GetFog(const Point3& kPoint) override { return kPoint.y > 100.0f ? 1.0f : 0.0f; }
    NiNode* GetObjectRoot() override { return m_spRoot; }
    NiNode* GetModel(const char* pszFileName) override
    {
        // Tested first, so "none" wins over "big" and "light" in the same name.
        if (std::strstr(pszFileName, "none"))
            return nullptr;
        // A new name creates an empty entry, filled in place below. The map keeps the reference,
        // so the raw pointer returned stays good as long as the scene does.
        RefPtr<NiNode>& spModel = m_Models[std::string(pszFileName)];
        if (!spModel) {
            spModel = new NiNode;
            // At 1,200 vertices, 54 copies make 64,800, which 16-bit indices can still number; 55
            // would make 66,000.
            spModel->AttachChild(FuzzShotShape(std::strstr(pszFileName, "big") ? 1200 : 4));
            if (std::strstr(pszFileName, "light")) {
                spModel->AttachChild(new NiPointLight);
                auto* pkBoard = new NiBillboardNode;
                pkBoard->AttachChild(FuzzShotShape(4));
                spModel->AttachChild(pkBoard);
            }
            // Runs after the last child is attached, so the update covers the whole model.
            spModel->Update(0.0f);
        }
        return spModel;
    }
    CQRandom& GetRandom() override { return m_kRandom; }

    float m_fTime = 0.0f;
    RefPtr<NiNode> m_spRoot = new NiNode;
    std::map<std::string, RefPtr<NiNode>> m_Models;
    CQMTRandom m_kRandom;
};

void ExerciseShots(CInstanceManager& kManager, CFuzzShotScene& kScene, const CQSID& sidName)
{
    RefPtr<NiNode> spMuzzle = new NiNode;
    spMuzzle->Update(0.0f);
    // Only the addresses matter here: they tell the three owners apart, and the values are never
    // set.
    int aiOwners[3];
    auto* pTrace = static_cast<CTraceDesc*>(kManager.GetShotDesc(SHOT_TRACE, sidName));
    auto* pMuzzle = static_cast<CMuzzleDesc*>(kManager.GetShotDesc(SHOT_MUZZLE, sidName));
    auto* pShot = static_cast<CInstantShotDesc*>(kManager.GetShotDesc(SHOT_INSTANT, sidName));
    // The result is dropped; the lookup alone exercises this kind.
    kManager.GetShotDesc(SHOT_BILLBOARD, sidName);
    for (int i = 0; i < 3; ++i) {
        const Point3 kEnd(float(i + 1) * 300.0f, float(i) * 80.0f, 10.0f);
        // One burst: up to 1,024 tracers an update, in holders that stay.
        if (i == 0)
            kManager.QueueTrace(pTrace, Point3(0, 0, 0), kEnd, 0.5f, &aiOwners[i]);
        kManager.AddMuzzleFlash(pMuzzle, spMuzzle, 0.3f, &aiOwners[i]);
        kManager.AddInstantShot(pShot, &aiOwners[i], Point3(0, 0, 0), kEnd);
        // The description is used directly here, so a null one must be skipped.
        if (pShot) {
            pShot->ColorAt(float(i) * 0.3f);
            pShot->DurationFor(float(i) * 1000.0f);
        }
    }
    for (int iStep = 1; iStep <= 2; ++iStep) {
        // The scene's clock moves first, so that it and the manager agree on the time: 0.13, then
        // 0.26.
        kScene.m_fTime = 0.13f * float(iStep);
        kManager.Update(kScene.m_fTime);
    }
    // Takes away the first owner's flash while the other two owners' were left alone.
    RemoveInstance(pMuzzle, &aiOwners[0]);
    // The next item uses the same manager, so its time goes back from 0.26 to 0 first.
    kManager.SetTime(0.0f);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    NiMainStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // A static initialiser, so the hook is set on the first input only and stays for later ones.
    static const OSMessageBoxHook s_pOld = OSSetMessageBoxHook(&QuietShotBox);
    (void)s_pOld;
    std::vector<char> text(pData, pData + uSize);
    CQuietShotSink kSink;
    // Declared outside the block below, so it outlives the manager and the tree that are used with
    // it.
    CFuzzShotScene kScene;
    IShotScene::SetCurrent(&kScene);
    {
        CQVarObjectPtr spTree(new CQVarTree);
        CQVarTree& kTree = static_cast<CQVarTree&>(*spTree);
        // The result is not checked: whatever items the tree holds after an error are still used.
        ParseDataTreeText(kTree, text.data(), text.size(), "fuzz.dt", CQSID(), &kSink);
        CInstanceManager* pPrevious = CInstanceManager::GetCurrent();
        auto* pManager = new CInstanceManager;
        CInstanceManager::SetCurrent(pManager);
        static const char* const s_apszTypes[] = {"trace", "billboard", "muzzle_fx", "instant_shot"};
        // At most four items, thus 16 descriptions, bound the work per input.
        const int nItems = kTree.GetItemCount() < 4 ? kTree.GetItemCount() : 4;
        for (int i = 0; i < nItems; ++i) {
            TVarTreeItem* pItem = kTree.GetItem(i);
            // AddItem gets the subtree by dereference, so an item without one needs an empty tree.
            if (!pItem->m_pSubtree)
                pItem->SetSubtree(new CQVarTree);
            for (const char* pszType : s_apszTypes)
                pManager->AddItem(CQSID(pszType, true), pItem->m_sidName, *pItem->m_pSubtree);
        }
        // Starts only when all items are added, so lookups see the full set.
        for (int i = 0; i < nItems; ++i)
            ExerciseShots(*pManager, kScene, kTree.GetItem(i)->m_sidName);
        // The manager is still the current one while its destructor runs; the previous one returns
        // afterwards.
        delete pManager;
        CInstanceManager::SetCurrent(pPrevious);
    }
    IShotScene::SetCurrent(nullptr);
    return 0;
}
