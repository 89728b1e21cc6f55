#pragma once
// Model fixtures: a data tree behind the file system, a database whose cache
// loads from it, scene files saved by the scene stream's writer, message
// boxes caught, and a recording stand-in for the model services.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Data/TModelData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTriShape.h"
#include "platform/os/OSDebug.h"
#include "tests/shell/DataTreeFixture.h"
#include "tests/shell/InstancingTestShapes.h"

// Records the effect controllers asked for; answers as told.
class RecordingModelServices : public IModelServices
{
public:
    bool AreShadowsOn() override { return m_bShadows; }
    NiTexture* GetModelTexture() override { return m_pkModelTexture; }
    NiTexture* GetShadowDepthTexture() override { return m_pkDepthTexture; }
    bool AttachEffectController(EController eKind, NiGeometry* pkGeometry) override
    {
        m_Controllers.emplace_back(eKind, pkGeometry);
        return true;
    }
    NiParticleSystem* CreateSmokeSystem(NiParticleSystem* pkOld, const TSmokeSettings& settings) override
    {
        m_Smoke.emplace_back(pkOld, settings);
        return nullptr;
    }
    bool IsLoggedObjectRoot(NiAVObject*) override { return m_bLogged; }

    bool m_bShadows = false;
    bool m_bLogged = false;
    NiTexture* m_pkModelTexture = nullptr;
    NiTexture* m_pkDepthTexture = nullptr;
    std::vector<std::pair<EController, NiGeometry*>> m_Controllers;
    std::vector<std::pair<NiParticleSystem*, TSmokeSettings>> m_Smoke;
};

// The names of a model's attach points in order, separated by spaces.
inline std::string AttachNames(const TModelData& model)
{
    std::string names;
    if (model.m_pAttachPoints) {
        for (const TAttachPoint& point : *model.m_pAttachPoints)
            names += std::string(names.empty() ? "" : " ") + point.m_strName.GetText();
    }
    return names;
}

class ModelTest : public ::testing::Test, public TestDataTree
{
protected:
    void SetUp() override
    {
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        m_pData = new CData;
        m_pOldHook = OSSetMessageBoxHook(&CatchBox);
        s_Boxes.clear();
        m_pOldServices = SetModelServices(&m_Services);
    }
    void TearDown() override
    {
        SetModelServices(m_pOldServices);
        OSSetMessageBoxHook(m_pOldHook);
        delete m_pData;
        if (m_bStartedHere)
            NiMainShutdown();
    }

    static int CatchBox(const char* pszText, const char* pszCaption, uint32_t uStyle)
    {
        s_Boxes.push_back(std::string(pszText) + "|" + pszCaption + "|" + std::to_string(uStyle));
        return 1;
    }

    // The tree under a top node "Scene Root", saved by the scene stream.
    void SaveModel(const char* pszPath, NiNode* pkTop)
    {
        std::filesystem::create_directories(std::filesystem::path(Disk(pszPath)).parent_path());
        RefPtr<NiNode> spTop = pkTop;
        NiSceneStream stream;
        stream.InsertTopObject(spTop);
        ASSERT_TRUE(stream.SaveFile(pszPath)) << pszPath;
    }
    static NiNode* Node(const char* pszName, NiNode* pkParent = nullptr)
    {
        NiNode* pkNode = new NiNode;
        pkNode->SetName(pszName);
        if (pkParent)
            pkParent->AttachChild(pkNode);
        return pkNode;
    }
    // A unit quad from (fLow, fLow) in the z = 0 plane, with a shader name.
    static NiTriShape* Quad(const char* pszName, NiNode* pkParent, const char* pszShader = nullptr, float fLow = 0.0f)
    {
        NiTriShape* pkShape = MakeQuad(fLow);
        pkShape->SetName(pszName);
        if (pszShader) {
            NiShader* pkShader = new NiShader;
            pkShader->SetName(pszShader);
            pkShape->SetShader(pkShader);
        }
        if (pkParent)
            pkParent->AttachChild(pkShape);
        return pkShape;
    }

    CData* m_pData = nullptr;
    RecordingModelServices m_Services;
    IModelServices* m_pOldServices = nullptr;
    OSMessageBoxHook m_pOldHook = nullptr;
    bool m_bStartedHere = false;
    static inline std::vector<std::string> s_Boxes;
};
