/*
 * Loads a sky model from the map host, hangs it in the scene and moves it with the camera. The
 * constructor and LoadSet both go through Load, which needs a host and a set name and otherwise
 * leaves the box empty. Release undoes a load and must come before the next one. FollowCamera then
 * keeps the model in place each time it is called.
 */
#include "Src/Common/SkyBox.h"

#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/RenderClasses.h"
#include "Src/Common/TModelData.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "library/shell/scene/SceneTraversal.h"

namespace
{
int MarkSkyObject(NiAVObject* pkObject, const char*, void*)
{
    return MarkSkyGeometry(pkObject) ? 1 : 0;
}

float SkyTime(const TSkyBox& kSky)
{
    return kSky.m_pMap ? kSky.m_pMap->GetTime() : 0.0f;
}
} // namespace

bool MarkSkyGeometry(NiAVObject* pkObject)
{
    if (NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject))
        pkGeometry->SetRenderClass(RENDER_CLASS_SKY);
    return true;
}

TSkyBox::TSkyBox(BaseMap* pMap) : m_pMap(pMap)
{
    if (pMap)
        m_strName = pMap->GetSkySetName();
    Load();
}

TSkyBox::~TSkyBox()
{
    Release();
}

void TSkyBox::Release()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    if (m_spRoot)
    {
        // The root is detached while m_spRoot still refers to it, so it stays alive until the
        // parent has let go. This also takes it out of the scene before its model goes back to the
        // host.
        if (NiNode* pkParent = m_spRoot->GetParent())
            pkParent->DetachChild(m_spRoot);
        m_spRoot = nullptr;
    }
    if (m_pSkyModel && pHost)
        pHost->ReleaseModelInstance(m_pSkyModel);
    m_pSkyModel = nullptr;
    m_pShownModel = nullptr;
    for (TModelData* pModel : m_lstModels)
    {
        if (pHost)
            pHost->ReleaseModelInstance(pModel);
    }
    m_lstModels.clear();
    m_uModelCount = 0;
    m_strName = "";
}

void TSkyBox::Load()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    // A box that already has a model returns here, since loading again would overwrite the pointer
    // and the first instance would never be released.
    if (!pHost || m_strName.IsEmpty() || m_pSkyModel)
        return;
    // A set named "desert" gives "data/models/sky/desert/sky.nif".
    const std::string strPath = std::string("data/models/sky/") + m_strName.GetText() + "/sky.nif";
    m_pSkyModel = pHost->GetModelInstance(strPath.c_str());
    if (!m_pSkyModel)
        return;
    m_pShownModel = m_pSkyModel;
    m_spRoot = m_pSkyModel->GetRoot();
    // A model without a root stays in m_pSkyModel, so Release still hands it back.
    if (!m_spRoot)
        return;
    TraverseScene(m_spRoot, MarkSkyObject, nullptr, nullptr);
    if (NiNode* pkSceneRoot = pHost->GetSceneRoot())
    {
        pkSceneRoot->AttachChild(m_spRoot);
        m_spRoot->Update(SkyTime(*this), false);
    }
}

void TSkyBox::LoadSet(CQSID sidSet)
{
    // Releasing first clears m_pSkyModel, without which Load would return early. It also means
    // that a null id simply removes the current sky.
    Release();
    if (sidSet.IsNull())
        return;
    m_strName = sidSet.GetText();
    Load();
}

void TSkyBox::FollowCamera(NiCamera* pkCamera)
{
    if (!m_spRoot || !pkCamera)
        return;
    // This sets the translation relative to the parent, so it matches the camera's world position
    // only while the parent has no transform of its own.
    m_spRoot->SetTranslate(pkCamera->GetWorldTranslate());
    const float fTime = SkyTime(*this);
    // The new position has to reach the root's subtree before the parent is updated upward from
    // it.
    m_spRoot->UpdateRigidDownward(fTime, false);
    m_spRoot->UpdateDownward(fTime, false);
    if (NiNode* pkParent = m_spRoot->GetParent())
        pkParent->UpdateUpward();
}
