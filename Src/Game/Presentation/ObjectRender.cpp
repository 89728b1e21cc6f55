/*
 * Keeps a list of renderers that each draw a scene through their own camera into a texture, and
 * fills such a scene with an animated portrait model. SetObject drops the old model, clones the
 * new one, prepares lighting, shaders and camera, then collects the portrait sequences and starts
 * one. When a sequence ends, the animator's callback asks PlayPortrait for the next. Init must
 * come before SetObject, because it creates the camera without which no object can be shown. The
 * application's clock, renderer and random generator are shared by all of them.
 */
#include "Src/Game/Presentation/ObjectRender.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numbers>
#include <strings.h>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Render/RenderClasses.h"
#include "Src/Game/App/CGameApp.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiViewFrustum.h"
#include "engine/scene/TexturePrefs.h"
#include "engine/scene/animation/AnimationCallback.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiKfmDescription.h"
#include "library/foundation/CQRandom.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// A static inside the function exists from the first call on, so the list is usable whatever the
// order of static initialisation.
std::vector<CObjRenderer*>& ObjRendererList()
{
    static std::vector<CObjRenderer*> s_aRenderers;
    return s_aRenderers;
}

NiDX9Renderer* ObjRenderRenderer()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetRenderer() : nullptr;
}

float ObjRenderAppTime()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetTime() : 0.0f;
}

bool PortraitPrefixed(const char* pszName)
{
    static const char* const s_apszPrefixes[] = {"_Skin", "_Units", "_BSkin", "_Bld", "_Embel", "_Misc_ColorOnly"};
    for (const char* pszPrefix : s_apszPrefixes)
        if (strncasecmp(pszName, pszPrefix, std::strlen(pszPrefix)) == 0)
            return true;
    return false;
}

// Removes every case-insensitive occurrence of the part; true when one was
// found at an offset of at least iFrom.
bool CutEveryNoCase(std::string& rName, const char* pszPart, size_t uFrom = 0)
{
    // The position stays put after a cut, so text that moves up into the gap is tested too: both
    // parts of "_Skin_Tint_Tint" go, each at offset 5. Offsets count in the already shortened
    // name. The part must not be empty, or the loop would never advance.
    const size_t uLength = std::strlen(pszPart);
    bool bFound = false;
    for (size_t uAt = 0; uAt + uLength <= rName.size();) {
        if (strncasecmp(rName.c_str() + uAt, pszPart, uLength) == 0) {
            bFound = bFound || uAt >= uFrom;
            rName.erase(uAt, uLength);
        } else {
            ++uAt;
        }
    }
    return bFound;
}

// Carries the texture through the void pointer of TraverseScene; it lives on the stack of
// PrepareModelScene for the length of that walk.
struct TPortraitWalk
{
    NiTexture* m_pkShaderTexture;
};

// Geometry without a texturing property is left as it is; the others get a new shader map in slot
// 1.
int PortraitShaderMapCallback(NiAVObject* pkObject, const char*, void* pvWalk)
{
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    NiTexturingProperty* pkTexturing =
        pkGeometry ? static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING))
                   : nullptr;
    if (pkTexturing) {
        NiTexture* pkTexture = static_cast<TPortraitWalk*>(pvWalk)->m_pkShaderTexture;
        pkTexturing->SetShaderMap(1, new NiTexturingProperty::ShaderMap(pkTexture, 1,
                                                                        NiTexturingProperty::CLAMP_S_CLAMP_T,
                                                                        NiTexturingProperty::FILTER_BILERP, 1));
    }
    return 1;
}

int PortraitShaderNameCallback(NiAVObject* pkObject, const char*, void*)
{
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    NiShader* pkShader = pkGeometry ? pkGeometry->GetShader() : nullptr;
    const char* pszName = pkShader ? pkShader->GetName() : nullptr;
    if (!pszName)
        return 1;
    const std::string strNew = CObjectRender::PortraitShaderName(pszName);
    // The comparison ignores case, so a name that differs just in case, such as "_Skin_tint"
    // against "_Skin_Tint", keeps its shader.
    if (strcasecmp(strNew.c_str(), pszName) != 0)
        AssignShaderByName(pkGeometry, strNew.c_str(), pkShader->GetImplementation());
    return 1;
}
}  // namespace

