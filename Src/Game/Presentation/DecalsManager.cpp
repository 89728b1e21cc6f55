/*
 * Turns database entries of class "decal_settings" into settings and keeps one entry for each
 * decal spawned from them. SpawnDecal filters a request, makes room through EnforceLimits and
 * gives the map a new CDecal; Update then ages the entries, animates them and removes the expired
 * ones. The sign of an entry's start time tells normal life from a fast fade, and a setting's
 * m_iLive counts its entries still in normal life, so each change of that sign must go with a
 * change of the count. The map holds the decals; the manager owns entries, settings and groups.
 */
#include "Src/Game/Presentation/DecalsManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/Actors/DestructionControllers.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/scenegraph/ScenePath.h"

namespace
{
CDecalsManager* s_pDecalsManager = nullptr;

// The largest finite float. Adding a map time to it and taking a fade time off leaves it
// practically unchanged, so neither the fade nor the end is reached.
constexpr float DECALS_NEVER_ENDS = 3.4028235e38f;
constexpr float DECALS_TWO_PI = 6.2831855f;
constexpr float DECALS_DEG_TO_RAD = 3.14159265358979f / 180.0f;

CQSID DecalsKey(const char* pszName)
{
    return CQSID(pszName, true);
}

float DecalsFloat(CQVarObject& kStore, const char* pszName, float fDefault)
{
    FLOAT kValue;
    return kStore.GetVar(DecalsKey(pszName), kValue) ? kValue.m_fValue : fDefault;
}

BaseMap* DecalsMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

float DecalsNow(BaseMap* pMap)
{
    return pMap ? pMap->GetTime() : 0.0f;
}

// The application's generator; a map's own presentation generator stands in
// where the application has none.
CQRandom* DecalsRandom(BaseMap* pMap)
{
    if (CQRandom* pRandom = IGameMapHost::Get().GetAppRandom())
        return pRandom;
    return pMap ? pMap->GetRuntimeRandom() : nullptr;
}

// A start time of -0 is a fast fade begun at time 0.
bool DecalsFadingFast(float fStart)
{
    // signbit is used because -0.0f < 0.0f is false: a fade begun at time 0 would otherwise pass
    // for normal life.
    return std::signbit(fStart);
}

float DecalsPositionFloat(TFixp x)
{
    // The bits of a TFixp are read as a float as they stand; there is no scaling from an integer
    // format.
    return std::bit_cast<float>(x.m_uBits);
}

// A size in world units turned into a factor of the definition's size; a
// negative value is a factor already.
float DecalsFactor(float fSize, const TDecalDef* pDef)
{
    // With a definition of size 200, a size of 100 gives 0.5, and -0.5 gives 0.5 as well. Without
    // a definition, or with one of size 0, a positive size is returned unchanged.
    if (fSize < 0.0f)
        return -fSize;
    return pDef && pDef->m_iSize > 0 ? fSize / static_cast<float>(pDef->m_iSize) : fSize;
}

// A factor turned into world units; world units stay.
float DecalsWorldSize(float fSize, const TDecalDef* pDef)
{
    // The reverse of DecalsFactor: -0.5 with a definition of size 200 gives 100 units. A factor
    // without a definition gives 0.
    if (fSize < 0.0f)
        return -fSize * (pDef ? static_cast<float>(pDef->m_iSize) : 0.0f);
    return fSize;
}

float DecalsDefinitionAlpha(TDecalDef* pDef)
{
    // The alpha is that of the first leaf's material in the definition's scene. Where the
    // definition, scene, leaf or material is lacking, 1 stands in, so a fade then starts from
    // fully opaque.
    if (!pDef)
        return 1.0f;
    RefPtr<NiNode> spScene;
    NiNode* pScene = pDef->GetScene(spScene);
    NiAVObject* pLeaf = pScene ? FindFirstLeaf(pScene) : nullptr;
    NiMaterialProperty* pMaterial = pLeaf ? GetMaterialProperty(pLeaf) : nullptr;
    return pMaterial ? pMaterial->GetAlpha() : 1.0f;
}

void DecalsRefit(CDecal& kDecal)
{
    // While the decal still fits the grid it was built for, new texture coordinates are enough.
    // Otherwise the geometry is detached and built again, which costs more, and growing decals
    // come here on each update.
    if (kDecal.FitsBuiltGrid()) {
        kDecal.UpdateTexCoords();
    } else {
        kDecal.Detach(false);
        kDecal.BuildGeometry(false);
    }
}

void ResetDecalsManagerAtMapEnd()
{
    // Entries hold raw pointers to the map's decals, so they must be forgotten when the map goes.
    if (CDecalsManager* pManager = CDecalsManager::Get())
        pManager->Reset();
}

// Entries of class "decal_settings" at the top of the database become the
// manager's settings.
class CDecalSettingsVisitor : public CQVarTreeVisitor
{
public:
    bool Visit(TVarTreeItem* pItem, void* pArgument) override
    {
        static const CQSID s_sidClass("decal_settings", true);
        CData* pData = static_cast<CData*>(pArgument);
        CDecalsManager* pManager = CDecalsManager::Get();
        // Only top-level entries of the right class that have a subtree are taken. Everything else
        // is passed over with true, the same result as for a parsed entry.
        if (!pManager || !pData || !pItem || pItem->m_pOwnerTree != pData->GetRoot() ||
            pItem->m_sidType != s_sidClass || !pItem->m_pSubtree)
            return true;
        CQVariant* pValue = pItem->m_pValue;
        pManager->AddDatabaseEntry(pItem->m_sidName, *pItem->m_pSubtree, pValue);
        // AddDatabaseEntry makes a value only where the entry had none, so SetValue is called just
        // for a new one.
        if (pValue != pItem->m_pValue)
            pItem->SetValue(pValue);
        return true;
    }
};

CDecalSettingsVisitor s_DecalSettingsVisitor;

struct CDecalSettingsVisitorRegistration
{
    CDecalSettingsVisitorRegistration()
    {
        // This runs during static initialisation. The visitor is defined above in the same file,
        // so it is already constructed when its address is registered.
        RegisterDataVisitor(2, &s_DecalSettingsVisitor);
        CGameMap::AddCleanupHook(&ResetDecalsManagerAtMapEnd);
    }
} s_DecalSettingsVisitorRegistration;
}  // namespace

