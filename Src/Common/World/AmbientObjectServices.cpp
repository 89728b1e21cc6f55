/*
 * Keeps the installed services in one pointer that Get looks up on each call, so a SetCurrent
 * counts from the next Get and a null one brings the defaults back.
 */
#include "Src/Common/World/AmbientObjectServices.h"

#include "Src/Common/Terrain/CDecal.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiShader.h"

namespace
{
IAmbientObjectServices* s_pCurrent = nullptr;
}  // namespace

CQString IAmbientObjectServices::GetDecalShaderName(CDecal& kDecal)
{
    NiGeometry* pGeometry = kDecal.GetGeometry();
    NiShader* pShader = pGeometry ? pGeometry->GetShader() : nullptr;
    if (pShader && pShader->GetName())
        return CQString(pShader->GetName());
    return kDecal.m_strDefinitionShader;
}

IAmbientObjectServices& IAmbientObjectServices::Get()
{
    static IAmbientObjectServices s_Defaults;
    return s_pCurrent ? *s_pCurrent : s_Defaults;
}

void IAmbientObjectServices::SetCurrent(IAmbientObjectServices* pServices)
{
    // Not owned: the installed object must outlive its time here.
    s_pCurrent = pServices;
}
