// The twelve full-screen quads that draw occluded units in their faction's
// colour, their per-frame switches, and the passability overlays of the
// visible patches.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/BaseFaction.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTriShape.h"
#include "library/scenegraph/DebugGeometry.h"

namespace
{
enum : int32_t
{
    RENDER_CLASS_OCCLUDED = 23,
    // "iFaction" of faction k's quad is k + this.
    OCCLUSION_FACTION_BASE = 16,
};
} // namespace

// Returns a reference to one static pointer shared by every map, so callers install the hook by
// assigning to the result. It stays null until then.
BaseMap::TFactionColorHook& BaseMap::FactionColorHook()
{
    static TFactionColorHook s_pfnHook = nullptr;
    return s_pfnHook;
}

// Can be called again: a slot that already has a quad is only recoloured, and an empty one gets a
// new quad. Faction k owns child k - 1, the same position as its byte in m_aucOcclusionSwitches.
void BaseMap::SetupFactionColors()
{
    if (!m_spOcclusionNode)
        m_spOcclusionNode = new NiNode;
    for (int k = 1; k <= FACTION_SLOTS; k++)
    {
        // White remains when the faction is missing or no hook is installed.
        float afColor[3] = {1.0f, 1.0f, 1.0f};
        CBaseFaction* pFaction = GetFaction(static_cast<uint8_t>(k));
        if (pFaction && FactionColorHook())
            FactionColorHook()(pFaction, afColor);
        const Color kColor(afColor[0], afColor[1], afColor[2]);
        const uint32_t uChild = static_cast<uint32_t>(k - 1);
        NiAVObject* pkExisting =
            uChild < m_spOcclusionNode->GetChildCount() ? m_spOcclusionNode->GetAt(uChild) : nullptr;
        if (pkExisting)
        {
            if (auto* pMaterial =
                    static_cast<NiMaterialProperty*>(pkExisting->GetPropertyByType(NiProperty::MATERIAL)))
            {
                pMaterial->SetAmbientColor(kColor);
                pMaterial->SetDiffuseColor(kColor);
                pMaterial->SetSpecularColor(kColor);
                pMaterial->SetEmittance(kColor);
            }
            continue;
        }
        NiTriShape* pQuad = CreateQuadXY(Point2(-1.0f, -1.0f), Point2(1.0f, 1.0f),
                                         ColorA(afColor[0], afColor[1], afColor[2], 0.5f));
        // A new quad starts hidden and shows once ResetOcclusionSwitches or ApplyOcclusionSwitches
        // clears the cull flag.
        pQuad->SetAppCulled(true);
        if (NiShaderRegistry::GetRegistry())
            NiShaderRegistry::RetrieveShader(pQuad, "_Misc_Occluded", 0xFFFFFFFFu);
        pQuad->SetRenderClass(RENDER_CLASS_OCCLUDED);
        // Faction 1 is stored as 17, faction 2 as 18.
        pQuad->AddExtraDataNamed(CQSID("iFaction", true), new NiIntegerExtraData(OCCLUSION_FACTION_BASE + k));
        m_spOcclusionNode->SetAt(uChild, pQuad);
    }
}

// Begins a round of switching: this zeroes the bytes, SetOcclusionSwitch raises those of single
// factions, and ApplyOcclusionSwitches turns them into cull flags. Until that last step the quads
// are left unculled.
void BaseMap::ResetOcclusionSwitches()
{
    for (int k = 0; k < FACTION_SLOTS; k++)
    {
        m_aucOcclusionSwitches[k] = 0;
        if (m_spOcclusionNode && static_cast<uint32_t>(k) < m_spOcclusionNode->GetChildCount())
        {
            if (NiAVObject* pkQuad = m_spOcclusionNode->GetAt(static_cast<uint32_t>(k)))
                pkQuad->SetAppCulled(false);
        }
    }
}

void BaseMap::ApplyOcclusionSwitches()
{
    if (!m_spOcclusionNode)
        return;
    for (int k = 0; k < FACTION_SLOTS; k++)
    {
        // The node can hold fewer children than there are slots, and the later slots have no quad
        // either.
        if (static_cast<uint32_t>(k) >= m_spOcclusionNode->GetChildCount())
            break;
        if (NiAVObject* pkQuad = m_spOcclusionNode->GetAt(static_cast<uint32_t>(k)))
            pkQuad->SetAppCulled(m_aucOcclusionSwitches[k] == 0);
    }
}

void BaseMap::SetOcclusionSwitch(int iFaction)
{
    // Faction numbers start at 1. Zero and numbers past the last slot are ignored, which keeps the
    // write inside the array.
    if (iFaction >= 1 && iFaction <= FACTION_SLOTS)
        m_aucOcclusionSwitches[iFaction - 1] = 1;
}

void BaseMap::UpdatePassabilityOverlays()
{
    if (!m_pVisiblePatches)
        return;
    // Read once, so the visible patches all get the same time.
    const float fTime = GetTime();
    for (int iIndex : *m_pVisiblePatches)
    {
        if (CTerrainPatch* pPatch = GetPatch(iIndex))
            pPatch->UpdatePassabilityOverlay(fTime);
    }
}