CDecalsManager::CDecalsManager()
{
    // The first manager stays the one Get returns; later ones work but do not replace it.
    if (!s_pDecalsManager)
        s_pDecalsManager = this;
}

CDecalsManager::~CDecalsManager()
{
    // Reset has to come first: it writes m_iLive of each setting, and the settings are deleted
    // right after.
    Reset();
    for (TSetting* pSetting : m_Settings)
        delete pSetting;
    for (TGroup* pGroup : m_Groups)
        delete pGroup;
    if (s_pDecalsManager == this)
        s_pDecalsManager = nullptr;
}

CDecalsManager* CDecalsManager::Get()
{
    return s_pDecalsManager;
}

void CDecalsManager::Reset()
{
    // Only the bookkeeping goes; the decals are not touched. Settings and groups stay for the next
    // map. m_iNextKey runs on, so a key kept from before does not at once match a new decal.
    for (TEntry* pEntry : m_Entries)
        delete pEntry;
    m_Entries.clear();
    m_Keys.clear();
    for (TSetting* pSetting : m_Settings)
        pSetting->m_iLive = 0;
}

CDecalsManager::TSetting* CDecalsManager::ParseSetting(CQVarObject& kStore, CQSID sidName)
{
    CQSID sidId;
    // An explicit "settings_id" wins over the entry's name. This id is what FindSetting and the
    // groups look for.
    if (!kStore.GetSID(DecalsKey("settings_id"), sidId, true) || sidId.IsNull())
        sidId = sidName;
    if (sidId.IsNull())
        return nullptr;
    TSetting* pSetting = new TSetting;
    pSetting->m_sidId = sidId;
    pSetting->m_fLifeTime = DecalsFloat(kStore, "life_time", 20.0f);
    // A life time of zero or less means that the decal never expires by itself; a limit or
    // RemoveDecal can still end it.
    if (pSetting->m_fLifeTime <= 0.0f)
        pSetting->m_fLifeTime = DECALS_NEVER_ENDS;
    pSetting->m_fFadeTime = DecalsFloat(kStore, "fade_time", 5.0f);
    pSetting->m_fFastFade = DecalsFloat(kStore, "fast_fade", 1.0f);
    pSetting->m_fStartSize = DecalsFloat(kStore, "start_size", -1.0f);
    pSetting->m_fGrownSize = DecalsFloat(kStore, "grown_size", -1.0f);
    pSetting->m_fGrowTime = DecalsFloat(kStore, "grow_time", 0.0f);
    // Given in percent: 20 becomes 0.2, which SpawnDecal turns into a factor between 0.8 and 1.2.
    pSetting->m_fSizeVariation = DecalsFloat(kStore, "size_variation", 0.0f) / 100.0f;
    // Both angles are given in degrees and kept in radians, so 90 becomes about 1.57. A negative
    // delta keeps its sign, which SpawnDecal takes as a request for a random rotation.
    pSetting->m_fAngleDelta = DecalsFloat(kStore, "angle_delta", 0.0f) * DECALS_DEG_TO_RAD;
    pSetting->m_fAngleSpeed = DecalsFloat(kStore, "angle_speed", 0.0f) * DECALS_DEG_TO_RAD;
    pSetting->m_iMaxDecals = kStore.GetIntDefault(DecalsKey("max_decals"), 0);
    pSetting->m_iSkipInWater = kStore.GetIntDefault(DecalsKey("skip_in_water"), 0);
    if (CQVarObjectPtr spModels = kStore.GetChild(DecalsKey("models"), false)) {
        CQRandom* pRandom = DecalsRandom(DecalsMap());
        CQVarIterator* pChain = nullptr;
        spModels->CreateIterator(pChain);
        while (pChain) {
            const CQSID sidModel = pChain->GetName();
            const uint32_t uRandom = pRandom ? pRandom->Next() : 0u;
            // The definition is picked once, here, and stays fixed for the setting; SpawnDecal
            // later chooses among these picks. Names without a definition are skipped, so the list
            // can end up empty, and such a setting spawns only when the caller passes a
            // definition.
            if (TDecalDef* pDef = g_Data && !sidModel.IsNull() ? g_Data->PickDecalDef(sidModel, uRandom) : nullptr)
                pSetting->m_Models.push_back(pDef);
            CQVarIterator::NextVisible(pChain);
        }
    }
    return pSetting;
}

