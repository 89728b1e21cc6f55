/*
 * Turns shot items of the loaded variable tree into descriptions and feeds tracers, muzzle flashes
 * and beams made from them to shared holders. Items arrive through a tree visitor, which needs a
 * current manager at that moment; later calls look descriptions up by name, and a muzzle
 * description finishes its setup on its first lookup. Tracers wait as bursts that Update turns
 * into single tracers by elapsed time, while flashes and beams go to a holder at once. The manager
 * owns descriptions and holders, which point at each other, and the scene interface supplies time,
 * visibility, fog, models and random numbers.
 */
#include "Src/Game/Presentation/ShotInstancing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Game/Presentation/InstanceHolders.h"
#include "Src/Game/UI/UITextSupport.h"
#include "Src/Game/Weapons/Projectile.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiColorInterpolator.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/TFixp.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
IShotScene* s_pShotScene = nullptr;
// Tracers one burst emits at most in one update.
constexpr float SHOT_BURST_MAX = 1024.0f;
CInstanceManager* s_pInstanceManager = nullptr;

// The application's view and the current map.
class CAppShotScene : public IShotScene
{
public:
    float GetTime() override
    {
        BaseMap* pMap = CurrentMap();
        return pMap ? pMap->GetTime() : 0.0f;
    }
    bool IsOnScreen(const Point3& kCentre, float fRadius) override
    {
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        return pApp && pApp->IsSphereVisible(kCentre, fRadius);
    }
    float GetFog(const Point3& kPoint) override
    {
        BaseMap* pMap = CurrentMap();
        return pMap ? pMap->GetFogAt(kPoint.x, kPoint.y) : 0.0f;
    }
    NiNode* GetObjectRoot() override
    {
        BaseMap* pMap = CurrentMap();
        return pMap ? pMap->GetSceneRoot(BaseMap::ROOT_OBJ) : nullptr;
    }
    NiNode* GetModel(const char* pszFileName) override
    {
        TModelData* pModel = g_Data ? g_Data->GetModel(pszFileName) : nullptr;
        if (!pModel)
            return nullptr;
        pModel->m_uFlags |= 0x100;
        return pModel->GetRoot();
    }
    Point3 GetCameraPosition() override
    {
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        NiCamera* pkCamera = pApp ? pApp->GetCamera() : nullptr;
        return pkCamera ? pkCamera->GetWorldTranslate() : Point3(0.0f, 0.0f, 0.0f);
    }
    CQRandom& GetRandom() override
    {
        CQAppServices* pServices = CQAppServices::GetCurrent();
        CQRandom* pRandom = pServices ? pServices->GetRandom() : nullptr;
        if (pRandom)
            return *pRandom;
        // Static, so that the fallback sequence carries on from call to call instead of starting
        // again with the same numbers.
        static CQMTRandom s_kFallback;
        return s_kFallback;
    }

private:
    static BaseMap* CurrentMap()
    {
        IMapHost* pHost = IMapHost::GetCurrent();
        return pHost ? pHost->GetCurrentMap() : nullptr;
    }
};

CQSID ShotKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// 1 for a scalar, 3 or 4 for a vector of that many values, 0 for anything
// else (each class answers only its own width).
int ShotValueWidth(const CQVariant& kValue)
{
    float af[4];
    if (kValue.GetFloats(1, af))
        return 1;
    return kValue.GetFloats(4, af) ? 4 : kValue.GetFloats(3, af) ? 3 : 0;
}

// A missing variable and one that does not read as a float both give the default, so a partial
// result in f is never handed out.
float ShotVarFloat(CQVarObject& kVars, const char* pszName, float fDefault)
{
    CQVariant* pValue = kVars.FindVar(ShotKey(pszName));
    float f = fDefault;
    if (pValue && pValue->GetFloat(&f))
        return f;
    return fDefault;
}

