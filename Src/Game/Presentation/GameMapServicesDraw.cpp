// The game map's presentation services: the selection and its event ids,
// the stall panel, the animated decals, the flora and tree shadow variants,
// and the footprint and impact decals.
#include "Src/Game/GameMap/CGameMap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/GameMap/IDecalsManager.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "Src/Game/Selection/GameSelection.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQRandom.h"
#include "library/shell/CQEventCategory.h"

namespace
{
uint32_t s_uSelChange = 0;
uint32_t s_uSelSelect = 0;
const TEventEntry s_aSelectionEvents[] = {
    {"CGameMap::SEL_CHANGE", &s_uSelChange},
    {"CGameMap::SEL_SELECT", &s_uSelSelect},
};
TEventCategory s_SelectionCategory = {0, 2, s_aSelectionEvents};
const CQEventCategoryRegistrar s_SelectionRegistrar(s_SelectionCategory);

void ForEachGeometry(NiAVObject* pkObject, void (*pfnVisit)(NiGeometry*, void*), void* pUser)
{
    if (!pkObject)
        return;
    if (NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject))
    {
        pfnVisit(pkGeometry, pUser);
        return;
    }
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
    {
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
            ForEachGeometry(pkNode->GetAt(i), pfnVisit, pUser);
    }
}

const char* const kpszShadows = "_Shadows";
}

//----------------------------------------------------------------------------
// The selection

void CGameMap::CreateSelection()
{
    SetSelection(std::make_unique<CGameSelection>(this));
}

const uint32_t* CGameMap::GetSelChangeEventId()
{
    return &s_uSelChange;
}

const uint32_t* CGameMap::GetSelSelectEventId()
{
    return &s_uSelSelect;
}

//----------------------------------------------------------------------------
// The stall panel

void CGameMap::ShowStall(bool bShow)
{
    CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent();
    IGameMapUI* pUI = IGameMapHost::Get().GetUI();
    if (!pMP || !pMP->IsStarted() || !pUI)
        return;
    CGameMapUILock lock(*pUI);
    auto setSlot = [pUI](int iIndex, int iColour) {
        pUI->SetArgInt("argIdx", iIndex);
        pUI->SetArgInt("argColorIdx", iColour);
        pUI->SetArgInt("argShow", 1);
        pUI->PostEvent("MPSTALL_SET");
        pUI->SetArgNil("argShow");
        pUI->SetArgNil("argColorIdx");
        pUI->SetArgNil("argIdx");
    };
    if (!(m_uStallState & STALL_INITIALISED))
    {
        pUI->PostEvent("MPSTALL_HIDE");
        m_uStallState = STALL_INITIALISED;
        for (int iIndex = 1; iIndex <= STALL_SLOTS; iIndex++)
            setSlot(iIndex, 1);
    }
    if (!bShow)
    {
        if (m_uStallState & STALL_SHOWN)
        {
            m_uStallState &= ~STALL_SHOWN;
            pUI->PostEvent("MPSTALL_HIDE");
        }
        return;
    }
    if (!(m_uStallState & STALL_SHOWN))
    {
        m_uStallState |= STALL_SHOWN;
        pUI->PostEvent("MPSTALL_SHOW");
    }
    for (int d = 0; d < STALL_SLOTS; d++)
    {
        const bool bPresent = pMP->HasPlayer(d);
        const bool bLagging = pMP->IsLagging(d);
        const int iIndex = pMP->GetPlayerValue(d);
        const int iColour = !bPresent ? 1 : (bLagging ? 3 : 2);
        const bool bWasPresent = (m_uStallState & (1u << (8 + d))) != 0;
        const bool bWasLagging = (m_uStallState & (1u << d)) != 0;
        const int iStored = !bWasPresent ? 1 : (bWasLagging ? 3 : 2);
        if (iColour == iStored)
            continue;
        setSlot(iIndex, iColour);
        m_uStallState &= ~((1u << (8 + d)) | (1u << d));
        if (bPresent)
            m_uStallState |= 1u << (8 + d);
        if (bPresent && bLagging)
            m_uStallState |= 1u << d;
    }
}

//----------------------------------------------------------------------------
// Animated decals

void CGameMap::AddAnimatedDecal(CDecal* pDecal)
{
    if (!pDecal || std::find(m_vecAnimatedDecals.begin(), m_vecAnimatedDecals.end(), pDecal) != m_vecAnimatedDecals.end())
        return;
    pDecal->AddRef();
    m_vecAnimatedDecals.push_back(pDecal);
}