CDecalsManager::TGroup* CDecalsManager::ParseGroup(CQVarObject& kStore)
{
    TGroup* pGroup = new TGroup;
    pGroup->m_iMaxDecals = kStore.GetIntDefault(DecalsKey("max_decals"), 0);
    if (CQVarObjectPtr spSettings = kStore.GetChild(DecalsKey("settings"), false)) {
        CQVarIterator* pChain = nullptr;
        spSettings->CreateIterator(pChain);
        while (pChain) {
            // The link is made both ways: the group sums its settings' live counts, and
            // EnforceLimits gets from a setting to its groups. Settings must be added before the
            // group is parsed, because unknown names are skipped. The setting keeps a raw pointer,
            // so the group must live as long as the setting is in use.
            if (TSetting* pSetting = FindSetting(pChain->GetName())) {
                pGroup->m_Settings.push_back(pSetting);
                pSetting->m_Groups.push_back(pGroup);
            }
            CQVarIterator::NextVisible(pChain);
        }
    }
    return pGroup;
}

bool CDecalsManager::AddSetting(TSetting* pSetting)
{
    if (!pSetting)
        return false;
    pSetting->m_iLive = 0;
    m_Settings.push_back(pSetting);
    return true;
}

bool CDecalsManager::AddGroup(TGroup* pGroup)
{
    if (!pGroup)
        return false;
    m_Groups.push_back(pGroup);
    return true;
}

CDecalsManager::TSetting* CDecalsManager::FindSetting(CQSID sidId)
{
    for (TSetting* pSetting : m_Settings)
        if (pSetting->m_sidId == sidId)
            return pSetting;
    return nullptr;
}

int32_t CDecalsManager::GroupLiveCount(const TGroup& kGroup) const
{
    // The sum is made in 64 bits and clamped, so it cannot overflow on the way.
    int64_t iSum = 0;
    for (const TSetting* pSetting : kGroup.m_Settings)
        iSum += pSetting->m_iLive;
    return static_cast<int32_t>(std::clamp<int64_t>(iSum, INT32_MIN, INT32_MAX));
}