//------------------------------------------------------------------------
// CObjRenderer

CObjRenderer::CObjRenderer() = default;

// The list holds plain pointers, so the renderer must take itself out before it is gone.
CObjRenderer::~CObjRenderer()
{
    std::vector<CObjRenderer*>& list = ObjRendererList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    m_spScene = nullptr;
    m_spCamera = nullptr;
    m_spTexture = nullptr;
}

const std::vector<CObjRenderer*>& CObjRenderer::GetRenderers()
{
    return ObjRendererList();
}

// Succeeds even when no texture can be made, for want of a renderer or a positive size; Render
// then returns early. A repeated call does not list the renderer twice, but it does clear the
// ready flag.
bool CObjRenderer::Init(int iSize, int iSecondSize)
{
    m_iSize = iSize;
    m_iSecondSize = iSecondSize;
    m_bAnimate = true;
    m_bReady = false;
    std::vector<CObjRenderer*>& list = ObjRendererList();
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
    TexturePrefs kPrefs;
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_DEFAULT;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_DEFAULT;
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_SMOOTH;
    kPrefs.m_iPrefWord3 = 0;
    kPrefs.m_iPrefWord4 = -1;
    NiRenderer* pkRenderer = GetTargetRenderer();
    m_spTexture = pkRenderer && iSize > 0
                      ? NiRenderedTexture::Create(kPrefs, static_cast<uint32_t>(iSize), static_cast<uint32_t>(iSize),
                                                  pkRenderer)
                      : nullptr;
    return true;
}

NiRenderer* CObjRenderer::GetTargetRenderer()
{
    return ObjRenderRenderer();
}

// The camera is updated even when the scene is not animated.
void CObjRenderer::Update(float fTime)
{
    if (m_bAnimate && m_spScene)
        m_spScene->Update(fTime);
    if (m_spCamera)
        m_spCamera->Update(fTime);
}

// Without a camera even m_spScene stays unchanged. Properties and effects are pushed down the tree
// here, so a light has to be attached to the scene before this call to take effect.
void CObjRenderer::SetScene(NiAVObject* pkScene)
{
    if (!m_spCamera)
        return;
    m_spScene = pkScene;
    if (pkScene) {
        pkScene->Update(ObjRenderAppTime());
        pkScene->UpdateProperties();
        pkScene->UpdateEffects();
    }
    m_spCamera->SetScene(pkScene);
}

void CObjRenderer::UpdateAndRenderAll(float fTime)
{
    // Iterating over a copy keeps the loop valid if the list changes meanwhile. The entries are
    // plain pointers, so no renderer may be destroyed during the pass.
    const std::vector<CObjRenderer*> list = ObjRendererList();
    for (CObjRenderer* pRenderer : list) {
        if (!pRenderer->IsReady() || !pRenderer->GetCamera())
            continue;
        pRenderer->Update(fTime);
        pRenderer->Render();
    }
}

//------------------------------------------------------------------------
// CObjectRender

const char* const CObjectRender::CAMERA_NODE = "portrait_cam_pos";

// Hands the animator's end-of-sequence events to the renderer.
class CObjectRender::CPortraitCallback final : public AnimationCallback
{
public:
    explicit CPortraitCallback(CObjectRender& kOwner) : m_kOwner(kOwner) {}
    void OnSequenceActivated(NiCharacterAnimator*, int32_t, float, float) override {}
    void OnSequenceDeactivated(NiCharacterAnimator*, int32_t, float, float) override {}
    void OnTextKey(NiCharacterAnimator*, int32_t, const char*, float, float) override {}
    // Each finished sequence leads to a new choice, which keeps the portrait moving without a
    // timer.
    void OnSequenceEnd(NiCharacterAnimator*, int32_t, float, float) override { m_kOwner.PlayPortrait(-1); }

private:
    CObjectRender& m_kOwner;
};

CObjectRender::CObjectRender() = default;

// ClearObject has to run first: it takes the callback off the animator, which must not keep a
// pointer to it after the delete.
CObjectRender::~CObjectRender()
{
    ClearObject();
    delete m_pCallback;
}

