/*
 * Time controllers that feed looks such as corona, lightning, shield, construction and area
 * marking through named extra data and material colours on scene objects. SetTarget prepares the
 * target and gathers its geometry; Update then writes the changing values, so a controller does
 * nothing useful before it has a target. One controller removes its node after a delay, through a
 * replaceable sink that by default queues a frame task. The rest finds or derives the building
 * texture of a model, and builds lightning beams between pairs of equally named nodes, giving each
 * beam a lightning controller.
 */
#include "Src/Game/Presentation/TimeControllers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTransform.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQTextVariants.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/DebugGeometry.h"
#include "library/scenegraph/SceneTraversal.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQScreenQuad.h"

NI_IMPLEMENT_CLASS(CSceneLookController, NiTimeController)
NI_IMPLEMENT_CLASS(CCorronaController, CSceneLookController)
NI_IMPLEMENT_CLASS(CLightningController, CSceneLookController)
NI_IMPLEMENT_CLASS(CRemoveNodeController, CSceneLookController)
NI_IMPLEMENT_CLASS(CShieldNodeController, CSceneLookController)
NI_IMPLEMENT_CLASS(CProjectController, CSceneLookController)
NI_IMPLEMENT_CLASS(CBuildingController, CSceneLookController)
NI_IMPLEMENT_CLASS(CSafeAreaController, CSceneLookController)

bool CSceneLookController::AcceptsTarget(NiObjectNET* pTarget) const
{
    return DynamicCast<NiAVObject>(pTarget) != nullptr;
}

namespace
{
// An existing float keeps its value; fValue is used only when the entry has to be created. That
// lets SetTarget supply defaults without overwriting what the model brings.
NiFloatExtraData* EnsureTimeFloat(NiObjectNET* pkObject, const char* pszName, float fValue)
{
    if (auto* pkData = DynamicCast<NiFloatExtraData>(pkObject->GetExtraData(CQSID(pszName, true))))
        return pkData;
    auto* pkData = new NiFloatExtraData(fValue);
    pkObject->AddExtraDataNamed(CQSID(pszName, true), pkData);
    return pkData;
}

void WriteTimeFloat(NiObjectNET* pkObject, const char* pszName, float fValue)
{
    EnsureTimeFloat(pkObject, pszName, fValue)->SetValue(fValue);
}

void WriteTimeVector(NiObjectNET* pkObject, const char* pszName, const Point3& kValue)
{
    const float af[3] = {kValue.x, kValue.y, kValue.z};
    auto* pkData = DynamicCast<NiFloatsExtraData>(pkObject->GetExtraData(CQSID(pszName, true)));
    if (!pkData) {
        pkData = new NiFloatsExtraData(3, af);
        pkObject->AddExtraDataNamed(CQSID(pszName, true), pkData);
        // The new entry was built from the values already, so there is nothing left to set.
        return;
    }
    pkData->SetArray(3, af);
}

void ReplaceTimeExtra(NiObjectNET* pkObject, const char* pszName, NiExtraData* pkData)
{
    // Removing first also clears an entry of another type under this name, and gives the object a
    // fresh entry of its own instead of writing into one it may share.
    pkObject->RemoveExtraData(CQSID(pszName, true));
    pkObject->AddExtraDataNamed(CQSID(pszName, true), pkData);
}

float TimeFloatOr(NiObjectNET* pkObject, const char* pszName, float fDefault)
{
    // An entry of another type under this name counts as missing and gives the default.
    auto* pkData = DynamicCast<NiFloatExtraData>(pkObject->GetExtraData(CQSID(pszName, true)));
    return pkData ? pkData->GetValue() : fDefault;
}

int CollectTimeGeometry(NiAVObject* pkObject, const char*, void* pvOut)
{
    if (NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject))
        static_cast<std::vector<NiGeometry*>*>(pvOut)->push_back(pkGeometry);
    // Returning 1 lets the traversal go on, so that all geometry is collected;
    // FindBaseFileTexturing returns 0 to stop at its first hit.
    return 1;
}

std::vector<NiGeometry*> TimeGeometries(NiObjectNET* pkTarget)
{
    // Stays empty for a null target or one that is no scene object, so callers can loop over it
    // without a check.
    std::vector<NiGeometry*> vec;
    if (NiAVObject* pkObject = DynamicCast<NiAVObject>(pkTarget))
        TraverseScene(pkObject, CollectTimeGeometry, nullptr, &vec);
    return vec;
}