CDecalsManager::TEntry* CDecalsManager::SpawnDecal(const Vec3& kPosition, TSetting* pSetting, float fAngle,
                                                   bool bCheckVisible, TDecalDef* pDef, float fScale)
{
    BaseMap* pMap = DecalsMap();
    if (!pSetting || !pMap || (pSetting->m_Models.empty() && !pDef))
        return nullptr;
    const float afPos[3] = {DecalsPositionFloat(kPosition.x), DecalsPositionFloat(kPosition.y),
                            DecalsPositionFloat(kPosition.z)};
    if (pSetting->m_iSkipInWater) {
        // Rounds to the nearest vertex of a grid with 200 units between vertices: x = 290 gives
        // trunc(1.95) = 1, x = 310 gives trunc(2.05) = 2. The range test below must come before
        // the casts, since casting a float outside the range of int is undefined.
        const float fI = std::trunc(afPos[0] / 200.0f + 0.5f);
        const float fJ = std::trunc(afPos[1] / 200.0f + 0.5f);
        // A vertex beyond any map (or no number) holds no water.
        const bool bOnGrid = std::fabs(fI) < 1.0e9f && std::fabs(fJ) < 1.0e9f;
        if (bOnGrid && pMap->IsWaterVertex(static_cast<int>(fI), static_cast<int>(fJ)))
            return nullptr;
    }
    CQRandom* pRandom = DecalsRandom(pMap);
    TDecalDef* pChosen = pSetting->m_Models.empty() ? nullptr : pSetting->m_Models[0];
    if (pSetting->m_Models.size() > 1 && pRandom)
        pChosen = pSetting->m_Models[pRandom->Next() % pSetting->m_Models.size()];
    // A definition from the caller overrides the setting's models, and the size tests below then
    // use it.
    if (pDef)
        pChosen = pDef;
    float fVariation = 1.0f;
    if (pSetting->m_fSizeVariation != 0.0f && pRandom)
        fVariation = RandomFloat(*pRandom, 1.0f - pSetting->m_fSizeVariation, 1.0f + pSetting->m_fSizeVariation);
    if (bCheckVisible) {
        // The test uses the larger of start and grown size, so a decal that starts tiny off screen
        // but grows into view is kept. fScale is not part of this radius.
        const float g = DecalsWorldSize(pSetting->m_fGrownSize, pChosen);
        const float s = DecalsWorldSize(pSetting->m_fStartSize, pChosen);
        if (!IGameMapHost::Get().IsSphereVisible(afPos, std::max(g, s) * fVariation))
            return nullptr;
    }
    // Comes after the refusals above, so a spawn turned down for water or visibility does not push
    // an older decal into its fade.
    EnforceLimits(*pSetting);
    float fRotation = fAngle + pSetting->m_fAngleDelta;
    // A negative angle or a negative delta gives a random rotation; otherwise the two are added.
    // Without a generator the random case falls back to 0.
    if (fAngle < 0.0f || pSetting->m_fAngleDelta < 0.0f)
        fRotation = pRandom ? RandomFloat(*pRandom, 0.0f, DECALS_TWO_PI) : 0.0f;
    TEntry* pEntry = new TEntry;
    pEntry->m_pSetting = pSetting;
    pEntry->m_fScale = fVariation * fScale;
    pEntry->m_pDecal = AddMapDecal(*pMap, new CDecal, pChosen, afPos, fRotation,
                                   pEntry->m_fScale * pSetting->m_fStartSize);
    // The entry is not yet in the list, the key map or the live count, so deleting it is all the
    // undoing needed here.
    if (!pEntry->m_pDecal) {
        delete pEntry;
        return nullptr;
    }
    pEntry->m_fStart = DecalsNow(pMap);
    pEntry->m_iKey = m_iNextKey;
    // Keys run from 1 to INT32_MAX and then begin again at 1, so 0 and negative numbers are never
    // handed out.
    m_iNextKey = m_iNextKey == INT32_MAX ? 1 : m_iNextKey + 1;
    pSetting->m_iLive++;
    m_Keys[pEntry->m_iKey] = pEntry;
    m_Entries.push_back(pEntry);
    return pEntry;
}