// Stays unset (red -1) when the variable is missing or is not three or four wide. Three values
// leave alpha at the 1 preset in af.
TShotColor ShotVarColor(CQVarObject& kVars, const char* pszName)
{
    TShotColor kColor;
    float af[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    CQVariant* pValue = kVars.FindVar(ShotKey(pszName));
    if (!pValue)
        return kColor;
    const int iWidth = ShotValueWidth(*pValue);
    if (iWidth != 3 && iWidth != 4)
        return kColor;
    pValue->GetFloats(iWidth, af);
    kColor.r = af[0];
    kColor.g = af[1];
    kColor.b = af[2];
    kColor.a = af[3];
    return kColor;
}

// The name passed in wins; the "sid" variable is read only when that name is null. The live count
// starts at 0 because AcquireHolder compares it with the instance limit.
void LoadShotCommon(CShotDesc& kDesc, CQVarObject& kVars, const CQSID& sidName)
{
    kDesc.m_sidName = sidName;
    if (sidName.IsNull())
        kVars.GetSID(ShotKey("sid"), kDesc.m_sidName, true);
    kVars.GetStr(kDesc.m_strModel, ShotKey("model"));
    kVars.GetInt(ShotKey("instances"), kDesc.m_iInstances);
    kDesc.m_iLive = 0;
}

// One key under construction. The two flags tell which parts the table really gave, so that the
// parts left out can be interpolated instead of being taken as white or opaque.
struct TShotColorEntry
{
    float m_fTime = 0.0f;
    float m_afColor[3] = {1.0f, 1.0f, 1.0f};
    float m_fAlpha = 1.0f;
    bool m_bColor = false;
    bool m_bAlpha = false;
};

// Accepts unsigned whole numbers only: "50" passes, while "12.5", "-5" and an empty name do not.
// The cast matters because isdigit is undefined for negative char values.
bool IsShotPercentName(const char* psz)
{
    if (!psz || !*psz)
        return false;
    for (; *psz; ++psz)
        if (!std::isdigit(static_cast<unsigned char>(*psz)))
            return false;
    return true;
}

// The "color_alpha" entries as keys in time order, the gaps filled.
std::vector<TShotColorEntry> ReadShotColorKeys(CQVarObject& kTable, float fFarDuration)
{
    std::vector<TShotColorEntry> kKeys;
    CQVarIterator* pChain = nullptr;
    kTable.CreateIterator(pChain);
    while (pChain) {
        const CQSID sidName = pChain->GetName();
        const CQVariant* pValue = pChain->GetConstVarPtr();
        const CQString strName = sidName.GetText();
        const char* pszName = strName.GetText();
        // Entries past the sixteenth usable one are ignored, in table order and not time order.
        // The white end keys added later can still bring the total to 18.
        if (kKeys.size() < 16 && pValue && IsShotPercentName(pszName)) {
            TShotColorEntry kKey;
            // Digits only; a long run saturates rather than overflowing.
            const double dPercent = std::strtod(pszName, nullptr);
            // The name is a percentage of the far duration: "25" with a duration of 2 gives a key
            // at 0.5.
            kKey.m_fTime = float(double(fFarDuration) * dPercent / 100.0);
            float af[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            int iAlpha = 0;
            const int iWidth = ShotValueWidth(*pValue);
            if (iWidth == 4) {
                pValue->GetFloats(4, af);
                kKey.m_bColor = kKey.m_bAlpha = true;
                kKey.m_fAlpha = af[3];
            } else if (iWidth == 3) {
                pValue->GetFloats(3, af);
                kKey.m_bColor = true;
            } else if (iWidth == 1 && pValue->GetInt(&iAlpha)) {
                // A single value is an alpha on a 0 to 255 scale, so 51 becomes 0.2. Alpha in a
                // four-wide value is taken as it stands.
                kKey.m_bAlpha = true;
                kKey.m_fAlpha = float(iAlpha) / 255.0f;
            }
            if (kKey.m_bColor)
                std::copy(af, af + 3, kKey.m_afColor);
            if (kKey.m_bColor || kKey.m_bAlpha)
                kKeys.push_back(kKey);
        }
        CQVarIterator::NextVisible(pChain);
    }
    if (kKeys.empty())
        return kKeys;
    // Stable, so keys with the same time keep their table order.
    std::stable_sort(kKeys.begin(), kKeys.end(),
                     [](const TShotColorEntry& a, const TShotColorEntry& b) { return a.m_fTime < b.m_fTime; });
    // The ends must hold both colour and alpha, because the fill below reads its neighbours
    // without another check. A missing end key becomes opaque white; an end key already in place
    // keeps its defaults of 1 for a part it lacks and is marked complete.
    TShotColorEntry kWhite;
    kWhite.m_bColor = kWhite.m_bAlpha = true;
    if (kKeys.front().m_fTime > 0.0f) {
        kWhite.m_fTime = 0.0f;
        kKeys.insert(kKeys.begin(), kWhite);
    } else {
        kKeys.front().m_bColor = kKeys.front().m_bAlpha = true;
    }
    if (kKeys.back().m_fTime < fFarDuration) {
        kWhite.m_fTime = fFarDuration;
        kKeys.push_back(kWhite);
    } else {
        kKeys.back().m_bColor = kKeys.back().m_bAlpha = true;
    }
    // The ends are complete now; a middle key's missing part comes from its
    // neighbours with that part.
    for (size_t i = 1; i + 1 < kKeys.size(); ++i) {
        TShotColorEntry& k = kKeys[i];
        const TShotColorEntry& kPrev = kKeys[i - 1];
        for (int iPart = 0; iPart < 2; ++iPart) {
            const bool bHas = iPart == 0 ? k.m_bAlpha : k.m_bColor;
            if (bHas)
                continue;
            // The previous key is already complete, as keys are filled from front to back. The
            // search ahead stops at the last key at the latest, which is complete too. Example:
            // alpha 1 at time 0, a colour-only key at 0.5 and alpha 0 at 2 give fT 0.25 and so
            // alpha 0.75.
            size_t j = i + 1;
            while (j + 1 < kKeys.size() && !(iPart == 0 ? kKeys[j].m_bAlpha : kKeys[j].m_bColor))
                ++j;
            const TShotColorEntry& kNext = kKeys[j];
            const float fSpan = kNext.m_fTime - kPrev.m_fTime;
            const float fT = fSpan > 0.0f ? (k.m_fTime - kPrev.m_fTime) / fSpan : 0.0f;
            if (iPart == 0) {
                k.m_fAlpha = kPrev.m_fAlpha + (kNext.m_fAlpha - kPrev.m_fAlpha) * fT;
                k.m_bAlpha = true;
            } else {
                for (int c = 0; c < 3; ++c)
                    k.m_afColor[c] = kPrev.m_afColor[c] + (kNext.m_afColor[c] - kPrev.m_afColor[c]) * fT;
                k.m_bColor = true;
            }
        }
    }
    return kKeys;
}

// Keeps the pairing of kind and class that the static_casts in AcquireHolder and CurrentShotDesc
// rely on. A kind outside the four, such as the -1 of ShotKindOfType, gives null.
CShotDesc* NewShotDesc(int iKind)
{
    switch (iKind) {
    case SHOT_TRACE: return new CTraceDesc;
    case SHOT_BILLBOARD: return new CBillboardDesc;
    case SHOT_MUZZLE: return new CMuzzleDesc;
    case SHOT_INSTANT: return new CInstantShotDesc;
    default: return nullptr;
    }
}

// The index found is the kind itself, so the order of the names must match EShotKind. The match is
// exact and case-sensitive.
int ShotKindOfType(const CQSID& sidType)
{
    static const char* const s_apszTypes[SHOT_KIND_COUNT] = {"trace", "billboard", "muzzle_fx", "instant_shot"};
    const CQString strType = sidType.GetText();
    const char* pszType = strType.GetText();
    if (!pszType)
        return -1;
    for (int i = 0; i < SHOT_KIND_COUNT; ++i)
        if (std::strcmp(pszType, s_apszTypes[i]) == 0)
            return i;
    return -1;
}

// Every item of the four types in the loaded tree becomes a description of
// the current manager.
class CShotDescVisitor : public CQVarTreeVisitor
{
public:
    bool Visit(TVarTreeItem* pItem, void*) override
    {
        // Without a current manager the items are passed over and not kept for later, so the
        // manager has to exist before the tree is visited.
        CInstanceManager* pManager = CInstanceManager::GetCurrent();
        if (!pItem || !pManager || ShotKindOfType(pItem->m_sidType) < 0)
            return true;
        // An item without variables still becomes a description, loaded from an empty tree and
        // left with its defaults.
        if (!pItem->m_pSubtree)
            pItem->SetSubtree(new CQVarTree);
        pManager->AddItem(pItem->m_sidType, pItem->m_sidName, *pItem->m_pSubtree);
        return true;
    }
};

// Defined ahead of the registration object below: statics of one source file are built in order,
// so the visitor exists before its address is registered.
CShotDescVisitor s_ShotDescVisitor;

struct CShotDescVisitorRegistration
{
    CShotDescVisitorRegistration() { RegisterDataVisitor(3, &s_ShotDescVisitor); }
} s_ShotDescVisitorRegistration;

// Keeps the first light and the first billboard node met, and returns 0 only when both have been
// found. One object is tested for both.
int FindShotLightCallback(NiAVObject* pkObject, const char*, void* pvUserData)
{
    auto* pFound = static_cast<std::pair<NiLight*, NiBillboardNode*>*>(pvUserData);
    if (!pFound->first)
        pFound->first = ::DynamicCast<NiLight>(pkObject);
    if (!pFound->second)
        pFound->second = ::DynamicCast<NiBillboardNode>(pkObject);
    return pFound->first && pFound->second ? 0 : 1;
}
}  // namespace

// An installed scene takes precedence; setting null brings the application's scene back. The
// pointer is only borrowed, so an installed scene must outlive its use.
IShotScene& IShotScene::Get()
{
    static CAppShotScene s_kApp;
    return s_pShotScene ? *s_pShotScene : s_kApp;
}

void IShotScene::SetCurrent(IShotScene* pScene)
{
    s_pShotScene = pScene;
}

// ------------------------------------------------------------ descriptions

void CShotDesc::Load(CQVarObject& kVars, const CQSID& sidName)
{
    LoadShotCommon(*this, kVars, sidName);
}

// The variable "velocity" is scaled by 100 and drives the tail; the head speed is derived so that
// the length grows from "length" to "length_end" within the life. With velocity 30, length 200,
// length_end 500 and ttl 0.5 the tail moves at 3000 and the head at 300 / 0.5 + 3000 = 3600.
// Without "length_end" both move alike.
void CTraceDesc::Load(CQVarObject& kVars, const CQSID& sidName)
{
    CShotDesc::Load(kVars, sidName);
    kVars.GetInt(ShotKey("variant"), m_iVariant);
    m_fStartDist = ShotVarFloat(kVars, "start_dist", m_fStartDist);
    m_fEndDist = ShotVarFloat(kVars, "end_dist", m_fEndDist);
    m_fFrequency = ShotVarFloat(kVars, "frequency", m_fFrequency);
    m_fTtl = ShotVarFloat(kVars, "ttl", m_fTtl);
    m_fLength = ShotVarFloat(kVars, "length", m_fLength);
    m_fTargetSize = ShotVarFloat(kVars, "target_size", m_fTargetSize);
    m_fTailSpeed = ShotVarFloat(kVars, "velocity", 0.0f) * 100.0f;
    const float fLengthEnd = ShotVarFloat(kVars, "length_end", m_fLength);
    // A life of 0 leaves the head at the tail's speed (no division by 0).
    m_fHeadSpeed = m_fTtl != 0.0f ? (fLengthEnd - m_fLength) / m_fTtl + m_fTailSpeed : m_fTailSpeed;
    m_fWidthScale = ShotVarFloat(kVars, "width_scale", 1.0f);
    m_kEmit = ShotVarColor(kVars, "emit");
}

void CBillboardDesc::Load(CQVarObject& kVars, const CQSID& sidName)
{
    CShotDesc::Load(kVars, sidName);
    m_fScale = ShotVarFloat(kVars, "scale", m_fScale);
    m_kEmit = ShotVarColor(kVars, "emit");
}

// Defined here, where NiLight is a complete type; the header only forward-declares it, and
// releasing the light reference needs the full class.
CMuzzleDesc::~CMuzzleDesc() = default;

void CMuzzleDesc::Load(CQVarObject& kVars, const CQSID& sidName)
{
    CShotDesc::Load(kVars, sidName);
    m_fFrequency = ShotVarFloat(kVars, "frequency", m_fFrequency);
    m_fDuration = ShotVarFloat(kVars, "duration", 0.0f);
    // The fraction and variation variables are percentages in the data and fractions from here on:
    // 25 becomes 0.25.
    m_fActiveFraction = ShotVarFloat(kVars, "active_fraction", 0.0f) / 100.0f;
    m_fActiveVariation = ShotVarFloat(kVars, "active_variation", 0.0f) / 100.0f;
    m_fLengthVariation = ShotVarFloat(kVars, "length_variation", 0.0f) / 100.0f;
    m_fWidthVariation = ShotVarFloat(kVars, "width_variation", 0.0f) / 100.0f;
    m_fScale = ShotVarFloat(kVars, "scale", m_fScale);
    int iFrames = 1;
    kVars.GetInt(ShotKey("frames"), iFrames);
    // An 8-bit count; 0 flickers as 1 does.
    m_ucFrames = uint8_t(iFrames) ? uint8_t(iFrames) : uint8_t(1);
    m_kEmit = ShotVarColor(kVars, "emit");
    m_fLowDimmer = ShotVarFloat(kVars, "low_dimmer", 0.0f);
    // Held until Resolve, which reads the same variables again for the glow. The model is not
    // touched during the load.
    m_spVars = &kVars;
}

// Runs its work once: the variables are released before the model is asked for, so a model that
// fails to load is not tried again. A light found in the model supplies the full dimmer, and a
// billboard node leads to a glow description of its own.
void CMuzzleDesc::Resolve(CInstanceManager& kManager)
{
    if (!m_spVars)
        return;
    CQVarObjectPtr spVars = m_spVars;
    m_spVars = CQVarObjectPtr();
    NiNode* pkModel = m_strModel.IsEmpty() ? nullptr : IShotScene::Get().GetModel(m_strModel.GetText());
    if (!pkModel)
        return;
    std::pair<NiLight*, NiBillboardNode*> kFound{nullptr, nullptr};
    TraverseScene(pkModel, &FindShotLightCallback, nullptr, &kFound);
    if (kFound.first) {
        m_spLight = kFound.first;
        m_fDimmer = kFound.first->GetDimmer();
        // The loaded value is a share of the light's own dimmer: 0.25 with a dimmer of 2 gives
        // 0.5. Without a light it stays the plain share.
        m_fLowDimmer = m_fLowDimmer * m_fDimmer;
    }
    if (kFound.second) {
        // The glow reads the flash's own variables, so it shares its name, model, scale and emit
        // colour. Adding it to the manager hands over ownership; m_pBillboard only refers to it.
        auto* pBillboard = new CBillboardDesc;
        pBillboard->Load(*spVars, m_sidName);
        kManager.AddDesc(SHOT_BILLBOARD, pBillboard);
        m_pBillboard = pBillboard;
    }
}

CInstantShotDesc::CInstantShotDesc() : m_spColors(new NiColorInterpolator) {}

CInstantShotDesc::~CInstantShotDesc() = default;

// The duration has to be read before the colour table, whose percentages are laid out over
// m_fFarDuration. Four values give near duration, far duration, near distance and far distance;
// one value gives a fixed duration.
void CInstantShotDesc::Load(CQVarObject& kVars, const CQSID& sidName)
{
    CShotDesc::Load(kVars, sidName);
    m_fDistStart = ShotVarFloat(kVars, "dist_start", 0.0f) / 100.0f;
    m_fTravelStart = ShotVarFloat(kVars, "travel_start", 0.0f) / 100.0f;
    m_fLag = ShotVarFloat(kVars, "time_fraction_to_lag_end", 0.0f) / 100.0f;
    m_fTravelEnd = ShotVarFloat(kVars, "travel_end", 0.0f) / 100.0f;
    m_fWidth = ShotVarFloat(kVars, "width", m_fWidth);
    if (CQVariant* pDuration = kVars.FindVar(ShotKey("duration"))) {
        float af[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float f = 0.0f;
        const int iWidth = ShotValueWidth(*pDuration);
        if (iWidth == 4 && pDuration->GetFloats(4, af)) {
            m_fNearDuration = af[0];
            m_fFarDuration = af[1];
            m_fNearDistance = af[2];
            m_fFarDistance = af[3];
        } else if (iWidth == 1 && pDuration->GetFloat(&f)) {
            // Equal distances make DurationFor skip its interpolation and return this duration for
            // every length.
            m_fNearDuration = m_fFarDuration = f;
            m_fNearDistance = m_fFarDistance = 1.0f;
        }
    }
    std::vector<TShotColorEntry> kEntries;
    if (CQVarObjectPtr spTable = kVars.GetChild(ShotKey("color_alpha"), false))
        kEntries = ReadShotColorKeys(*spTable, m_fFarDuration);
    // With no usable colour key the old keys are cleared and a constant opaque white is set, so
    // ColorAt needs no special case.
    if (kEntries.empty()) {
        SetColorDataKeys(m_spColors, nullptr, 0);
        m_spColors->SetPoseValue(ColorA(1.0f, 1.0f, 1.0f, 1.0f));
        return;
    }
    std::vector<ColorKey> kKeys(kEntries.size());
    for (size_t i = 0; i < kEntries.size(); ++i) {
        kKeys[i].m_fTime = kEntries[i].m_fTime;
        kKeys[i].m_kValue = ColorA(kEntries[i].m_afColor[0], kEntries[i].m_afColor[1], kEntries[i].m_afColor[2],
                                   kEntries[i].m_fAlpha);
    }
    SetColorDataKeys(m_spColors, kKeys.data(), uint32_t(kKeys.size()));
}

// Linear between the two distances and constant outside them. With 0.2 at 100 and 1.0 at 500, a
// length of 300 gives 0.2 + 0.8 * 200 / 400 = 0.6. The first test also keeps the division away
// from a zero span.
float CInstantShotDesc::DurationFor(float fLength) const
{
    if (m_fFarDistance <= m_fNearDistance)
        return m_fFarDuration;
    const float d = std::clamp(fLength, m_fNearDistance, m_fFarDistance);
    return m_fNearDuration +
           (m_fFarDuration - m_fNearDuration) * (d - m_fNearDistance) / (m_fFarDistance - m_fNearDistance);
}

// The time is on the scale of the keys, which run from 0 to m_fFarDuration. White is preset in
// case the interpolator leaves the colour alone.
ColorA CInstantShotDesc::ColorAt(float fTime) const
{
    ColorA kColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (m_spColors)
        m_spColors->UpdateColor(fTime, nullptr, kColor);
    return kColor;
}

// ------------------------------------------------------------ the manager

CInstanceManager::CInstanceManager()
{
    if (!s_pInstanceManager)
        s_pInstanceManager = this;
}

CInstanceManager::~CInstanceManager()
{
    // Flashes first: they drop their glows from the billboard holders.
    for (int iKind : {SHOT_MUZZLE, SHOT_TRACE, SHOT_INSTANT, SHOT_BILLBOARD}) {
        for (CInstanceHolder* p : m_aHolders[iKind])
            delete p;
        m_aHolders[iKind].clear();
    }
    // Descriptions go after the holders, which keep pointers to them.
    for (auto& kDescs : m_aDescs) {
        for (CShotDesc* p : kDescs)
            delete p;
        kDescs.clear();
    }
    if (s_pInstanceManager == this)
        s_pInstanceManager = nullptr;
}

CInstanceManager* CInstanceManager::GetCurrent()
{
    return s_pInstanceManager;
}

void CInstanceManager::SetCurrent(CInstanceManager* pManager)
{
    s_pInstanceManager = pManager;
}

// Neither the kind nor the class is checked here: the kind must be one of the four and must fit
// the object's class, as lookups cast by kind alone.
void CInstanceManager::AddDesc(int iKind, CShotDesc* pDesc)
{
    m_aDescs[iKind].push_back(pDesc);
}

bool CInstanceManager::AddItem(const CQSID& sidType, const CQSID& sidName, CQVarObject& kVars)
{
    const int iKind = ShotKindOfType(sidType);
    CShotDesc* pDesc = NewShotDesc(iKind);
    if (!pDesc)
        return false;
    pDesc->Load(kVars, sidName);
    AddDesc(iKind, pDesc);
    return true;
}

// The first description of that name wins when there are duplicates. Resolve runs on every lookup
// and relies on the description to do its work once; for a flash it may add to the billboard list.
CShotDesc* CInstanceManager::GetShotDesc(int iKind, const CQSID& sidName)
{
    if (iKind < 0 || iKind >= SHOT_KIND_COUNT || sidName.IsNull())
        return nullptr;
    for (size_t i = 0; i < m_aDescs[iKind].size(); ++i) {
        CShotDesc* pDesc = m_aDescs[iKind][i];
        if (pDesc->m_sidName == sidName) {
            pDesc->Resolve(*this);
            return pDesc;
        }
    }
    return nullptr;
}

// Finds a holder with space or builds one, but does not count the new instance: the live count is
// only read here. Null means that the caller drops the effect.
CInstanceHolder* CInstanceManager::AcquireHolder(int iKind, CShotDesc* pDesc)
{
    if (!pDesc || iKind < 0 || iKind >= SHOT_KIND_COUNT)
        return nullptr;
    // The limit is one below the instance number: with 10, a live count of 8 still passes and 9
    // does not. An instance number of 0 wraps to the largest unsigned value, which leaves the
    // effect practically unlimited.
    if (uint32_t(pDesc->m_iLive) >= uint32_t(pDesc->m_iInstances) - 1u)
        return nullptr;
    for (CInstanceHolder* pHolder : pDesc->m_Holders)
        if (pHolder->HasRoom())
            return pHolder;
    // A holder whose model gave no batch takes nothing; another one would
    // not do better.
    for (CInstanceHolder* pHolder : pDesc->m_Holders)
        if (pHolder->GetSlotCount() == 0)
            return nullptr;
    CInstanceHolder* pHolder = nullptr;
    switch (iKind) {
    case SHOT_TRACE: {
        auto* p = new CTraceHolder;
        p->m_pDesc = static_cast<CTraceDesc*>(pDesc);
        pHolder = p;
        break;
    }
    case SHOT_BILLBOARD: {
        auto* p = new CBillboardHolder;
        p->m_pDesc = static_cast<CBillboardDesc*>(pDesc);
        pHolder = p;
        break;
    }
    case SHOT_MUZZLE: {
        auto* p = new CMuzzleHolder;
        p->m_pDesc = static_cast<CMuzzleDesc*>(pDesc);
        pHolder = p;
        break;
    }
    default: {
        auto* p = new CInstantShotHolder;
        p->m_pDesc = static_cast<CInstantShotDesc*>(pDesc);
        pHolder = p;
        break;
    }
    }
    pHolder->SetModel(pDesc->m_strModel.GetText());
    m_aHolders[iKind].push_back(pHolder);
    // The new holder is offered to all descriptions of the kind with the same model, so that later
    // requests from any it accepts can share its free slots.
    for (CShotDesc* pOther : m_aDescs[iKind])
        if (std::strcmp(pOther->m_strModel.GetText(), pDesc->m_strModel.GetText()) == 0 && pHolder->Accepts(pOther))
            pOther->m_Holders.push_back(pHolder);
    return pHolder;
}

// An owner has at most one burst waiting. The old one goes even if the new one is then refused for
// being no longer than the start and end distances together. Bursts without an owner are kept side
// by side.
void CInstanceManager::QueueTrace(CTraceDesc* pDesc, const Point3& kStart, const Point3& kEnd, float fDuration,
                                  const void* pOwner)
{
    if (pOwner)
        m_Bursts.erase(std::remove_if(m_Bursts.begin(), m_Bursts.end(),
                                      [pOwner](const TTraceBurst& k) { return k.m_pOwner == pOwner; }),
                       m_Bursts.end());
    if (!pDesc || !((kEnd - kStart).Length() > pDesc->m_fStartDist + pDesc->m_fEndDist))
        return;
    TTraceBurst kBurst;
    kBurst.m_pDesc = pDesc;
    kBurst.m_kStart = kStart;
    kBurst.m_kEnd = kEnd;
    kBurst.m_fQueueTime = IShotScene::Get().GetTime();
    kBurst.m_fEndTime = kBurst.m_fQueueTime + fDuration;
    kBurst.m_pOwner = pOwner;
    m_Bursts.push_back(kBurst);
}

// Aims at a random point on a circle around the end, picks a random start along that line, and
// gives up if the tracer would not be seen. The holder comes first, so a full description costs no
// random numbers.
void CInstanceManager::EmitTracer(const TTraceBurst& kBurst)
{
    auto* pHolder = static_cast<CTraceHolder*>(AcquireHolder(SHOT_TRACE, kBurst.m_pDesc));
    if (!pHolder)
        return;
    const CTraceDesc& d = *kBurst.m_pDesc;
    IShotScene& kScene = IShotScene::Get();
    CQRandom& kRandom = kScene.GetRandom();
    const Point3 D = kBurst.m_kEnd - kBurst.m_kStart;
    // Picks an axis that cannot be parallel to D, since the projection below would otherwise leave
    // a zero vector. For D along x this is z, and p1 and p2 then span the plane across the flight.
    const Point3 r = std::fabs(D.z) < std::fabs(D.x) ? Point3(0.0f, 0.0f, 1.0f) : Point3(1.0f, 0.0f, 0.0f);
    Point3 u = D;
    u.Unitize();
    Point3 p1 = r - u * r.Dot(u);
    p1.Unitize();
    p1 = p1 * d.m_fTargetSize;
    Point3 p2 = D.Cross(p1);
    p2.Unitize();
    p2 = p2 * d.m_fTargetSize;
    const float a = RandomFloat(kRandom, 0.0f, 6.2831855f);
    // The circle has radius m_fTargetSize and lies across the flight, so shots spread around the
    // end point without moving their start.
    const Point3 kAim = D + p2 * std::sin(a) + p1 * std::cos(a);
    Point3 kDir = kAim;
    const float L = kDir.Unitize();
    const float fScale = RandomFloat(kRandom, 0.75f, 1.25f);
    const float fLength = d.m_fLength * fScale;
    // The farthest start from which the head can fly its full life and still stop m_fEndDist short
    // of the aim. With L 5000, end distance 100, head speed 3600, ttl 0.5 and length 200 this is
    // 4900 - 2000 = 2900. A path too short for that starts at m_fStartDist.
    const float fLatest = (L - d.m_fEndDist) - (d.m_fHeadSpeed * d.m_fTtl + fLength);
    float s = d.m_fStartDist;
    if (fLatest > d.m_fStartDist)
        s = RandomFloat(kRandom, d.m_fStartDist, fLatest);
    const Point3 A = kBurst.m_kStart + kDir * s;
    const Point3 B = kBurst.m_kStart + kDir * (s + fLength);
    // Cuts the life so that the head does not fly past the aim point when the path is short.
    const float fLife = std::min(d.m_fTtl, (L - (s + fLength)) / d.m_fHeadSpeed);
    if (!(kScene.IsOnScreen(A, 0.0f) || kScene.IsOnScreen(B, 0.0f)))
        return;
    if (!(kScene.GetFog(A) < 0.5f || kScene.GetFog(B) < 0.5f))
        return;
    pHolder->AddTrace(kBurst.m_pDesc, A, B, fLife);
}

// The owner's earlier flash goes first, even when the new one is then refused for being off screen
// or in fog. Without an owner nothing is removed and flashes add up.
void CInstanceManager::AddMuzzleFlash(CMuzzleDesc* pDesc, NiAVObject* pkNode, float fDuration, const void* pOwner)
{
    RemoveInstance(pDesc, pOwner);
    if (!pDesc || !pkNode)
        return;
    IShotScene& kScene = IShotScene::Get();
    const Point3 kAt = pkNode->GetWorldTranslate();
    if (!kScene.IsOnScreen(kAt, 0.0f) || !(kScene.GetFog(kAt) < 0.5f))
        return;
    auto* pHolder = static_cast<CMuzzleHolder*>(AcquireHolder(SHOT_MUZZLE, pDesc));
    if (!pHolder)
        return;
    // A positive duration in the description overrides the one the caller passes.
    pHolder->AddFlash(pDesc, pkNode, pOwner, pDesc->m_fDuration > 0.0f ? pDesc->m_fDuration : fDuration);
}

void CInstanceManager::AddInstantShot(CInstantShotDesc* pDesc, const void* pOwner, const Point3& kStart,
                                      const Point3& kEnd)
{
    RemoveInstance(pDesc, pOwner);
    if (!pDesc)
        return;
    IShotScene& kScene = IShotScene::Get();
    const Point3 kMid = (kStart + kEnd) * 0.5f;
    // The sphere around the midpoint with half the length as radius encloses the whole beam, so a
    // beam crossing the view with both ends outside is still accepted.
    if (!kScene.IsOnScreen(kMid, (kEnd - kStart).Length() * 0.5f))
        return;
    if (!(kScene.GetFog(kStart) < 0.5f || kScene.GetFog(kEnd) < 0.5f))
        return;
    if (auto* pHolder = static_cast<CInstantShotHolder*>(AcquireHolder(SHOT_INSTANT, pDesc)))
        pHolder->AddShot(pDesc, pOwner, kStart, kEnd);
}

// Counts tracers over the part of each burst that lies between the last update and now, then moves
// all holders to the new time. m_fTime changes only after the bursts, as it marks where their span
// begins.
void CInstanceManager::Update(float fTime)
{
    CQRandom& kRandom = IShotScene::Get().GetRandom();
    for (size_t i = 0; i < m_Bursts.size();) {
        const TTraceBurst kBurst = m_Bursts[i];
        const float fFrom = std::max(kBurst.m_fQueueTime, m_fTime);
        const float fTo = std::min(kBurst.m_fEndTime, fTime);
        // A description's frequency asks for the count: bounded, as holders
        // are kept for the program's life.
        const float fExpected = std::clamp((fTo - fFrom) * kBurst.m_pDesc->m_fFrequency, 0.0f, SHOT_BURST_MAX);
        // The fraction left over becomes a chance, which keeps the average rate independent of the
        // frame rate. At frequency 50 a step of 0.05 expects 2.5: two tracers, and a third about
        // half the time.
        int n = int(fExpected);
        const float r = RandomFloat(kRandom, 0.0f, 1.0f);
        if (fExpected - float(n) > r)
            ++n;
        for (int k = 0; k < n; ++k)
            EmitTracer(kBurst);
        // Tested after emitting, so the last stretch of a burst still counts. After an erase the
        // index stays, as the next burst has moved into its place.
        if (fTime >= kBurst.m_fEndTime)
            m_Bursts.erase(m_Bursts.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    m_fTime = fTime;
    // Flashes before billboards: the glows follow this frame's flicker.
    for (int iKind : {SHOT_TRACE, SHOT_MUZZLE, SHOT_INSTANT, SHOT_BILLBOARD})
        for (CInstanceHolder* p : m_aHolders[iKind])
            p->UpdateInstances(fTime);
}

// For jumps of the clock. Waiting bursts are dropped, and m_fTime moves along because a stored
// time ahead of the clock would give new bursts an empty span until the clock caught up.
void CInstanceManager::SetTime(float fTime)
{
    m_fTime = fTime;
    m_Bursts.clear();
    for (int iKind : {SHOT_MUZZLE, SHOT_TRACE, SHOT_INSTANT, SHOT_BILLBOARD})
        for (CInstanceHolder* p : m_aHolders[iKind])
            p->Reset(fTime);
}

// Takes the holders out of the scene but keeps them, their descriptions and the waiting bursts.
void CInstanceManager::Clear()
{
    for (auto& kHolders : m_aHolders)
        for (CInstanceHolder* p : kHolders)
            p->DetachFromScene();
}

void RemoveInstance(CShotDesc* pDesc, const void* pOwner)
{
    if (!pDesc || !pOwner)
        return;
    for (CInstanceHolder* p : pDesc->m_Holders)
        p->DropOwner(pOwner, -1.0f);
}

namespace
{
Point3 ShotPointOf(const Vec3& k)
{
    return Point3(FixpDetail::ToFloat(k.x), FixpDetail::ToFloat(k.y), FixpDetail::ToFloat(k.z));
}

// TDesc must be the class that belongs to the kind, as the cast is not checked. An unknown name or
// no manager gives null, and the callers below then do nothing.
template <class TDesc>
TDesc* CurrentShotDesc(int iKind, const CQSID& sidDesc)
{
    CInstanceManager* pManager = CInstanceManager::GetCurrent();
    return pManager ? static_cast<TDesc*>(pManager->GetShotDesc(iKind, sidDesc)) : nullptr;
}

class CInstanceShotVisuals : public IShotVisuals
{
public:
    // With an unknown name the manager is not called at all, so an earlier burst of the same owner
    // goes on.
    void QueueTrace(const CQSID& sidDesc, const Vec3& kStart, const Vec3& kEnd, TFixp xDuration,
                    const void* pOwner) override
    {
        if (auto* pDesc = CurrentShotDesc<CTraceDesc>(SHOT_TRACE, sidDesc))
            CInstanceManager::GetCurrent()->QueueTrace(pDesc, ShotPointOf(kStart), ShotPointOf(kEnd),
                                                       FixpDetail::ToFloat(xDuration), pOwner);
    }
    void AddMuzzleFlash(const CQSID& sidDesc, NiAVObject* pkNode, TFixp xDuration, const void* pOwner) override
    {
        if (auto* pDesc = CurrentShotDesc<CMuzzleDesc>(SHOT_MUZZLE, sidDesc))
            CInstanceManager::GetCurrent()->AddMuzzleFlash(pDesc, pkNode, FixpDetail::ToFloat(xDuration), pOwner);
    }
    void AddInstantShot(const CQSID& sidDesc, const void* pOwner, const Vec3& kStart, const Vec3& kEnd) override
    {
        if (auto* pDesc = CurrentShotDesc<CInstantShotDesc>(SHOT_INSTANT, sidDesc))
            CInstanceManager::GetCurrent()->AddInstantShot(pDesc, pOwner, ShotPointOf(kStart), ShotPointOf(kEnd));
    }
    // Looks among the muzzle descriptions only, so tracers and beams of the owner are left alone.
    // The global function is qualified because this method hides its name.
    void RemoveInstance(const CQSID& sidDesc, const void* pOwner) override
    {
        ::RemoveInstance(CurrentShotDesc<CMuzzleDesc>(SHOT_MUZZLE, sidDesc), pOwner);
    }
};
}  // namespace

IShotVisuals& InstanceManagerShotVisuals()
{
    static CInstanceShotVisuals s_kVisuals;
    return s_kVisuals;
}

namespace
{
// Installs the sink during static initialisation. The sink is a function-local static, built on
// the first call, so the order of source files does not matter to it.
const bool s_bShotVisualsInstalled = (IShotVisuals::SetCurrent(&InstanceManagerShotVisuals()), true);
}  // namespace

CInstanceManager* CreateShotInstances()
{
    return new CInstanceManager;
}

void DestroyShotInstances(CInstanceManager* pManager)
{
    delete pManager;
}

QCLASS_REGISTER(CInstanceManager, CQObject)
