/*
 * Loads sky models through the map host, hangs one of them under the scene root and paints its
 * grey textures from the map's colours. The constructor runs Load, which fills the default sky and
 * the preloaded list, and Show then attaches the chosen root. LoadSet later exchanges that root
 * for another preloaded one and calls Show again. Colorize walks the shown root and hands each
 * base texture to ColorizeSkyPixels. The shared state is m_spRoot: while it is null, showing,
 * updating, colouring and following the camera do nothing. Release, called by the destructor,
 * gives the models back to the host.
 */
#include "Src/Common/Render/SkyBox.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IEnvChanger.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Render/RenderClasses.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQVarObject.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
int MarkSkyObject(NiAVObject* pkObject, const char*, void*)
{
    return MarkSkyGeometry(pkObject) ? 1 : 0;
}

// Without a map the sky still updates, at time 0.
float SkyTime(const TSkyBox& kSky)
{
    return kSky.m_pMap ? kSky.m_pMap->GetTime() : 0.0f;
}

float ClampSkyUnit(float f)
{
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// A null entry gives an empty string, which Load and LoadSet both take to mean that the entry has
// no sky of its own.
CQString EntrySkySet(IEnvChanger* pEntry)
{
    CQString strSet;
    if (pEntry)
        pEntry->GetEnvVars().GetStr(strSet, CQSID("sky_set"));
    return strSet;
}

// Carries the colours through the traversal's void pointer. It lives on the stack of Colorize,
// which is enough because the walk ends before that method returns.
struct TColorizeWalk
{
    TSkyColorize kColors;
};

int ColorizeSkyObject(NiAVObject* pkObject, const char*, void* pvWalk)
{
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    auto* pkTexturing = pkGeometry ? static_cast<NiTexturingProperty*>(
                                         pkGeometry->GetPropertyByType(NiProperty::TEXTURING))
                                   : nullptr;
    NiSourceTexture* pkTexture =
        pkTexturing ? DynamicCast<NiSourceTexture>(pkTexturing->GetBaseTexture()) : nullptr;
    if (!pkTexture)
        return 1;
    // Painting needs a buffer in memory. The first colouring loads it from the file, and later
    // ones write into the same buffer.
    if (!pkTexture->GetPixelData())
        pkTexture->LoadPixelDataFromFile();
    NiPixelData* pkPixels = pkTexture->GetPixelData();
    // The grey image read again, so that colouring starts from it every time.
    NiPixelDataPtr spSource = pkTexture->ReadPixelDataFromFile();
    if (!pkPixels || !spSource)
        return 1;
    if (!ColorizeSkyPixels(*spSource, *pkPixels, static_cast<TColorizeWalk*>(pvWalk)->kColors))
        return 1;
    // The painted picture exists only in memory, so the renderer must not fetch the texture from
    // its file, and the change mark makes it upload the new pixels. A texture that could not be
    // painted returns earlier and gets neither.
    pkTexture->SetRendererLoads(false);
    pkPixels->MarkAsChanged();
    return 1;
}
} // namespace

TSkyColorize TSkyColorize::FromMap(BaseMap& kMap)
{
    TSkyColorize k;
    kMap.GetColor(CQSID("sky_colorize_low"), k.afLow);
    kMap.GetColor(CQSID("sky_colorize_mid"), k.afMid);
    kMap.GetColor(CQSID("sky_colorize_high"), k.afHigh);
    GetVarFloat(&kMap, k.fMidpoint, CQSID("sky_colorize_midpoint"));
    kMap.GetColor(CQSID("sky_color_horizon"), k.afHorizon);
    kMap.GetColor(CQSID("sky_color_middle"), k.afMiddle);
    kMap.GetColor(CQSID("sky_color_zenith"), k.afZenith);
    GetVarFloat(&kMap, k.fGradient, CQSID("sky_gradient"));
    GetVarFloat(&kMap, k.fAlphaGradient, CQSID("sky_colorize_alpha_gradient"));
    return k;
}

