/*
 * Shows construction and safe-area effects by hanging time controllers on scene nodes. The
 * construction looks keep no pointers: each call finds its controller again by type in the chain
 * of the object's model root, so an object has at most one of each kind made here. The safe-area
 * displays instead hand the controller out as an untyped pointer, which the caller passes back to
 * switch, reset and finally detach it. Both are installed as defaults during static
 * initialisation.
 */
#include "Src/Game/Presentation/SceneConstructionLooks.h"

#include <cfloat>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Presentation/TimeControllers.h"
#include "engine/scene/NiNode.h"

namespace
{
NiNode* SceneLookRoot(CWorldObject& kObject)
{
    TModelData* pModel = kObject.GetModel();
    return pModel ? pModel->GetRoot() : nullptr;
}

// The first controller of the type in the chain wins; a null root counts as an empty chain.
template <class T>
T* FindSceneLookController(NiNode* pkRoot)
{
    for (NiTimeController* p = pkRoot ? pkRoot->GetControllers() : nullptr; p; p = p->GetNext())
        if (T* pkFound = DynamicCast<T>(p))
            return pkFound;
    return nullptr;
}

// Defined ahead of the installer, so both exist when it passes on their addresses.
CSceneConstructionLooks g_SceneConstructionLooks;
CSceneSafeAreaDisplays g_SceneSafeAreaDisplays;

struct SceneLooksInstaller
{
    SceneLooksInstaller()
    {
        IConstructionLooks::SetDefault(&g_SceneConstructionLooks);
        ISafeAreaDisplays::SetDefault(&g_SceneSafeAreaDisplays);
    }
} s_SceneLooksInstaller;
}  // namespace

CProjectController* CSceneConstructionLooks::FindProjection(CWorldObject& kObject)
{
    return FindSceneLookController<CProjectController>(SceneLookRoot(kObject));
}

CBuildingController* CSceneConstructionLooks::FindBuildingLook(CWorldObject& kObject)
{
    return FindSceneLookController<CBuildingController>(SceneLookRoot(kObject));
}

void CSceneConstructionLooks::AttachProjection(CWorldObject& kObject, bool bRealSite)
{
    NiNode* pkRoot = SceneLookRoot(kObject);
    // An existing preview stays as it is, including the progress flag it was given first.
    if (!pkRoot || FindProjection(kObject))
        return;
    // The local reference holds the controller until the root's chain has it; from then on the
    // chain keeps it alive.
    RefPtr<CProjectController> spProjection = new CProjectController;
    spProjection->SetProgressFlag(bRealSite);
    spProjection->SetTarget(pkRoot);
    // -FLT_MAX is no real time: it makes the controller begin at the time of its next update.
    spProjection->Start(-FLT_MAX);
}

void CSceneConstructionLooks::SetProjectionState(CWorldObject& kObject, int iState)
{
    if (CProjectController* pkProjection = FindProjection(kObject))
        pkProjection->SetColorMode(iState);
}

bool CSceneConstructionLooks::CreateBuildingLook(CWorldObject& kObject, bool /*bConstructionTextures*/)
{
    NiNode* pkRoot = SceneLookRoot(kObject);
    if (!pkRoot)
        return false;
    // An existing look keeps its progress and still counts as success; only an object without a
    // model root gives false.
    if (FindBuildingLook(kObject))
        return true;
    RefPtr<CBuildingController> spLook = new CBuildingController;
    spLook->SetTarget(pkRoot);
    spLook->Start(-FLT_MAX);
    return true;
}

void CSceneConstructionLooks::SetBuildingProgress(CWorldObject& kObject, TFixp xFraction)
{
    if (CBuildingController* pkLook = FindBuildingLook(kObject))
        pkLook->SetProgress(SceneFloat(xFraction));
}

void CSceneConstructionLooks::SetBuildingPulse(CWorldObject& kObject, TFixp xPulse)
{
    if (CBuildingController* pkLook = FindBuildingLook(kObject))
        pkLook->SetCaustWeight(SceneFloat(xPulse));
}

// Attaches without starting; SetActive does that. The returned pointer is not counted, so it stays
// valid only while the root's chain holds the controller.
void* CSceneSafeAreaDisplays::AttachController(NiNode& kRoot)
{
    RefPtr<CSafeAreaController> spDisplay = new CSafeAreaController;
    spDisplay->SetTarget(&kRoot);
    return spDisplay.Get();
}

void CSceneSafeAreaDisplays::ResetBounds(void* pController)
{
    // The cast back is valid only for pointers that came from AttachController, which returns
    // exactly this type.
    if (pController)
        static_cast<CSafeAreaController*>(pController)->ResetBounds();
}

void CSceneSafeAreaDisplays::SetActive(void* pController, bool bOn)
{
    auto* pkDisplay = static_cast<CSafeAreaController*>(pController);
    if (!pkDisplay)
        return;
    if (bOn)
        pkDisplay->Start(-FLT_MAX);
    else
        pkDisplay->Stop();
}

// The pointer must not be used after this call, since the controller may be gone. Null is
// accepted.
void CSceneSafeAreaDisplays::DetachController(void* pController)
{
    // The target's chain may hold the last reference.
    RefPtr<CSafeAreaController> spDisplay = static_cast<CSafeAreaController*>(pController);
    if (spDisplay)
        spDisplay->SetTarget(nullptr);
}