// App-init, looping, inactive until started, over the key range [0, 1].
void PrepareLookTiming(NiTimeController& kController)
{
    kController.SetAnimType(NiTimeController::APP_INIT);
    kController.SetCycleType(NiTimeController::LOOP);
    kController.SetActive(false);
}

// The default sink: a frame task of the application.
class CRemoveNodeTask : public CBaseApp::CFrameTask
{
public:
    CRemoveNodeTask(NiAVObject* pkNode, CRemoveNodeController::Callback pfnCallback)
        : m_spNode(pkNode), m_pfnCallback(pfnCallback)
    {
    }
    bool Run() override
    {
        CRemoveNodeController::RemoveNode(m_spNode, m_pfnCallback);
        // Once the reference is gone, another Run would do nothing, since RemoveNode returns at
        // once on null.
        m_spNode = nullptr;
        return false;
    }

private:
    // A strong reference, so the node outlives the wait in the task queue even if the scene lets
    // go of it meanwhile.
    RefPtr<NiAVObject> m_spNode;
    CRemoveNodeController::Callback m_pfnCallback;
};

void QueueNodeRemoval(NiAVObject* pkNode, CRemoveNodeController::Callback pfnCallback)
{
    // Without an application there is no queue, and the request is dropped.
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->AddFrameTask(new CRemoveNodeTask(pkNode, pfnCallback));
}

// Shared by all the remove controllers. It is never null, because SetRequestSink puts the default
// back when given null, so Update calls it unchecked.
CRemoveNodeController::RequestSink s_pfnRemoveSink = QueueNodeRemoval;
} // namespace

// ------------------------------------------------------------------ corona

NiObject* CCorronaController::CreateClone(NiCloneContext& context)
{
    auto* pClone = new CCorronaController;
    CopyMembers(pClone, context);
    return pClone;
}

void CCorronaController::SetTarget(NiObjectNET* pTarget)
{
    NiTimeController::SetTarget(pTarget);
}

void CCorronaController::Update(float)
{
    // Position and direction come from the target's grandparent, not from the target. If either
    // ancestor is missing, the last written values stay.
    NiAVObject* pkTarget = DynamicCast<NiAVObject>(m_pTarget);
    NiAVObject* pkParent = pkTarget ? pkTarget->GetParent() : nullptr;
    NiAVObject* pkNode = pkParent ? pkParent->GetParent() : nullptr;
    if (!pkNode)
        return;
    WriteTimeVector(pkTarget, "vCoronaPosition", pkNode->GetWorldTranslate());
    WriteTimeVector(pkTarget, "vCoronaDirection", pkNode->GetWorldRotate().GetColumn(2));
}

// --------------------------------------------------------------- lightning

NiObject* CLightningController::CreateClone(NiCloneContext& context)
{
    auto* pClone = new CLightningController;
    CopyMembers(pClone, context);
    return pClone;
}

bool CLightningController::AcceptsTarget(NiObjectNET* pTarget) const
{
    // Wider than the base class, which wants a scene object: this controller only reads and writes
    // extra data, which any NiObjectNET can hold.
    return pTarget != nullptr;
}

void CLightningController::SetTarget(NiObjectNET* pTarget)
{
    NiTimeController::SetTarget(pTarget);
    if (!pTarget)
        return;
    SetCycleType(LOOP);
    // With looping over keys 0 to 1, the scaled time is a phase that restarts at each cycle. The
    // default frequency of 1 gives a cycle per second, unless the target brings its own.
    SetKeyTimes(0.0f, 1.0f);
    SetFrequency(TimeFloatOr(pTarget, "fLightFrequency", 1.0f));
    EnsureTimeFloat(pTarget, "fTime", 0.0f);
}

void CLightningController::Update(float fTime)
{
    if (m_pTarget)
        WriteTimeFloat(m_pTarget, "fTime", ComputeScaledTime(fTime));
}

// ------------------------------------------------------------- remove node

NiObject* CRemoveNodeController::CreateClone(NiCloneContext& context)
{
    auto* pClone = new CRemoveNodeController(m_fDelay, m_pfnCallback);
    // A copy of a controller that has already fired counts as fired too, and will not request a
    // second removal.
    pClone->m_bDone = m_bDone;
    CopyMembers(pClone, context);
    return pClone;
}

void CRemoveNodeController::SetTarget(NiObjectNET* pTarget)
{
    SetAnimType(APP_INIT);
    SetActive(false);
    NiTimeController::SetTarget(pTarget);
}