bool ColorizeSkyPixels(const NiPixelData& kSource, NiPixelData& kTarget, const TSkyColorize& k)
{
    const uint32_t uiWidth = kTarget.GetWidth(0);
    const uint32_t uiHeight = kTarget.GetHeight(0);
    const uint32_t uiSourceStep = kSource.GetBytesPerPixel();
    const uint32_t uiTargetStep = kTarget.GetBytesPerPixel();
    const uint8_t* pucSource = kSource.GetPixels(0);
    uint8_t* pucTarget = kTarget.GetPixels(0);
    // Everything is checked before the first write, so a refused image keeps its old pixels. The
    // products are taken in 64 bits because 65536 x 65536 pixels would wrap to 0 in 32 bits and
    // pass the size test.
    if (!pucSource || !pucTarget || uiWidth == 0 || uiHeight == 0 || kSource.GetWidth(0) != uiWidth ||
        kSource.GetHeight(0) != uiHeight || uiSourceStep < 3 || uiTargetStep < 3 ||
        uint64_t(uiWidth) * uiHeight * uiSourceStep > kSource.GetSizeInBytes(0) ||
        uint64_t(uiWidth) * uiHeight * uiTargetStep > kTarget.GetSizeInBytes(0))
        return false;
    // The default midpoint 0.5 gives 127.5, cut to 127. A midpoint of 0 gives 0, and then the
    // branch that divides by iMid is never entered.
    const int iMid = int(ClampSkyUnit(k.fMidpoint) * 255.0f);
    const float fA = k.fAlphaGradient;
    for (uint32_t r = 0; r < uiHeight; r++) {
        // t stays below 1, so a gradient of 1 never reaches the division by 1 - fGradient, and a
        // gradient of 0 never reaches the division by fGradient. With height 4 and gradient 0.5
        // the rows are pure zenith, half zenith and half middle, pure middle, then half middle and
        // half horizon.
        const float t = float(r) / float(uiHeight);
        float afGradient[3];
        for (int c = 0; c < 3; c++) {
            if (t >= k.fGradient) {
                const float u = (t - k.fGradient) / (1.0f - k.fGradient);
                afGradient[c] = k.afMiddle[c] * (1.0f - u) + k.afHorizon[c] * u;
            } else {
                const float u = t / k.fGradient;
                afGradient[c] = k.afMiddle[c] * u + k.afZenith[c] * (1.0f - u);
            }
        }
        // Rows are taken as tightly packed, with no padding between them. Source and target keep
        // separate steps because one may have three bytes per pixel and the other four.
        const uint8_t* pucIn = pucSource + size_t(r) * uiWidth * uiSourceStep;
        uint8_t* pucOut = pucTarget + size_t(r) * uiWidth * uiTargetStep;
        for (uint32_t x = 0; x < uiWidth; x++, pucIn += uiSourceStep, pucOut += uiTargetStep) {
            const int s = pucIn[0];
            for (int c = 0; c < 3; c++) {
                float fColor;
                // With the default colours and iMid 127, a grey of 191 lies above the midpoint: f
                // = 64 / 128 = 0.5, the colour is 0.5 x 0.5 + 1 x 0.5 = 0.75, and the byte written
                // is 191.
                if (s < iMid) {
                    const float f = float(s) / float(iMid);
                    fColor = k.afLow[c] * (1.0f - f) + k.afMid[c] * f;
                } else {
                    // At a midpoint of 255 the only value left is the middle colour.
                    const float f = iMid == 255 ? 0.0f : float(s - iMid) / float(255 - iMid);
                    fColor = k.afMid[c] * (1.0f - f) + k.afHigh[c] * f;
                }
                // Neither the map's colours nor the alpha gradient are limited beforehand, so the
                // blend can leave 0 to 1. Converting such a value to a byte would be undefined.
                const float fResult = ClampSkyUnit(fColor * (1.0f - fA) + afGradient[c] * fA);
                pucOut[c] = uint8_t(fResult * 255.0f);
            }
        }
    }
    return true;
}

bool MarkSkyGeometry(NiAVObject* pkObject)
{
    if (NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject))
        pkGeometry->SetRenderClass(RENDER_CLASS_SKY);
    return true;
}

