/*
 * Puts lightning beams on a world object's model and takes them off again. Attaching the
 * controller builds them once; RefreshObjectLightnings removes and rebuilds them, and a static
 * object at the end of the file installs that refresh in the map object services during static
 * initialisation. The controller keeps no record of its beams: building and removing both start
 * from the owner's current model root.
 */
#include "Src/Game/Presentation/LightningsController.h"

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Game/Presentation/TimeControllers.h"
#include "engine/scene/NiNode.h"

bool CLightningsController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    const bool bAttached = CController::Attach(pOwner, pParams);
    // A failed build does not fail the attach: the caller gets only the base's answer.
    BuildBeams(*this);
    return bAttached;
}

bool CLightningsController::BuildBeams(CLightningsController& kController)
{
    CWorldObject* pOwner = kController.GetOwner();
    TModelData* pModel = pOwner ? pOwner->GetModel() : nullptr;
    NiNode* pkRoot = pModel ? pModel->GetRoot() : nullptr;
    if (!pkRoot)
        return false;
    float fTime = 0.0f;
    if (CMapObject* pMapObject = CMapObject::DynamicCast(pOwner))
        pMapObject->GetModelTime(fTime);
    // Brings the nodes' world transforms up to date before beams are built between them; the time
    // stays 0 for an owner that is not a map object.
    pkRoot->Update(fTime, false);
    static const CQSID s_sidLight("Light", true);
    const TNodeVector* pLight = pModel->FindNodeGroup(s_sidLight, true);
    return pLight && BuildLightningBeams(pkRoot, *pLight, kController.m_fBeamWidth);
}

void CLightningsController::RemoveBeams(CLightningsController& kController)
{
    CWorldObject* pOwner = kController.GetOwner();
    if (TModelData* pModel = pOwner ? pOwner->GetModel() : nullptr)
        RemoveLightningBeams(pModel->GetRoot());
}

void RefreshObjectLightnings(CWorldObject& kObject)
{
    auto* pController =
        static_cast<CLightningsController*>(kObject.FindController(&CLightningsController::s_ClassRecord));
    if (!pController)
        return;
    // The old beams go first, or the new ones would be added beside them.
    CLightningsController::RemoveBeams(*pController);
    CLightningsController::BuildBeams(*pController);
}

namespace
{
void LightningsRefresher(CMapObject& kObject)
{
    RefreshObjectLightnings(kObject);
}

struct LightningsRefresherInstaller
{
    LightningsRefresherInstaller() { IMapObjectServices::SetLightningsRefresher(&LightningsRefresher); }
} s_LightningsRefresherInstaller;
}  // namespace

QCLASS_REGISTER(CLightningsController, CWorldObject::CController)