void CRemoveNodeController::Update(float fTime)
{
    ComputeScaledTime(fTime);
    // The delay counts unscaled time and the test is strict: with a start of 10 and a delay of 2,
    // nothing happens at 12, only at the first update after it.
    if (m_bDone || !(fTime > m_fStartTime + m_fDelay))
        return;
    NiAVObject* pkNode = DynamicCast<NiAVObject>(m_pTarget);
    if (!pkNode)
        return;
    // Set before the sink is called, so that a sink which leads back into Update cannot raise a
    // second request. A target that is no scene object never gets this far and leaves the flag
    // unset.
    m_bDone = true;
    s_pfnRemoveSink(pkNode, m_pfnCallback);
}

void CRemoveNodeController::SetRequestSink(RequestSink pfnSink)
{
    s_pfnRemoveSink = pfnSink ? pfnSink : QueueNodeRemoval;
}

void CRemoveNodeController::RemoveNode(NiAVObject* pkNode, Callback pfnCallback)
{
    if (!pkNode)
        return;
    // The callback or the detaching may drop the last other reference, while the node is still
    // needed below.
    RefPtr<NiAVObject> spKeep(pkNode);
    if (pfnCallback)
        pfnCallback(pkNode);
    // Read after the callback, which sees the node still attached and may move or detach it
    // itself; without a parent there is nothing left to do.
    NiNode* pkParent = pkNode->GetParent();
    if (!pkParent)
        return;
    pkParent->DetachChild(pkNode);
    // The parent's bound still covers the removed node until it is worked out again.
    pkParent->UpdateWorldBound();
    // Looked up from the parent, because the node is no longer part of the tree.
    if (CWorldObject* pObject = FindWorldObjectForNode(pkParent, false))
        pObject->RefreshShown();
}

// ------------------------------------------------------------------ shield

NiObject* CShieldNodeController::CreateClone(NiCloneContext& context)
{
    auto* pClone = new CShieldNodeController;
    pClone->m_kStored = m_kStored;
    pClone->m_bStored = m_bStored;
    CopyMembers(pClone, context);
    return pClone;
}

void CShieldNodeController::SetTarget(NiObjectNET* pTarget)
{
    PrepareLookTiming(*this);
    NiTimeController::SetTarget(pTarget);
    if (!pTarget)
        return;
    SetKeyTimes(0.0f, 1.0f);
    // A default of 0.1 makes one cycle last ten seconds.
    SetFrequency(TimeFloatOr(pTarget, "fShieldFrequency", 0.1f));
    EnsureTimeFloat(pTarget, "fTime", 0.0f);
    // Only fills gaps, so values from the model stand until the first Update writes the real
    // position and direction.
    if (!pTarget->GetExtraData(CQSID("vShieldOrigin", true)))
        WriteTimeVector(pTarget, "vShieldOrigin", Point3(0.0f, 0.0f, 1.0f));
    if (!pTarget->GetExtraData(CQSID("vShieldDirection", true)))
        WriteTimeVector(pTarget, "vShieldDirection", Point3(0.0f, 0.0f, 1.0f));
    // Makes the next Update record the rotation of the new target instead of applying the one kept
    // from the old.
    m_bStored = false;
}

void CShieldNodeController::Update(float fTime)
{
    NiAVObject* pkTarget = DynamicCast<NiAVObject>(m_pTarget);
    if (!pkTarget)
        return;
    // The first update only records the world rotation; the target's local rotation is touched
    // from the second update on.
    if (!m_bStored) {
        m_kStored = pkTarget->GetWorldRotate();
        m_bStored = true;
    } else if (NiNode* pkParent = pkTarget->GetParent()) {
        pkTarget->SetRotate(m_kStored * pkParent->GetWorldRotate().Transpose());
    }
    WriteTimeVector(pkTarget, "vShieldOrigin", pkTarget->GetWorldTranslate());
    WriteTimeVector(pkTarget, "vShieldDirection", pkTarget->GetWorldRotate().GetColumn(2));
    WriteTimeFloat(pkTarget, "fTime", ComputeScaledTime(fTime));
}

// ------------------------------------------------------ construction preview

NiObject* CProjectController::CreateClone(NiCloneContext& context)
{
    // The geometry and material lists are not copied here, as they point into the source's target;
    // SetTarget fills them for the clone.
    auto* pClone = new CProjectController;
    pClone->m_iColorMode = m_iColorMode;
    pClone->m_bProgress = m_bProgress;
    CopyMembers(pClone, context);
    return pClone;
}

