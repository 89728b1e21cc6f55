/*
 * Keeps a map object's light registration in step with a light that comes and goes under its
 * model. The object is unregistered while the light still hangs there and registered again after
 * it has left; the calls go to the installed host or else to a built-in default.
 */
#include "Src/Common/Models/FlashLights.h"

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObjectModel.h"

namespace
{
IFlashLightHost* s_pFlashLightHost = nullptr;

// The map object whose model holds the node, when its model holds lights.
CMapObject* FlashLitObject(NiAVObject& kNode)
{
    CMapObject* pObject = CMapObject::DynamicCast(FindWorldObjectForNode(&kNode, false));
    TModelData* pModel = pObject ? pObject->GetModel() : nullptr;
    return pModel && (pModel->m_uFlags & TModelData::FLAG_LIGHT) ? pObject : nullptr;
}
}  // namespace

void IFlashLightHost::LightAttached(NiAVObject& kNode)
{
    CWorldObject* pObject = FindWorldObjectForNode(&kNode, false);
    // The flag must be set before FlashLitObject is asked, since that finds only objects whose
    // model carries it.
    if (TModelData* pModel = pObject ? pObject->GetModel() : nullptr)
        pModel->m_uFlags |= TModelData::FLAG_LIGHT;
    if (CMapObject* pLit = FlashLitObject(kNode); pLit && !pLit->IsHidden())
        CMapObject::RegisterLights(*pLit);
}

void IFlashLightHost::LightDetaching(NiAVObject& kNode)
{
    if (CMapObject* pLit = FlashLitObject(kNode))
        CMapObject::UnregisterLights(*pLit);
}

void IFlashLightHost::LightDetached(NiAVObject& kNode)
{
    // The flag is still set here, so a visible object is registered again without the light that
    // left.
    if (CMapObject* pLit = FlashLitObject(kNode); pLit && !pLit->IsHidden())
        CMapObject::RegisterLights(*pLit);
}

IFlashLightHost& IFlashLightHost::Get()
{
    static IFlashLightHost s_kDefault;
    return s_pFlashLightHost ? *s_pFlashLightHost : s_kDefault;
}

void IFlashLightHost::SetCurrent(IFlashLightHost* pHost)
{
    s_pFlashLightHost = pHost;
}