void CGameMap::UpdateAnimatedDecals(float fTime)
{
    if (IDecalsManager* pDecals = IGameMapHost::Get().GetDecalsManager())
        pDecals->SetTime(GetTime());
    for (size_t i = 0; i < m_vecAnimatedDecals.size();)
    {
        CDecal* pDecal = m_vecAnimatedDecals[i];
        if (!pDecal->IsAnimationFinished(fTime))
        {
            pDecal->UpdateAnimation(fTime);
            i++;
            continue;
        }
        // Out of the animated list, then out of the map's decals.
        m_vecAnimatedDecals.erase(m_vecAnimatedDecals.begin() + static_cast<std::ptrdiff_t>(i));
        RemoveDecal(pDecal);
        pDecal->Release();
    }
}

//----------------------------------------------------------------------------
// Shadow variants

namespace
{
struct TShadowToggle
{
    NiTexture* m_pkShadow;
    bool m_bTrees;
};

void ToggleGeometry(NiGeometry* pkGeometry, void* pUser)
{
    const TShadowToggle& kToggle = *static_cast<const TShadowToggle*>(pUser);
    NiShader* pkShader = pkGeometry->GetShader();
    const char* pszName = pkShader ? pkShader->GetName() : nullptr;
    if (!pszName || !*pszName)
        return;
    std::string strName = pszName;
    NiTexturingProperty* pkTexturing =
        static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING));
    const size_t uAt = strName.find(kpszShadows);
    if (uAt != std::string::npos)
    {
        // Flora cut the name before the variant; trees drop only its flag.
        if (kToggle.m_bTrees)
            strName.erase(uAt, std::strlen(kpszShadows));
        else
            strName.erase(uAt);
        IGameMapHost::Get().SetGeometryShader(pkGeometry, strName.c_str());
        if (pkTexturing)
            pkTexturing->SetShaderMap(1, nullptr);
        return;
    }
    if (!kToggle.m_pkShadow)
        return;
    // The variants follow the order "_HO", "_Trans", "_Shadows", "_Tint".
    const size_t uTint = kToggle.m_bTrees ? strName.find("_Tint") : std::string::npos;
    if (uTint != std::string::npos)
        strName.insert(uTint, kpszShadows);
    else
        strName += kpszShadows;
    IGameMapHost::Get().SetGeometryShader(pkGeometry, strName.c_str());
    if (pkTexturing)
        pkTexturing->SetShaderMap(1, new NiTexturingProperty::ShaderMap(kToggle.m_pkShadow, 1, 3, 1, 0));
}
}

void CGameMap::ToggleShadowVariants(NiNode* pkRoot, bool bTrees)
{
    TShadowToggle kToggle{IGameMapHost::Get().GetShadowTexture(), bTrees};
    ForEachGeometry(pkRoot, &ToggleGeometry, &kToggle);
}

void CGameMap::ToggleFloraShadowVariants()
{
    ToggleShadowVariants(GetSceneRoot(ROOT_FLORA), false);
}

void CGameMap::ToggleTreeShadowVariants()
{
    ToggleShadowVariants(GetSceneRoot(ROOT_TREES), true);
}

//----------------------------------------------------------------------------
// Footprints and impacts

void CGameMap::ReadFootprintSettings()
{
    CQSID sidId;
    if (IGameMapHost::Get().GetFootprintSettingsId(sidId))
        m_sidFootprints = sidId;
}

void CGameMap::SpawnFootprint(CQObject* pObject, const Vec3& kPosition, float fSize)
{
    IDecalsManager* pDecals = IGameMapHost::Get().GetDecalsManager();
    if (!pObject || m_sidFootprints.IsNull() || !pDecals)
        return;
    if (const void* pTemplate = pDecals->FindTemplate(m_sidFootprints))
        pDecals->Spawn(kPosition, pTemplate, fSize, true, pObject, 1.0f);
}

void CGameMap::SpawnImpactDecal(const TDecalRecord& kRecord)
{
    IGameMapHost& kHost = IGameMapHost::Get();
    CQRandom* pRandom = kHost.GetAppRandom();
    IDecalsManager* pDecals = kHost.GetDecalsManager();
    if (kRecord.m_sidDecal.IsNull() || !pRandom || !pDecals)
        return;
    // The application's generator: decals are presentation only.
    const float x = RandomFloat(*pRandom, 0.0f, 100.0f);
    if (!(kRecord.m_fChance > x))
        return;
    if (const void* pTemplate = pDecals->FindTemplate(kRecord.m_sidDecal))
        pDecals->Spawn(kRecord.m_kPosition, pTemplate, kRecord.m_fSize, true, nullptr, 1.0f);
}
