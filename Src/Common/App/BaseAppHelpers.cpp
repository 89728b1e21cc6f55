/*
 * Reads a float variable, caps a colour and finds a device texture, with missing input answered by
 * false or null where a function can report it.
 */
#include "Src/Common/App/BaseAppHelpers.h"

#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"
#include "platform/gpu/GpuResource.h"

bool GetVarFloat(CQVarObject* pVars, float& rfOut, const CQSID& sidName)
{
    FLOAT value;
    if (!pVars || !pVars->GetVar(sidName, value))
        return false;
    rfOut = value.m_fValue;
    return true;
}

// There is no lower limit: (2, 0.5, -1) gives (1, 0.5, -1). Since each component is read before it
// is written, kIn and kOut may be the same colour.
void ClampColor(const Color& kIn, Color& kOut)
{
    kOut.r = kIn.r > 1.0f ? 1.0f : kIn.r;
    kOut.g = kIn.g > 1.0f ? 1.0f : kIn.g;
    kOut.b = kIn.b > 1.0f ? 1.0f : kIn.b;
}

GpuTexture* D3DTextureOf(NiTexture* pkTexture)
{
    auto* pkData = pkTexture ? static_cast<NiDX9TextureData*>(pkTexture->GetRendererData()) : nullptr;
    return pkData ? static_cast<GpuTexture*>(pkData->GetD3DTexture()) : nullptr;
}