void CDecalsManager::EnforceLimits(TSetting& kSetting)
{
    if (kSetting.m_iMaxDecals > 0 && static_cast<size_t>(kSetting.m_iMaxDecals) <= m_Entries.size()) {
        // Entries are appended when spawned, so the first match is the setting's oldest decal in
        // normal life. After this one fade the groups are not looked at.
        for (TEntry* pEntry : m_Entries) {
            if (pEntry->m_pSetting == &kSetting && !DecalsFadingFast(pEntry->m_fStart)) {
                StartFade(*pEntry);
                return;
            }
        }
    }
    for (TGroup* pGroup : kSetting.m_Groups)
        if (pGroup->m_iMaxDecals != 0 && GroupLiveCount(*pGroup) > pGroup->m_iMaxDecals)
            EnforceGroupLimit(*pGroup);
}

void CDecalsManager::EnforceGroupLimit(TGroup& kGroup)
{
    TSetting* pFullest = nullptr;
    float fBest = 0.0f;
    for (TSetting* pSetting : kGroup.m_Settings) {
        // A setting without a limit of its own is measured against the group's. EnforceLimits
        // calls this only for a group limit other than 0, so the divisor is not 0.
        const int32_t iMax = pSetting->m_iMaxDecals < 1 ? kGroup.m_iMaxDecals : pSetting->m_iMaxDecals;
        // The fullest setting by share loses a decal, not the one with the most: 3 live of 3 (1.0)
        // goes before 8 of 10 (0.8). On a tie the earlier setting in the group is taken.
        const float fRatio = static_cast<float>(pSetting->m_iLive) / static_cast<float>(iMax);
        if (!pFullest || fRatio > fBest) {
            pFullest = pSetting;
            fBest = fRatio;
        }
    }
    if (!pFullest)
        return;
    for (TEntry* pEntry : m_Entries) {
        if (pEntry->m_pSetting == pFullest && !DecalsFadingFast(pEntry->m_fStart)) {
            StartFade(*pEntry);
            return;
        }
    }
}

void CDecalsManager::StartFade(TEntry& kEntry)
{
    const TSetting& kSetting = *kEntry.m_pSetting;
    if (kSetting.m_fFastFade < 0.0f)
        return;
    const float fNow = DecalsNow(DecalsMap());
    const float t = kEntry.m_fStart;
    const float f3 = t + kSetting.m_fLifeTime - kSetting.m_fFadeTime;
    // An entry already in its fast fade must not be counted down a second time or have its fade
    // restarted.
    if (DecalsFadingFast(t))
        return;
    kEntry.m_pSetting->m_iLive--;
    // Before the normal fade the fast one starts now. During it, the start is set back so that the
    // alpha does not jump. With start 0, life 20, fade 5 and fast fade 1, the normal fade begins
    // at 15; at 17.5 it is half done, so the stored start is -17, and (17.5 - 17) / 1 is again one
    // half.
    if (fNow < f3)
        kEntry.m_fStart = -fNow;
    else
        kEntry.m_fStart = -(fNow - kSetting.m_fFastFade * (fNow - f3) / kSetting.m_fFadeTime);
}