namespace
{
NiTexture* LoadBuildingTextureFile(const char* pszPath)
{
    // Null stands for no texture, whatever the cause, and callers carry on without one.
    if (!pszPath || !*pszPath || !IsSafeDataPath(pszPath) || !g_Files || !g_Files->Exists(pszPath))
        return nullptr;
    return CreateTextureFromFile(true, false, pszPath);
}

TBuildingTextureLoader g_pfnBuildingTextureLoader = &LoadBuildingTextureFile;

int FindBaseFileTexturing(NiAVObject* pkObject, const char*, void* pvOut)
{
    auto* pkTexturing = static_cast<NiTexturingProperty*>(pkObject->GetPropertyByType(NiProperty::TEXTURING));
    // The search ends at the first object with a texturing property, even if that property has no
    // base texture.
    if (!pkTexturing)
        return 1;
    *static_cast<NiTexturingProperty**>(pvOut) = pkTexturing;
    return 0;
}

// The building texture of a look's target, when the world object bound to
// it has no construction model.
NiTexture* LookBuildingTexture(NiObjectNET* pTarget)
{
    NiAVObject* pkNode = DynamicCast<NiAVObject>(pTarget);
    CWorldObject* pObject = pkNode ? FindWorldObjectForNode(pkNode, false) : nullptr;
    static const CQSID s_sidModel("constr_model", true);
    CQString strModel;
    // When the object names a construction model, null is returned and the building texture is
    // left alone. CProjectController then falls back to the base texture, and CBuildingController
    // sets no map.
    return pObject && !pObject->GetStr(strModel, s_sidModel) ? SetupBuildingTextures(pkNode) : nullptr;
}
}  // namespace

void SetBuildingTextureLoader(TBuildingTextureLoader pfnLoader)
{
    g_pfnBuildingTextureLoader = pfnLoader ? pfnLoader : &LoadBuildingTextureFile;
}

NiTexture* SetupBuildingTextures(NiAVObject* pkNode)
{
    CWorldObject* pObject = pkNode ? FindWorldObjectForNode(pkNode, false) : nullptr;
    if (!pObject)
        return nullptr;
    static const CQSID s_sidTexture("constr_texture", true);
    CQString strTexture;
    // A name already stored on the object wins. If its file cannot be loaded the result is null,
    // and no other name is tried.
    if (pObject->GetStr(strTexture, s_sidTexture))
        return g_pfnBuildingTextureLoader(strTexture.GetText());
    NiTexturingProperty* pkTexturing = nullptr;
    // Without a stored name, one is derived from the base texture of the first textured object in
    // the model.
    TraverseScene(pkNode, FindBaseFileTexturing, nullptr, &pkTexturing);
    auto* pkBase = pkTexturing ? DynamicCast<NiSourceTexture>(pkTexturing->GetBaseTexture()) : nullptr;
    const char* pszFile = pkBase ? pkBase->GetFileName() : nullptr;
    if (!pszFile || !*pszFile)
        return nullptr;
    // "_bld" before the extension (after the last folder), or at the end.
    std::string strName(pszFile);
    const size_t uSlash = strName.find_last_of("/\\");
    const size_t uDot = strName.rfind('.');
    // A dot counts only after the last folder separator: "units/tank.dds" becomes
    // "units/tank_bld.dds", while "v1.2/tank" has its dot in the folder and becomes
    // "v1.2/tank_bld".
    const size_t uAt = uDot != std::string::npos && (uSlash == std::string::npos || uDot > uSlash) ? uDot
                                                                                                  : strName.size();
    strName.insert(uAt, "_bld");
    NiTexture* pkTexture = g_pfnBuildingTextureLoader(strName.c_str());
    // Stored only after a successful load. Later calls then take the short path above, while a
    // failed name is derived and tried again.
    if (pkTexture)
        pObject->SetVar(s_sidTexture, str(CQString(strName.c_str())));
    return pkTexture;
}