// Shadows are cut before tint, and one tint goes back at the end: "_Skin_Shadows_Tint_Glow"
// becomes "_Skin_Tint_Glow", then "_Skin_Glow", then "_Skin_Glow_Tint". A name without a known
// prefix returns untouched, even if it contains either part.
std::string CObjectRender::PortraitShaderName(const char* pszName)
{
    std::string strName(pszName ? pszName : "");
    if (!PortraitPrefixed(strName.c_str()))
        return strName;
    CutEveryNoCase(strName, "_Shadows");
    if (CutEveryNoCase(strName, "_Tint", 1))
        strName += "_Tint";
    return strName;
}

bool CObjectRender::Init(int iSize, int iSecondSize)
{
    CObjRenderer::Init(iSize, iSecondSize);
    m_pModel = nullptr;
    m_aPortraits.clear();
    m_spCamera = new NiCamera;
    ViewFrustum kFrustum;
    // Equal extents on both axes match the square texture. At half a unit either side per unit of
    // distance the view is about 53 degrees wide.
    kFrustum.m_fLeft = -0.5f;
    kFrustum.m_fRight = 0.5f;
    kFrustum.m_fTop = 0.5f;
    kFrustum.m_fBottom = -0.5f;
    kFrustum.m_fNear = 0.0f;
    kFrustum.m_fFar = 150000.0f;
    kFrustum.m_bOrtho = false;
    SetCameraFrustum(kFrustum, m_spCamera);
    NiViewport kPort;
    kPort.m_fLeft = 0.0f;
    kPort.m_fRight = 1.0f;
    kPort.m_fTop = 1.0f;
    kPort.m_fBottom = 0.0f;
    m_spCamera->SetViewPort(kPort);
    // The scene of a portrait has no light of its own: one from the camera,
    // of the sun's colour over the sky's ambient of the main scene.
    m_spLight = new NiDirectionalLight;
    m_spLight->SetAmbientColor(Color(0.69f * 0.5f, 0.76f * 0.5f, 0.82f * 0.5f));
    m_spLight->SetDiffuseColor(Color(1.5f, 1.5f, 1.5f));
    m_spLight->SetSpecularColor(Color(1.0f, 1.0f, 1.0f));
    ClearObject();
    return true;
}

NiCharacterAnimator* CObjectRender::GetAnimator() const
{
    return m_pModel ? m_pModel->m_spAnimator.Get() : nullptr;
}

// The animator goes first, so that the scene update after it carries the new pose into the world
// transforms. It runs regardless of m_bAnimate.
void CObjectRender::Update(float fTime)
{
    if (NiCharacterAnimator* pkAnimator = GetAnimator())
        pkAnimator->Update(fTime);
    CObjRenderer::Update(fTime);
}

// Without an application or generator the draw is 0, which makes PlayPortrait take its random
// branch and, with DrawRandomRange also 0, the first portrait.
uint32_t CObjectRender::DrawRandom()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr;
    return pRandom ? pRandom->Next() : 0;
}

uint32_t CObjectRender::DrawRandomRange(uint32_t uHigh)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr;
    return pRandom ? RandomRange(uHigh, *pRandom, 0) : 0;
}

NiTexture* CObjectRender::GetPortraitShaderTexture()
{
    return GetModelServices().GetModelTexture();
}

// Needs both a model and a camera; SetObject checks for them before calling. The scene is shown
// first because its update computes the world rotation that PlacePortraitCamera reads from the
// camera node.
void CObjectRender::PrepareModelScene(const char* pszCameraNode)
{
    NiNode* pkRoot = m_pModel->GetRoot();
    m_spCamera->SetRenderer(ObjRenderRenderer());
    ShowPortraitScene(pkRoot);
    TPortraitWalk kWalk{GetPortraitShaderTexture()};
    TraverseScene(pkRoot, &PortraitShaderMapCallback, nullptr, &kWalk);
    TraverseScene(pkRoot, &PortraitShaderNameCallback, nullptr, nullptr);

    PlacePortraitCamera(pkRoot, pszCameraNode);
}

// The light is attached before SetScene, whose UpdateEffects call makes the nodes below the root
// aware of it.
void CObjectRender::ShowPortraitScene(NiNode* pkRoot)
{
    if (m_spLight && pkRoot)
        m_spLight->AttachAffectedNode(pkRoot);
    SetScene(pkRoot);
}