void CDecalsManager::Update(float fNow)
{
    // The first update sets the last time to now, so AnimateEntry sees no elapsed time and does
    // not turn the decals by a bogus step.
    if (m_fLastUpdate < 0.0f)
        m_fLastUpdate = fNow;
    BaseMap* pMap = DecalsMap();
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        TEntry* pEntry = *it;
        // The iterator moves on before the entry can be dropped; erasing from a std::list leaves
        // iterators to other elements valid.
        ++it;
        const TSetting& kSetting = *pEntry->m_pSetting;
        float t = pEntry->m_fStart;
        float fGrowEnd = 0.0f, fEnd = 0.0f, fFadeStart = 0.0f;
        const bool bSteady = !DecalsFadingFast(t);
        if (bSteady) {
            fGrowEnd = t + kSetting.m_fGrowTime;
            fEnd = t + kSetting.m_fLifeTime;
            fFadeStart = fEnd - kSetting.m_fFadeTime;
        } else {
            // For a fast fade the times are rebuilt from the stored sign: -17 with a fast fade of
            // 1 fades from 17 to 18. Growth end equals start, so AnimateEntry no longer grows the
            // decal.
            fFadeStart = -t;
            fEnd = fFadeStart + kSetting.m_fFastFade;
            t = fFadeStart;
            fGrowEnd = fFadeStart;
        }
        if (fNow > fEnd) {
            // A fast-fading entry already left the live count in StartFade.
            if (bSteady)
                pEntry->m_pSetting->m_iLive--;
            if (pMap && pEntry->m_pDecal)
                pMap->RemoveDecal(pEntry->m_pDecal);
            DropEntry(pEntry);
            continue;
        }
        AnimateEntry(*pEntry, fNow, t, fGrowEnd, fFadeStart, fEnd);
    }
    m_fLastUpdate = fNow;
}

void CDecalsManager::AnimateEntry(TEntry& kEntry, float fNow, float fStart, float fGrowEnd, float fFadeStart,
                                  float fEnd)
{
    CDecal* pDecal = kEntry.m_pDecal;
    if (!pDecal)
        return;
    const TSetting& kSetting = *kEntry.m_pSetting;
    if (fStart < fGrowEnd && fNow < fGrowEnd) {
        const float s0 = DecalsFactor(kSetting.m_fStartSize, pDecal->m_pDef);
        const float s1 = DecalsFactor(kSetting.m_fGrownSize, pDecal->m_pDef);
        // Grows linearly between the two factors: from 0.5 to 1, after 2 of 4 seconds, gives 0.75,
        // times the entry's own scale. Both sizes are made factors first, because one may be given
        // in world units and the other as a factor.
        pDecal->m_fScale = (s0 + (s1 - s0) * (fNow - fStart) / (fGrowEnd - fStart)) * kEntry.m_fScale;
        DecalsRefit(*pDecal);
    }
    if (kSetting.m_fAngleSpeed != 0.0f) {
        pDecal->m_fAngle += (fNow - m_fLastUpdate) * kSetting.m_fAngleSpeed;
        pDecal->UpdateTexCoords();
    }
    if (fNow > fFadeStart) {
        const float a0 = DecalsDefinitionAlpha(pDecal->m_pDef);
        // Falls linearly from the definition's alpha to 0: 0.8 with a fade from 15 to 20 gives
        // 0.64 at 16. Update has already dropped entries past fEnd, so fEnd lies above fFadeStart
        // here and the divisor is positive.
        const float fAlpha = a0 * (1.0f - (fNow - fFadeStart) / (fEnd - fFadeStart));
        if (fAlpha != pDecal->m_fAlpha) {
            pDecal->m_fAlpha = fAlpha;
            // Its own copy: the definition's material is shared by all its decals.
            if (NiMaterialProperty* pMaterial = pDecal->HasSceneNode() ? pDecal->OwnMaterial() : nullptr)
                pMaterial->SetAlpha(fAlpha);
        }
    }
}

void CDecalsManager::RemoveDecal(TEntry* pEntry, bool bFade)
{
    BaseMap* pMap = DecalsMap();
    // During the map's teardown nothing is removed here; the entry waits for Reset.
    if (!pEntry || (pMap && pMap->IsTearingDown()))
        return;
    if (bFade) {
        // The entry stays in the list, and Update removes it when the fade is over. A setting with
        // a negative fast fade ignores the request, and its decal lives on as before.
        StartFade(*pEntry);
        return;
    }
    if (!DecalsFadingFast(pEntry->m_fStart))
        pEntry->m_pSetting->m_iLive--;
    if (pMap && pEntry->m_pDecal)
        pMap->RemoveDecal(pEntry->m_pDecal);
    DropEntry(pEntry);
}

void CDecalsManager::RemoveDecalByKey(int32_t iKey, bool bFade)
{
    // A key whose decal is already gone finds null, which RemoveDecal ignores, so callers may keep
    // keys longer than the decals live.
    RemoveDecal(FindEntry(iKey), bFade);
}

CDecalsManager::TEntry* CDecalsManager::FindEntry(int32_t iKey)
{
    auto it = m_Keys.find(iKey);
    return it == m_Keys.end() ? nullptr : it->second;
}