void CProjectController::SetTarget(NiObjectNET* pTarget)
{
    PrepareLookTiming(*this);
    NiTimeController::SetTarget(pTarget);
    // Cleared before the null check, so that a controller taken off its target keeps no geometry
    // or materials of it.
    m_vecGeometries.clear();
    m_vecMaterials.clear();
    if (!pTarget)
        return;
    SetKeyTimes(0.0f, 1.0f);
    // At 0.02 a cycle lasts fifty seconds.
    SetFrequency(0.02f);
    // Holds the texture through the loop; if no geometry takes it, it is released at the end.
    RefPtr<NiTexture> spBuilding = LookBuildingTexture(pTarget);
    for (NiGeometry* pkGeometry : TimeGeometries(pTarget)) {
        m_vecGeometries.push_back(pkGeometry);
        AssignMaterial(pkGeometry, "_Units_Construct", 0);
        if (auto* pkTexturing =
                static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING))) {
            NiTexturingProperty::ShaderMap* pkMap = pkTexturing->GetShaderMap(5);
            NiTexture* pkTexture = spBuilding ? spBuilding.Get() : pkTexturing->GetBaseTexture();
            // A texture already in slot 5 is kept. Otherwise the building texture goes in, or the
            // geometry's own base texture when there is none.
            if ((!pkMap || !pkMap->GetTexture()) && pkTexture)
                pkTexturing->SetShaderMap(5, new NiTexturingProperty::ShaderMap(pkTexture, 0, 0, 2, 0));
        }
        auto* pkMaterial = static_cast<NiMaterialProperty*>(pkGeometry->GetPropertyByType(NiProperty::MATERIAL));
        // Update colours the geometry through its material, so one without a material needs its
        // own.
        if (!pkMaterial) {
            pkMaterial = new NiMaterialProperty;
            pkMaterial->SetDiffuseColor(Color(1.0f, 1.0f, 1.0f));
            pkGeometry->AttachProperty(pkMaterial);
        }
        // Two geometries sharing a material list it twice, which only sets the same colour again.
        m_vecMaterials.push_back(pkMaterial);
        pkMaterial->SetDiffuseColor(Color(0.0f, 1.0f, 0.0f));
        pkMaterial->SetAlpha(1.0f);
        // Update later replaces red, green and blue but keeps this alpha of 32/255.
        ReplaceTimeExtra(pkGeometry, "cBuildColor",
                         new NiColorExtraData(219.0f / 255.0f, 194.0f / 255.0f, 121.0f / 255.0f, 32.0f / 255.0f));
        ReplaceTimeExtra(pkGeometry, "fTime", new NiFloatExtraData(0.0f));
        ReplaceTimeExtra(pkGeometry, "fProgress", new NiFloatExtraData(m_bProgress ? 1.0f : 0.0f));
    }
}

void CProjectController::Update(float fTime)
{
    struct TLook
    {
        float fRed, fGreen0, fGreen1, fBlue, fK1, fK2;
    };
    static const TLook s_akLooks[] = {
        {40.0f / 255.0f, 1.0f, 1.0f, 88.0f / 255.0f, 155.0f / 255.0f, 155.0f / 255.0f},
        {1.0f, 0.0f, 0.0f, 0.0f, 175.0f / 255.0f, 175.0f / 255.0f},
        {1.0f, 220.0f / 255.0f, 220.0f / 255.0f, 98.0f / 255.0f, 175.0f / 255.0f, 175.0f / 255.0f},
        {0.0f, 1.0f, 200.0f / 255.0f, 0.0f, 0.0f, 200.0f / 255.0f},
    };
    static const TLook s_kOther = {0.0f, 1.0f, 150.0f / 255.0f, 0.0f, 0.0f, 0.0f};
    // Modes 0 to 3 pick a row, and any other value, negative ones included, takes the fallback
    // look.
    const TLook& k = m_iColorMode >= 0 && m_iColorMode < 4 ? s_akLooks[m_iColorMode] : s_kOther;
    // Maps the sine from -1..1 to 0..1, using unscaled time, so the pulse repeats about every 2.1
    // seconds whatever the controller's frequency.
    const float fPulse = (std::sin(3.0f * fTime) + 1.0f) * 0.5f;
    // Only green pulses, and only where its two ends differ. Mode 3 swings between 1 and 200/255,
    // about 0.78, and is near 0.89 halfway; modes 0 to 2 have equal ends and stay steady.
    const Color kDiffuse(k.fRed, k.fGreen0 + (k.fGreen1 - k.fGreen0) * fPulse, k.fBlue);
    for (NiMaterialProperty* pkMaterial : m_vecMaterials)
        pkMaterial->SetDiffuseColor(kDiffuse);
    const float fScaled = ComputeScaledTime(fTime);
    for (NiGeometry* pkGeometry : m_vecGeometries) {
        auto* pkColor = DynamicCast<NiColorExtraData>(pkGeometry->GetExtraData(CQSID("cBuildColor", true)));
        if (pkColor)
            pkColor->SetColor(k.fK1, k.fK2, k.fK1, pkColor->GetColor().a);
        WriteTimeFloat(pkGeometry, "fTime", fScaled);
        WriteTimeFloat(pkGeometry, "fProgress", m_bProgress ? 1.0f : 0.0f);
    }
}