CQString TSkyBox::SkyPath(const char* pszSet)
{
    const char* psz = pszSet ? pszSet : "";
    // This test is case-sensitive and comes before the lower-casing: "Galaxy" takes the special
    // path, while "galaxy" becomes data/models/sky/galaxy/sky.nif.
    if (strcmp(psz, "Galaxy") == 0)
        return CQString("data/models/galaxy/sky.nif");
    std::string strPath = std::string("data/models/sky/") + psz + "/sky.nif";
    // Names that differ only in case end up with one path, which LoadSet uses to find a sky. The
    // cast matters because tolower is undefined for negative char values.
    for (char& c : strPath)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return CQString(strPath.c_str());
}

TSkyBox::TSkyBox(BaseMap* pMap) : m_pMap(pMap)
{
    if (pMap)
        m_strName = pMap->GetSkySetName();
    Load();
}

TSkyBox::~TSkyBox()
{
    Release();
}

void TSkyBox::Release()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    // The root leaves the scene before its model goes back to the host, so the scene never shows a
    // model that has been returned.
    if (m_spRoot) {
        if (NiNode* pkParent = m_spRoot->GetParent())
            pkParent->DetachChild(m_spRoot);
        m_spRoot = nullptr;
    }
    if (m_kDefault.pModel && pHost)
        pHost->ReleaseModelInstance(m_kDefault.pModel);
    m_kDefault = TSky();
    // m_kShown is a copy of the default or of a list entry. It is only cleared, since releasing it
    // as well would give the same model back twice.
    m_kShown = TSky();
    for (TSky& kSky : m_lstModels) {
        if (pHost && kSky.pModel)
            pHost->ReleaseModelInstance(kSky.pModel);
    }
    m_lstModels.clear();
    m_strName = "";
}

TSkyBox::TSky TSkyBox::LoadSky(const char* pszSet, bool bMark)
{
    TSky kSky;
    IMapHost* pHost = IMapHost::GetCurrent();
    // The path is kept even when no model comes back, so a failed default sky can still be
    // compared by path in LoadSet.
    kSky.strPath = SkyPath(pszSet);
    kSky.pModel = pHost ? pHost->GetModelInstance(kSky.strPath.GetText()) : nullptr;
    if (bMark && kSky.pModel && kSky.pModel->GetRoot())
        TraverseScene(kSky.pModel->GetRoot(), MarkSkyObject, nullptr, nullptr);
    return kSky;
}

void TSkyBox::Load()
{
    // A second call while a default model is held would overwrite it without giving it back. After
    // Release the name is empty too, so Load does nothing until a name is set.
    if (m_strName.IsEmpty() || m_kDefault.pModel)
        return;
    // This set loads no entry skies and leaves its geometry's render class as it is. With the list
    // empty, LoadSet can only choose the default.
    if (strcmp(m_strName.GetText(), "Galaxy") == 0) {
        m_kDefault = LoadSky(m_strName.GetText(), false);
    } else {
        m_kDefault = LoadSky(m_strName.GetText(), true);
        const size_t uCount = m_pMap ? m_pMap->GetEnvChangerCount() : 0;
        for (size_t i = 0; i < uCount; i++) {
            const CQString strSet = EntrySkySet(m_pMap->GetEnvChanger(i));
            if (strSet.IsEmpty())
                continue;
            // Two entries that name the same set each get a record here, and Release gives each
            // one back, so requests and releases stay paired.
            TSky kSky = LoadSky(strSet.GetText(), true);
            if (kSky.pModel)
                m_lstModels.push_back(kSky);
        }
    }
    m_kShown = m_kDefault;
    m_spRoot = m_kShown.pModel ? m_kShown.pModel->GetRoot() : nullptr;
    if (!m_spRoot)
        return;
    // Colouring comes before Show because Show ends by rendering the sky into the environment cube
    // map, which should already have the painted textures.
    if (strncasecmp(m_strName.GetText(), "bw_", 3) == 0)
        Colorize();
    Show();
}

void TSkyBox::Show()
{
    if (!m_spRoot)
        return;
    m_spRoot->SetSelectiveUpdate(true);
    m_spRoot->SetName("skybox");
    m_spRoot->UpdateProperties();
    IMapHost* pHost = IMapHost::GetCurrent();
    // The root is attached before the update so that its world transforms are computed under the
    // scene root. The parent is then refreshed upward to take in the new child.
    if (NiNode* pkSceneRoot = pHost ? pHost->GetSceneRoot() : nullptr)
        pkSceneRoot->AttachChild(m_spRoot);
    m_spRoot->Update(SkyTime(*this), false);
    if (NiNode* pkParent = m_spRoot->GetParent())
        pkParent->UpdateUpward();
    SetSceneFog(*this);
}

