/*
 * Caches a converted device material on each property and reports when the current material
 * differs from the last one tracked. TrackMaterial finds the block through GetBlock, refills it
 * through ConvertMaterial when needed and then compares it with the current pointer, the only
 * state the tracker itself holds.
 */
#include "engine/renderer/NiDX9MaterialTracker.h"

#include "engine/scene/NiMaterialProperty.h"

namespace
{
GpuColorValue WithAlpha(const Color& kColor, float fAlpha) { return {kColor.r, kColor.g, kColor.b, fAlpha}; }
}

NiDX9MaterialTracker::MaterialBlock* NiDX9MaterialTracker::GetBlock(const NiMaterialProperty& kMaterial)
{
    return static_cast<MaterialBlock*>(kMaterial.m_pvRendererData);
}

void NiDX9MaterialTracker::ConvertMaterial(const NiMaterialProperty& kMaterial, GpuMaterial& kOut)
{
    const float fAlpha = kMaterial.GetAlpha();
    kOut.Diffuse = WithAlpha(kMaterial.GetDiffuseColor(), fAlpha);
    kOut.Ambient = WithAlpha(kMaterial.GetAmbientColor(), fAlpha);
    kOut.Specular = WithAlpha(kMaterial.GetSpecularColor(), fAlpha);
    kOut.Emissive = WithAlpha(kMaterial.GetEmittance(), fAlpha);
    kOut.Power = kMaterial.GetShineness();
}

bool NiDX9MaterialTracker::TrackMaterial(NiMaterialProperty& kMaterial)
{
    bool bChanged = false;
    MaterialBlock* pBlock = GetBlock(kMaterial);
    // A missing block forces the conversion by itself, because a new block's revision of 0 could
    // equal the property's.
    if (!pBlock || pBlock->m_uiRevision != kMaterial.GetRevisionID())
    {
        if (!pBlock)
        {
            pBlock = new MaterialBlock;
            kMaterial.m_pvRendererData = pBlock;
        }
        ConvertMaterial(kMaterial, pBlock->m_kMaterial);
        pBlock->m_uiRevision = kMaterial.GetRevisionID();
        bChanged = true;
    }
    // Switching back to an unchanged property returns true without converting again.
    if (m_pCurrent != pBlock)
    {
        m_pCurrent = pBlock;
        bChanged = true;
    }
    return bChanged;
}

void NiDX9MaterialTracker::ReleaseBlock(NiMaterialProperty* pMaterial)
{
    if (!pMaterial)
        return;
    // Must come before the free, or GetCurrentBlock would hand out deleted memory.
    if (m_pCurrent && m_pCurrent == GetBlock(*pMaterial))
        m_pCurrent = nullptr;
    FreeBlock(*pMaterial);
}

void NiDX9MaterialTracker::FreeBlock(NiMaterialProperty& kMaterial)
{
    delete GetBlock(kMaterial);
    kMaterial.m_pvRendererData = nullptr;
}