// ------------------------------------------------------ building and area

namespace
{
// The box of the target's geometry vertices in world space, once: false
// when it was computed before or the target has no vertices.
bool ComputeLookBounds(NiObjectNET* pkTarget, const std::vector<NiGeometry*>& vecGeometries, Point3& rkMin,
                       Point3& rkMax)
{
    // A maximum below its minimum on some axis marks a box not yet measured. The test is strict,
    // so a box that is flat on one axis counts as measured.
    if (!(rkMax.x < rkMin.x || rkMax.y < rkMin.y || rkMax.z < rkMin.z) || !pkTarget)
        return false;
    for (NiGeometry* pkGeometry : vecGeometries) {
        NiGeometryData* pkData = pkGeometry->GetModelData();
        const Point3* pkVertices = pkData ? pkData->GetVertices() : nullptr;
        if (!pkVertices)
            continue;
        // The box records where the geometry stood when it was measured; later movement does not
        // change it.
        const Transform& kWorld = pkGeometry->GetWorldTransform();
        for (uint16_t i = 0; i < pkData->GetVertexCount(); i++) {
            const Point3 k = kWorld.TransformPoint(pkVertices[i]);
            rkMin = Point3(std::min(rkMin.x, k.x), std::min(rkMin.y, k.y), std::min(rkMin.z, k.z));
            rkMax = Point3(std::max(rkMax.x, k.x), std::max(rkMax.y, k.y), std::max(rkMax.z, k.z));
        }
    }
    // With no vertices the box is still inverted, so the next Update tries again.
    return !(rkMax.x < rkMin.x);
}

void WriteLookBounds(const std::vector<NiGeometry*>& vecGeometries, const Point3& kMin, const Point3& kMax)
{
    for (NiGeometry* pkGeometry : vecGeometries) {
        WriteTimeVector(pkGeometry, "vLowest", kMin);
        WriteTimeVector(pkGeometry, "vHighest", kMax);
    }
}

void ResetLookExtras(NiGeometry* pkGeometry)
{
    // Drops everything stored on the geometry, including what the model brought, so it has to come
    // before any other value is written. The zero bounds stand in until Update has measured the
    // box.
    pkGeometry->RemoveAllExtraData();
    WriteTimeVector(pkGeometry, "vHighest", Point3(0.0f, 0.0f, 0.0f));
    WriteTimeVector(pkGeometry, "vLowest", Point3(0.0f, 0.0f, 0.0f));
}

void ColourLookMaterial(NiGeometry* pkGeometry, const Color& kDiffuse)
{
    // Geometry without a material is left as it is; unlike CProjectController, none is created
    // here.
    if (auto* pkMaterial = static_cast<NiMaterialProperty*>(pkGeometry->GetPropertyByType(NiProperty::MATERIAL))) {
        pkMaterial->SetDiffuseColor(kDiffuse);
        pkMaterial->SetAlpha(1.0f);
    }
}
} // namespace

NiObject* CBuildingController::CreateClone(NiCloneContext& context)
{
    auto* pClone = new CBuildingController;
    pClone->m_fProgress = m_fProgress;
    pClone->m_fCaustWeight = m_fCaustWeight;
    pClone->m_kMin = m_kMin;
    pClone->m_kMax = m_kMax;
    CopyMembers(pClone, context);
    return pClone;
}

void CBuildingController::SetTarget(NiObjectNET* pTarget)
{
    PrepareLookTiming(*this);
    NiTimeController::SetTarget(pTarget);
    m_vecGeometries.clear();
    if (!pTarget)
        return;
    SetKeyTimes(0.0f, 1.0f);
    SetFrequency(0.02f);
    RefPtr<NiTexture> spBuilding = LookBuildingTexture(pTarget);
    for (NiGeometry* pkGeometry : TimeGeometries(pTarget)) {
        AssignMaterial(pkGeometry, "_Units_Project", 0);
        m_vecGeometries.push_back(pkGeometry);
        auto* pkTexturing = static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING));
        // Replaces whatever slot 5 held, where CProjectController keeps an existing texture;
        // without a building texture the slot is untouched.
        if (spBuilding && pkTexturing)
            pkTexturing->SetShaderMap(5, new NiTexturingProperty::ShaderMap(spBuilding, 0, 0, 2, 0));
    }
    for (NiGeometry* pkGeometry : m_vecGeometries) {
        // Must precede the writes below, since it would remove them.
        ResetLookExtras(pkGeometry);
        WriteTimeFloat(pkGeometry, "fTime", 0.0f);
        WriteTimeFloat(pkGeometry, "fProgress", m_fProgress);
        WriteTimeFloat(pkGeometry, "fCaustWeight", m_fCaustWeight);
        ColourLookMaterial(pkGeometry, Color(40.0f / 255.0f, 1.0f, 88.0f / 255.0f));
    }
}