void CObjectRender::PlacePortraitCamera(NiNode* pkRoot, const char* pszCameraNode)
{
    if (!m_spCamera)
        return;
    NiAVObject* pkNode = pkRoot && pszCameraNode ? pkRoot->GetObjectByName(pszCameraNode) : nullptr;
    Matrix3 kZ;
    kZ.MakeZRotation(-std::numbers::pi_v<float> / 2.0f);
    if (pkNode) {
        m_spCamera->SetRotate(pkNode->GetWorldRotate() * kZ);
        m_spCamera->SetTranslate(pkNode->GetTranslate());
    } else {
        // The model stands 600 units ahead of the camera. There the view spans 300 units above and
        // below the camera's height of 150, so heights from -150 to 450 are visible and the
        // model's origin at 80 lies inside.
        if (pkRoot)
            pkRoot->SetTranslate(Point3(0.0f, 600.0f, 80.0f));
        // Looking along +y with +z up (the columns: view, up, right).
        Matrix3 kX;
        kX.MakeXRotation(-std::numbers::pi_v<float> / 2.0f);
        m_spCamera->SetRotate(kZ * kX);
        m_spCamera->SetTranslate(Point3(0.0f, 0.0f, 150.0f));
    }
    if (pkRoot)
        pkRoot->Update(ObjRenderAppTime());
    // The camera has to be updated before the light copies its world rotation, or the light would
    // take the previous one.
    m_spCamera->Update(ObjRenderAppTime());
    if (m_spLight) {
        m_spLight->SetRotate(m_spCamera->GetWorldRotate());
        m_spLight->Update(ObjRenderAppTime());
    }
}

// The results are positions in rTable, not sequence ids. From (3, "idle"), (5, "portrait_base"),
// (7, "portrait_wave") and (9, "portrait_select") the table is 5, 7, 9 with base 0 and select 2.
// With no portrait at all the table is empty, base is 0 and select is -1.
void CObjectRender::ChoosePortraits(const std::vector<std::pair<int32_t, std::string>>& sequences,
                                    std::vector<int32_t>& rTable, int& rBase, int& rSelect)
{
    rTable.clear();
    rBase = rSelect = -1;
    for (const auto& [iId, strName] : sequences) {
        if (strncasecmp(strName.c_str(), "portrait_", 9) != 0)
            continue;
        // The table's size before the push_back is the position this entry is about to get.
        if (strcasecmp(strName.c_str(), "portrait_base") == 0)
            rBase = static_cast<int>(rTable.size());
        if (strcasecmp(strName.c_str(), "portrait_select") == 0)
            rSelect = static_cast<int>(rTable.size());
        rTable.push_back(iId);
    }
    if (rBase < 0)
        rBase = 0;
    if (rSelect < 0)
        rSelect = static_cast<int>(rTable.size()) - 1;
}

bool CObjectRender::CollectPortraits()
{
    NiCharacterAnimator* pkAnimator = GetAnimator();
    NiKfmDescription* pkDescription = pkAnimator ? pkAnimator->GetDescription() : nullptr;
    m_aPortraits.clear();
    m_iBaseIndex = m_iSelectIndex = -1;
    if (!pkDescription)
        return false;
    uint32_t* puIds = nullptr;
    // The id array is allocated for the caller, so it is copied and then freed with the matching
    // container function.
    const uint32_t uCount = pkDescription->GetSequenceIDs(puIds);
    std::vector<uint32_t> ids(puIds, puIds + uCount);
    NiContainerFree(puIds);
    // The description's map has no order of its own: sequence id order.
    std::sort(ids.begin(), ids.end());
    std::vector<std::pair<int32_t, std::string>> sequences;
    for (uint32_t uId : ids) {
        const NiKfmDescription::KfmSequence* pkSequence = pkDescription->GetSequence(uId);
        sequences.emplace_back(static_cast<int32_t>(uId), pkSequence && pkSequence->m_pcName ? pkSequence->m_pcName : "");
    }
    ChoosePortraits(sequences, m_aPortraits, m_iBaseIndex, m_iSelectIndex);
    return true;
}

