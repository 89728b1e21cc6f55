// The game map's presentation services: its looks (the selection and its
// event ids, the flora and tree shadow variants, the health bars), installed
// for every program that links them, and the footprint and impact decals.
#include "Src/Game/GameMap/CGameMap.h"

#include <cstring>
#include <memory>
#include <string>

#include "Src/Game/GameMap/IDecalsManager.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapLooks.h"
#include "Src/Game/Presentation/BarsManager.h"
#include "Src/Game/Selection/GameSelection.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQRandom.h"
#include "library/shell/CQEventCategory.h"

namespace
{
// Both ids are handed out by address, in the table below and by the looks, so a reader sees the
// value of the moment and 0 as long as nothing has written it.
uint32_t s_uSelChange = 0;
uint32_t s_uSelSelect = 0;
const TEventEntry s_aSelectionEvents[] = {
    {"CGameMap::SEL_CHANGE", &s_uSelChange},
    {"CGameMap::SEL_SELECT", &s_uSelSelect},
};
TEventCategory s_SelectionCategory = {0, 2, s_aSelectionEvents};
const CQEventCategoryRegistrar s_SelectionRegistrar(s_SelectionCategory);

// Walks the tree depth first and calls the visitor on each geometry, handing pUser through unread.
// The null test covers a missing scene root as well as empty slots in a node's child array.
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
// Shadow variants

namespace
{
struct TShadowToggle
{
    NiTexture* m_pkShadow;
    bool m_bTrees;
};

// The shader name itself holds the state: a name with "_Shadows" loses it and any other gains it.
// Each geometry flips on its own, so a mixed scene stays mixed after a toggle.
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
    // From "Leaf_HO_Shadows_Tint" a tree gets "Leaf_HO_Tint", while flora gets "Leaf_HO" and loses
    // the tint as well.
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
    // Without a shadow texture no variant is switched on, but the branch above can still switch
    // one off.
    if (!kToggle.m_pkShadow)
        return;
    // The variants follow the order "_HO", "_Trans", "_Shadows", "_Tint".
    const size_t uTint = kToggle.m_bTrees ? strName.find("_Tint") : std::string::npos;
    // A tree's "Leaf_HO_Tint" becomes "Leaf_HO_Shadows_Tint" to keep the order; appending would
    // put the flag behind the tint. Flora names are simply extended.
    if (uTint != std::string::npos)
        strName.insert(uTint, kpszShadows);
    else
        strName += kpszShadows;
    IGameMapHost::Get().SetGeometryShader(pkGeometry, strName.c_str());
    // Shader map 1 goes with the name: it is filled here and emptied when the variant is dropped.
    if (pkTexturing)
        pkTexturing->SetShaderMap(1, new NiTexturingProperty::ShaderMap(kToggle.m_pkShadow, 1, 3, 1, 0));
}
}  // namespace

//----------------------------------------------------------------------------
// The looks

namespace
{
class CGameMapLooksDraw : public IGameMapLooks
{
public:
    void CreateSelection(CGameMap& kMap) override { kMap.SetSelection(std::make_unique<CGameSelection>(&kMap)); }
    const uint32_t* GetSelChangeEventId() override { return &s_uSelChange; }
    const uint32_t* GetSelSelectEventId() override { return &s_uSelSelect; }

    void ToggleShadowVariants(CGameMap& kMap, bool bTrees) override
    {
        // Lives on the stack, which is enough because the walk finishes before this method
        // returns. bTrees picks both the scene root and the rule for the name.
        TShadowToggle kToggle{IGameMapHost::Get().GetShadowTexture(), bTrees};
        ForEachGeometry(kMap.GetSceneRoot(bTrees ? BaseMap::ROOT_TREES : BaseMap::ROOT_FLORA), &ToggleGeometry,
                        &kToggle);
    }

    CBarsManager* CreateBarsManager(CGameMap& kMap) override { return ::CreateBarsManager(&kMap); }
    void BuildBarsGeometry(CBarsManager& kBars) override { ::BuildBarsGeometry(kBars); }
    void ReleaseBarsManager(CBarsManager* pBars) override { ::ReleaseBarsManager(pBars); }
};

CGameMapLooksDraw s_GameMapLooks;
// Installs the looks during static initialisation, after the object above has been constructed.
const bool s_bGameMapLooksInstalled = (IGameMapLooks::SetCurrent(&s_GameMapLooks), true);
}  // namespace

//----------------------------------------------------------------------------
// Footprints and impacts

void CGameMap::SpawnFootprint(CQObject* pObject, const Vec3& kPosition, float fSize)
{
    IDecalsManager* pDecals = IGameMapHost::Get().GetDecalsManager();
    // A map without a footprint decal, or a host without a decals manager, leaves no prints.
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
    // Tested before the draw, so a record that cannot give a decal does not advance the generator.
    if (kRecord.m_sidDecal.IsNull() || !pRandom || !pDecals)
        return;
    // The application's generator: decals are presentation only.
    const float x = RandomFloat(*pRandom, 0.0f, 100.0f);
    // The chance is a percentage: with 30, a draw of 12.5 spawns the decal and 45 does not. A
    // chance of 0 spawns nothing, since no draw lies below it.
    if (!(kRecord.m_fChance > x))
        return;
    // An unknown template is passed over silently. Unlike a footprint, the impact belongs to no
    // object, hence the null.
    if (const void* pTemplate = pDecals->FindTemplate(kRecord.m_sidDecal))
        pDecals->Spawn(kRecord.m_kPosition, pTemplate, kRecord.m_fSize, true, nullptr, 1.0f);
}