void CBuildingController::SetProgress(float fProgress)
{
    // Remembered as well as written, so that geometry gathered by a later SetTarget starts with
    // the current progress.
    m_fProgress = fProgress;
    for (NiGeometry* pkGeometry : m_vecGeometries)
        WriteTimeFloat(pkGeometry, "fProgress", fProgress);
}

void CBuildingController::SetCaustWeight(float fWeight)
{
    m_fCaustWeight = fWeight;
    for (NiGeometry* pkGeometry : m_vecGeometries)
        WriteTimeFloat(pkGeometry, "fCaustWeight", fWeight);
}

void CBuildingController::Update(float fTime)
{
    // True at most once for a measured box, so the bounds are written in a single update and not
    // every frame.
    if (ComputeLookBounds(m_pTarget, m_vecGeometries, m_kMin, m_kMax))
        WriteLookBounds(m_vecGeometries, m_kMin, m_kMax);
    const float fScaled = ComputeScaledTime(fTime);
    for (NiGeometry* pkGeometry : m_vecGeometries)
        WriteTimeFloat(pkGeometry, "fTime", fScaled);
}

NiObject* CSafeAreaController::CreateClone(NiCloneContext& context)
{
    auto* pClone = new CSafeAreaController;
    pClone->m_kMin = m_kMin;
    pClone->m_kMax = m_kMax;
    CopyMembers(pClone, context);
    return pClone;
}