// The id is stored before anything can fail, so asking again for the same id returns true at once
// without another attempt. IsReady tells whether the object was fully set up.
bool CObjectRender::SetObject(const CQSID& sidDefinition, const char* pszCameraNode)
{
    if (sidDefinition == m_sidDefinition)
        return true;
    ClearObject();
    m_sidDefinition = sidDefinition;
    m_bReady = false;
    if (sidDefinition.IsNull())
        return true;
    CObjectDef* pDef = g_Data ? g_Data->GetObjectDef(sidDefinition) : nullptr;
    if (!pDef || !m_spCamera)
        return false;
    TModelData* pCached = g_Data->GetModel(pDef->m_sModel.GetText());
    m_pModel = pCached ? pCached->Clone(TModelData::CLONE_FAST) : nullptr;
    if (!m_pModel)
        return false;
    // A private copy: never given back to the cache's pool.
    m_pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
    PrepareModelScene(pszCameraNode);
    NiCharacterAnimator* pkAnimator = GetAnimator();
    // A model without an animator stays loaded and set as the scene, but the renderer is not
    // marked ready, so UpdateAndRenderAll passes over it.
    if (!pkAnimator)
        return false;
    // Made once and used again for later objects; the destructor deletes it.
    if (!m_pCallback)
        m_pCallback = new CPortraitCallback(*this);
    pkAnimator->SetCallbackObject(m_pCallback);
    pkAnimator->RegisterCallback(NiCharacterAnimator::EVENT_END, NiCharacterAnimator::ANY_SEQUENCE, nullptr);
    CollectPortraits();
    if (!m_aPortraits.empty())
        PlayPortrait(-1);
    m_bReady = true;
    return true;
}

void CObjectRender::PlayPortrait(int iIndex)
{
    NiCharacterAnimator* pkAnimator = GetAnimator();
    if (!pkAnimator || m_aPortraits.empty())
        return;
    const int iCount = static_cast<int>(m_aPortraits.size());
    if (iIndex < 0) {
        iIndex = m_iBaseIndex;
        const uint32_t uDraw = DrawRandom();
        // The remainder runs from 0 to 100, so 11 of 101 values, about one in nine, lead to a
        // random portrait. A draw of 205 leaves 3 and picks at random; 250 leaves 48 and keeps the
        // base.
        if (uDraw % 101 <= 10)
            iIndex = static_cast<int>(DrawRandomRange(static_cast<uint32_t>(iCount - 1)));
    }
    if (iIndex < 0 || iIndex >= iCount)
        return;
    const int32_t iSequence = m_aPortraits[static_cast<size_t>(iIndex)];
    // A sequence that is already current is not activated again. ClearObject resets the id to -1,
    // so the first choice for a new model gets through.
    if (iSequence == m_iCurrentSequence)
        return;
    m_iCurrentSequence = iSequence;
    SetActiveSequence(iSequence, pkAnimator);
}

// The callback comes off while the animator still exists, and the light lets go of the root before
// the model is released. The ready flag is not touched, but with the scene gone Render returns
// early.
void CObjectRender::ClearObject()
{
    if (NiCharacterAnimator* pkAnimator = GetAnimator()) {
        pkAnimator->UnregisterCallback(NiCharacterAnimator::EVENT_END, NiCharacterAnimator::ANY_SEQUENCE, nullptr);
        // A callback object set by someone else is left in place.
        if (pkAnimator->GetCallbackObject() == m_pCallback)
            pkAnimator->SetCallbackObject(nullptr);
    }
    m_sidDefinition = CQSID();
    // The light lists the model's root by plain pointer.
    if (m_spLight)
        m_spLight->DetachAllAffectedNodes();
    if (m_pModel) {
        if (g_Data)
            g_Data->ReleaseModel(m_pModel);
        else
            delete m_pModel;
    }
    m_pModel = nullptr;
    m_aPortraits.clear();
    m_iBaseIndex = m_iSelectIndex = -1;
    m_iCurrentSequence = -1;
    m_spScene = nullptr;
    if (m_spCamera)
        m_spCamera->SetScene(nullptr);
}

QCLASS_REGISTER(CObjRenderer, CQObject)
QCLASS_REGISTER(CObjectRender, CObjRenderer)