void TSkyBox::LoadSet(CQSID sidEntry)
{
    // The default is the fallback for each way the search can fail. The first entry with the
    // wanted name ends the search, even if it has no sky set.
    TSky kCandidate = m_kDefault;
    const size_t uCount = m_pMap && !sidEntry.IsNull() ? m_pMap->GetEnvChangerCount() : 0;
    for (size_t i = 0; i < uCount; i++) {
        IEnvChanger* pEntry = m_pMap->GetEnvChanger(i);
        CQSID sidName;
        if (!pEntry || !pEntry->GetEnvVars().GetSID(CQSID("name"), sidName, false) || sidName != sidEntry)
            continue;
        const CQString strSet = EntrySkySet(pEntry);
        if (!strSet.IsEmpty()) {
            const CQString strPath = SkyPath(strSet.GetText());
            for (const TSky& kSky : m_lstModels) {
                if (kSky.strPath.Equals(strPath.GetText())) {
                    kCandidate = kSky;
                    break;
                }
            }
        }
        break;
    }
    // The path serves as the sky's identity: asking for the one already shown leaves the scene and
    // the cube map untouched. A candidate without a model also leaves the current sky in place.
    if (!kCandidate.pModel || kCandidate.strPath.Equals(m_kShown.strPath.GetText()))
        return;
    if (m_spRoot) {
        if (NiNode* pkParent = m_spRoot->GetParent())
            pkParent->DetachChild(m_spRoot);
    }
    m_kShown = kCandidate;
    m_spRoot = m_kShown.pModel->GetRoot();
    Show();
}

void TSkyBox::Update()
{
    if (!m_spRoot)
        return;
    // The textures are painted first, so that the cube map rendered at the end of this method has
    // the new colours.
    Colorize();
    m_spRoot->UpdateProperties();
    m_spRoot->Update(SkyTime(*this), false);
    if (NiNode* pkParent = m_spRoot->GetParent())
        pkParent->UpdateUpward();
    SetSceneFog(*this);
}

void TSkyBox::Colorize()
{
    if (!m_spRoot || !m_pMap)
        return;
    // The colours are read once before the walk, so all textures of the sky are painted from the
    // same values.
    TColorizeWalk kWalk{TSkyColorize::FromMap(*m_pMap)};
    TraverseScene(m_spRoot, ColorizeSkyObject, nullptr, &kWalk);
}

void TSkyBox::FollowCamera(NiCamera* pkCamera)
{
    if (!m_spRoot || !pkCamera)
        return;
    // Moving the root with the camera keeps the viewer at the model's origin, so the sky never
    // comes nearer. Only transforms are refreshed here; textures, fog and cube map are left alone.
    m_spRoot->SetTranslate(pkCamera->GetWorldTranslate());
    const float fTime = SkyTime(*this);
    m_spRoot->UpdateRigidDownward(fTime, false);
    m_spRoot->UpdateDownward(fTime, false);
    if (NiNode* pkParent = m_spRoot->GetParent())
        pkParent->UpdateUpward();
}

void SetSceneFog(TSkyBox& kSky)
{
    if (!kSky.m_spRoot)
        return;
    // A fog property already on the root is used again, so repeated calls from Show and Update do
    // not pile up properties.
    auto* pkFog = static_cast<NiFogProperty*>(kSky.m_spRoot->GetPropertyByType(NiProperty::FOG));
    if (!pkFog) {
        pkFog = new NiFogProperty;
        kSky.m_spRoot->AttachProperty(pkFog);
    }
    // Only the fog bits are cleared and the other flags stay. UpdateProperties then passes the
    // property down to the geometry, which must happen before the cube map is rendered.
    pkFog->SetFlags(uint16_t(pkFog->GetFlags() & ~NiFogProperty::FOG_MASK));
    kSky.m_spRoot->UpdateProperties();
    if (IMapHost* pHost = IMapHost::GetCurrent())
        pHost->RenderEnvironmentCubeMap(kSky.m_spRoot);
}