void CDecalsManager::DropEntry(TEntry* pEntry)
{
    // The key is read from the entry, so the map and the list are cleared before the delete. The
    // caller must already have settled the live count and the map's decal.
    m_Keys.erase(pEntry->m_iKey);
    m_Entries.remove(pEntry);
    delete pEntry;
}

bool CDecalsManager::AddDatabaseEntry(CQSID sidEntry, CQVarObject& kDefinition, CQVariant*& rpValue)
{
    TSetting* pSetting = ParseSetting(kDefinition, sidEntry);
    if (!AddSetting(pSetting))
        return true;
    // The id is written into the definition too, so the entry names its setting even where it
    // already had a value of its own.
    kDefinition.SetSID(DecalsKey("decal_settings"), pSetting->m_sidId);
    if (!rpValue)
        rpValue = new sid(pSetting->m_sidId);
    return true;
}

void CDecalsManager::Spawn(const Vec3& kPosition, const void* pTemplate, float fAngle, bool bCheckVisible,
                           CQObject* /*pOwner*/, float fScale)
{
    // The template must be a pointer that FindTemplate returned, since the cast from void has no
    // check. Null is refused in SpawnDecal.
    SpawnDecal(kPosition, static_cast<TSetting*>(const_cast<void*>(pTemplate)), fAngle, bCheckVisible, nullptr,
               fScale);
}

CQObject* CDecalsManager::CreateGroup(CQSID /*sidName*/, const CQVariant& kValue)
{
    // The value names the database block that describes the group.
    const CQSID sidBlock = kValue.GetSID(false);
    CQVarObjectPtr spBlock = g_Data && !sidBlock.IsNull() ? g_Data->GetSection(sidBlock) : CQVarObjectPtr();
    return spBlock ? ParseGroup(*spBlock) : nullptr;
}

void CDecalsManager::RegisterGroup(CQObject* pGroup)
{
    // The cast is unchecked: the object must come from CreateGroup. From here on the manager owns
    // it; null is ignored.
    AddGroup(static_cast<TGroup*>(pGroup));
}

IDecalsManager* CreateDecalsManager()
{
    CDecalsManager* pManager = new CDecalsManager;
    // This reference belongs to the caller, who gives it back through ReleaseDecalsManager.
    pManager->AddRef();
    return pManager;
}

void ReleaseDecalsManager(IDecalsManager* pManager)
{
    static_cast<CDecalsManager*>(pManager)->Release();
}

bool SpawnSettingDecal(const CQSID& sidSetting, const Vec3& kPosition, float fAngle, bool bCheckVisibility,
                       float fScale)
{
    // The game database's decals manager and its named settings.
    CDecalsManager* pManager = CDecalsManager::Get();
    CDecalsManager::TSetting* pSetting = pManager ? pManager->FindSetting(sidSetting) : nullptr;
    if (!pSetting)
        return false;
    return pManager->SpawnDecal(kPosition, pSetting, fAngle, bCheckVisibility, nullptr, fScale) != nullptr;
}

namespace
{
// Destruction's decals go to the game database's manager by setting name.
class CManagerDestructionDecals : public IDestructionDecals
{
public:
    bool SpawnDecal(BaseMap&, const CQSID& sidSetting, const Point3& kPosition, float fAngle, bool bCheckVisibility,
                    float fScale) override
    {
        // The position becomes a Vec3 because the manager's spawn takes one; SpawnDecal turns it
        // back into floats.
        const Vec3 kAt{FixpDetail::FromFloat(kPosition.x), FixpDetail::FromFloat(kPosition.y),
                       FixpDetail::FromFloat(kPosition.z)};
        return SpawnSettingDecal(sidSetting, kAt, fAngle, bCheckVisibility, fScale);
    }
};

CManagerDestructionDecals s_DestructionDecals;
// The bool exists only for its initialiser: the comma expression installs the sink during static
// initialisation and then yields true.
const bool s_bDestructionDecalsInstalled = (IDestructionDecals::SetCurrent(&s_DestructionDecals), true);
}  // namespace

QCLASS_REGISTER(CDecalsManager, CQVarObject)
