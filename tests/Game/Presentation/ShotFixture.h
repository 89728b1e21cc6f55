/*
 * Runs the shot effects without a game. Tests set public fields of a fake scene, and the code
 * under test reads them through the current IShotScene. Load turns text into descriptions in a
 * fresh CInstanceManager, and Desc fetches them by kind and name. A derived fixture calls this
 * SetUp before its own work and this TearDown after it, because the manager, scene and engine
 * libraries must outlast what it adds.
 */
#pragma once
// A scene for the shot effects: a settable time, screen and fog answers,
// an object root, models made in code and a scripted generator; the
// descriptions come from data-tree text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Game/Presentation/InstanceHolders.h"
#include "Src/Game/Presentation/ShotInstancing.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/particle/NiParticle.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/Actors/ScriptedRandom.h"

// Without callbacks every sphere is on screen and there is no fog. The nodes it returns are
// borrowed: the scene's own references keep them alive.
class FakeShotScene : public IShotScene
{
public:
    float GetTime() override { return m_fTime; }
    bool IsOnScreen(const Point3& kCentre, float fRadius) override
    {
        return m_fnOnScreen ? m_fnOnScreen(kCentre, fRadius) : true;
    }
    float GetFog(const Point3& kPoint) override { return m_fnFog ? m_fnFog(kPoint) : 0.0f; }
    NiNode* GetObjectRoot() override { return m_spRoot; }
    NiNode* GetModel(const char* pszFileName) override
    {
        // An unknown name gives null, which lets a test act out a model that fails to load.
        auto it = m_Models.find(pszFileName);
        return it == m_Models.end() ? nullptr : it->second.Get();
    }
    CQRandom& GetRandom() override { return m_kRandom; }
    Point3 GetCameraPosition() override { return m_kCamera; }

    // Moves only when a test sets it. CInstanceManager::Update takes its time as an argument, so a
    // test that advances the clock may have to set both.
    float m_fTime = 0.0f;
    Point3 m_kCamera{0.0f, 0.0f, 0.0f};
    std::function<bool(const Point3&, float)> m_fnOnScreen;
    std::function<float(const Point3&)> m_fnFog;
    RefPtr<NiNode> m_spRoot = new NiNode;
    std::map<std::string, RefPtr<NiNode>> m_Models;
    ScriptedRandom m_kRandom;
};

// A strip of quads along +x: 2 triangles and 4 vertices per quad, the
// vertex count raised to at least the given one.
inline NiTriShape* MakeShotShape(uint16_t usVertices, uint16_t usTriangles)
{
    auto* pkVertices = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usVertices));
    // Vertices zigzag up y in pairs: (0, 0), (1, 0), (0, 1), (1, 1).
    for (uint16_t i = 0; i < usVertices; ++i)
        pkVertices[i] = Point3(float(i % 2), float(i / 2), 0.0f);
    auto* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3u * usTriangles));
    // Each triangle starts one vertex after the last and wraps: with 4 vertices, 0 1 2, then 1 2
    // 3, then 2 3 0. usVertices must not be 0 when triangles are asked for.
    for (uint32_t t = 0; t < usTriangles; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            pusList[3 * t + k] = uint16_t((t + k) % usVertices);
    auto* pkShape = new NiTriShape(usVertices, pkVertices, nullptr, nullptr, nullptr, 0, 0, usTriangles, pusList);
    pkShape->Update(0.0f);
    return pkShape;
}

inline NiNode* MakeShotModel(uint16_t usVertices = 4, uint16_t usTriangles = 2)
{
    auto* pkRoot = new NiNode;
    pkRoot->AttachChild(MakeShotShape(usVertices, usTriangles));
    pkRoot->Update(0.0f);
    return pkRoot;
}

// Returns a copy, empty when the batch, the named data or its array is missing, so callers check
// the size before indexing.
inline std::vector<float> ShotFloats(NiTriShape* pkBatch, const char* pszName)
{
    auto* pkData = pkBatch ? ::DynamicCast<NiFloatsExtraData>(pkBatch->GetExtraData(CQSID(pszName, true))) : nullptr;
    if (!pkData)
        return {};
    const float* pf = pkData->GetArray();
    return pf ? std::vector<float>(pf, pf + pkData->GetSize()) : std::vector<float>{};
}

// The generator's answer that RandomFloat(0, 1) turns into the fraction.
inline uint32_t ShotDraw(double dFraction)
{
    // Scales by 2^32 - 1 and truncates: 0.5 gives 2147483647. The fraction must lie in 0 to 1 to
    // fit the result.
    return uint32_t(dFraction * 4294967295.0);
}

class ShotFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each flag records whether this fixture did the starting, so TearDown leaves alone what
        // was already running.
        m_bStarted = !NiMainIsStarted();
        NiMainStartup();
        m_bParticles = !NiParticleIsRegistered();
        if (m_bParticles)
            NiParticleRegister();
        IShotScene::SetCurrent(&m_kScene);
        m_pPrevious = CInstanceManager::GetCurrent();
        m_pManager = new CInstanceManager;
        CInstanceManager::SetCurrent(m_pManager);
        m_kScene.m_Models["tracer.nif"] = MakeShotModel();
        m_kScene.m_Models["beam.nif"] = MakeShotModel();
        m_kScene.m_Models["flash.nif"] = MakeShotModel();
    }
    void TearDown() override
    {
        // The manager goes while the scene is still current and the engine still up.
        delete m_pManager;
        CInstanceManager::SetCurrent(m_pPrevious);
        IShotScene::SetCurrent(nullptr);
        // The nodes are released here because the fixture's members are destroyed only after
        // TearDown, when NiMainShutdown may already have run.
        m_kScene.m_Models.clear();
        m_kScene.m_spRoot = nullptr;
        if (m_bParticles)
            NiParticleUnregister();
        if (m_bStarted)
            NiMainShutdown();
    }

    // Every entry of the text becomes a description.
    void Load(const char* pszText)
    {
        TTextCursor kCursor(pszText);
        CDataTreeParser kParser;
        auto* pTree = new CQVarTree;
        // Keeps the tree alive for the rest of the test; repeated loads add to it.
        m_kTree.push_back(pTree);
        kParser.ParseEntries(*pTree, kCursor);
        for (int i = 0; i < pTree->GetItemCount(); ++i) {
            TVarTreeItem* pItem = pTree->GetItem(i);
            // An entry without a body gets an empty subtree, as AddItem below dereferences it.
            if (!pItem->m_pSubtree)
                pItem->SetSubtree(new CQVarTree);
            m_pManager->AddItem(pItem->m_sidType, pItem->m_sidName, *pItem->m_pSubtree);
        }
    }
    template <class T>
    T* Desc(int iKind, const char* pszName)
    {
        // The cast is unchecked, so T must be the class that belongs to iKind; an unknown name
        // gives null.
        return static_cast<T*>(m_pManager->GetShotDesc(iKind, CQSID(pszName, true)));
    }

    FakeShotScene m_kScene;
    CInstanceManager* m_pManager = nullptr;
    CInstanceManager* m_pPrevious = nullptr;
    std::vector<CQVarObjectPtr> m_kTree;
    bool m_bStarted = false;
    bool m_bParticles = false;
};