void CSafeAreaController::ResetBounds()
{
    // Inverts the box, which ComputeLookBounds takes as not measured, so the next Update measures
    // it again.
    m_kMin = Point3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_kMax = Point3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

void CSafeAreaController::SetTarget(NiObjectNET* pTarget)
{
    PrepareLookTiming(*this);
    // Leaving the target may release this controller.
    RefPtr<NiTimeController> spSelf(this);
    NiTimeController::SetTarget(pTarget);
    m_vecGeometries.clear();
    m_vecHeldGeometries.clear();
    if (!pTarget)
        return;
    SetKeyTimes(0.0f, 1.0f);
    SetFrequency(0.02f);
    m_vecGeometries = TimeGeometries(pTarget);
    m_vecHeldGeometries.assign(m_vecGeometries.begin(), m_vecGeometries.end());
    for (NiGeometry* pkGeometry : m_vecGeometries) {
        ResetLookExtras(pkGeometry);
        ColourLookMaterial(pkGeometry, Color(1.0f, 0.0f, 0.0f));
    }
}

void CSafeAreaController::Update(float)
{
    // Once the box has been found, further updates change nothing until ResetBounds is called.
    if (ComputeLookBounds(m_pTarget, m_vecGeometries, m_kMin, m_kMax))
        WriteLookBounds(m_vecGeometries, m_kMin, m_kMax);
}

// ------------------------------------------------------------------- beams

namespace
{
NiGeometry* FirstBeamLeaf(NiAVObject* pkObject)
{
    NiGeometry* pkFound = nullptr;
    TraverseScene(pkObject, FindFirstGeometryCallback, nullptr, &pkFound);
    return pkFound;
}
} // namespace

bool BuildLightningBeams(NiNode* pkRoot, const TNodeVector& vecLight, float& rfWidth)
{
    if (!pkRoot || vecLight.empty())
        return false;
    NiAVObject* pkMaterial = nullptr;
    std::vector<NiAVObject*> vecEnds;
    for (NiAVObject* pkNode : vecLight) {
        if (!pkNode)
            continue;
        // The node with this name, in any letter case, is the pattern for the beams and is hidden;
        // if there are several, the last one serves. All other nodes are beam ends.
        if (pkNode->GetName() && strcasecmp(pkNode->GetName(), "LightMaterial") == 0) {
            pkNode->SetAppCulled(true);
            pkMaterial = pkNode;
        } else {
            vecEnds.push_back(pkNode);
        }
    }
    if (!pkMaterial)
        return false;
    NiGeometry* pkLeaf = FirstBeamLeaf(pkMaterial);
    // A "Width" entry on the pattern wins. Failing that, its bounding radius is divided by the
    // square root of two, so 1.414 gives 1; at a radius of 0.1 or less the caller's width stands.
    if (pkLeaf) {
        if (auto* pkWidth = DynamicCast<NiFloatExtraData>(pkLeaf->GetExtraData(CQSID("Width", true))))
            rfWidth = pkWidth->GetValue();
        else if (pkLeaf->GetWorldBound().m_fRadius > 0.1f)
            rfWidth = pkLeaf->GetWorldBound().m_fRadius / 1.4142135f;
    }
    // Beams become children of the root, so their world end points have to be brought into its
    // space.
    const Transform kToRoot = pkRoot->GetWorldTransform().Invert();
    uint32_t uiIndex = 0;
    while (!vecEnds.empty()) {
        NiAVObject* pkFirst = vecEnds.front();
        vecEnds.erase(vecEnds.begin());
        const char* pszName = pkFirst->GetName() ? pkFirst->GetName() : "";
        auto it = vecEnds.begin();
        for (; it != vecEnds.end(); ++it) {
            // The first later node with exactly the same name is the partner, and unnamed nodes
            // pair with each other. Of three equal names, the first two form a beam and the third
            // is passed over.
            if (strcmp((*it)->GetName() ? (*it)->GetName() : "", pszName) == 0)
                break;
        }
        if (it == vecEnds.end())
            continue;
        NiAVObject* pkSecond = *it;
        vecEnds.erase(it);
        const Point3 kFrom = kToRoot.TransformPoint(pkFirst->GetWorldTranslate());
        const Point3 kTo = kToRoot.TransformPoint(pkSecond->GetWorldTranslate());
        // The inverse scale cancels the root's own: under a root scaled by 2, a width of 4 becomes
        // 2 locally and shows as 4 again.
        NiNode* pkBeam = CreateBeamGeometry(kFrom, kTo, rfWidth * kToRoot.m_fScale);
        if (!pkBeam)
            continue;
        if (NiGeometry* pkGeometry = FirstBeamLeaf(pkBeam)) {
            if (pkLeaf) {
                if (pkLeaf->GetShader())
                    pkGeometry->SetShader(pkLeaf->GetShader());
                for (int32_t iType = 0; iType < NiProperty::MAX_TYPES; iType++) {
                    if (NiProperty* pkProperty = pkLeaf->GetPropertyByType(iType)) {
                        // Removed first, so that the pattern's property replaces the beam's own.
                        // The property objects and the extra data below are attached as they are,
                        // so the beams share them with the pattern.
                        pkGeometry->RemovePropertyByType(iType);
                        pkGeometry->AttachProperty(pkProperty);
                    }
                }
                for (uint32_t i = 0; i < pkLeaf->GetExtraDataCount(); i++) {
                    if (NiExtraData* pkExtra = pkLeaf->GetExtraDataAt(i))
                        pkGeometry->AddExtraData(pkExtra);
                }
            }
            RefPtr<CLightningController> spLightning = new CLightningController;
            // Has to follow the copying of the extra data, because SetTarget reads
            // "fLightFrequency" from the geometry and would otherwise settle for the default.
            spLightning->SetTarget(pkGeometry);
            pkGeometry->SetSelectiveUpdate(true);
        }
        char acName[24];
        // RemoveLightningBeams finds the beams by this prefix, so both must change together. The
        // number only advances for beams that were created, which leaves no gaps.
        snprintf(acName, sizeof(acName), "Ltn%u", uiIndex++);
        pkBeam->SetName(acName);
        pkBeam->SetSelectiveUpdate(true);
        pkRoot->AttachChild(pkBeam);
    }
    // Reached even when no two names matched, so true does not mean that a beam exists.
    return true;
}

void RemoveLightningBeams(NiNode* pkRoot)
{
    if (!pkRoot)
        return;
    // Runs from the end, so detaching a child cannot disturb the slots still to be visited. Only
    // direct children are checked, and any whose name starts with the prefix is removed.
    for (uint32_t i = pkRoot->GetArrayCount(); i-- > 0;) {
        NiAVObject* pkChild = pkRoot->GetAt(i);
        if (pkChild && pkChild->GetName() && strncmp(pkChild->GetName(), "Ltn", 3) == 0)
            pkRoot->DetachChildAt(i);
    }
}
