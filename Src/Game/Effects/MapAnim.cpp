/*
 * Map objects that play a model's animation, camera shakes and sound, then remove themselves, plus
 * helpers that measure how long a model runs. With a character animator, the first animation added
 * starts playing and its "end" text key sets the finished flag; without one, Start works out an
 * end time from the model or the definition. PostUpdate checks both and destroys the object. The
 * file player adds an end of its own, counted in seconds or loops, and Spawn takes it through
 * definition, file, Init, registration and Start in that order. Callbacks hold a bare pointer to
 * the handler, so Done detaches it before deleting it.
 */
#include "Src/Game/Effects/MapAnim.h"

#include <algorithm>
#include <cstdio>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/World/GameObjNode.h"
#include "Src/Common/World/WorldSounds.h"
#include "engine/scene/NiDynamicEffect.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/particle/NiPSysData.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// The handler, AddAnim and Done share this one string: the key registered, the key compared and
// the key unregistered must match, or the animation never reports its end.
const char* const END_KEY = "end";

// Every object of the tree and its time controllers, depth first: the
// object's own controllers, its properties', then a node's effects and
// children.
template <class TVisit, class TObject>
void WalkScene(NiAVObject* pObject, TVisit&& visit, TObject&& object)
{
    // Empty child slots and a missing root end here, so callers and the recursion pass pointers on
    // unchecked.
    if (!pObject)
        return;
    object(*pObject);
    for (NiTimeController* p = pObject->GetControllers(); p; p = p->GetNext())
        visit(*p);
    for (auto* pNode = pObject->GetPropertyList().GetHeadNode(); pNode; pNode = pNode->m_pNext)
        if (pNode->m_pElement)
            for (NiTimeController* p = pNode->m_pElement->GetControllers(); p; p = p->GetNext())
                visit(*p);
    if (NiNode* pParent = ::DynamicCast<NiNode>(pObject)) {
        for (auto* pNode = pParent->GetEffectList().GetHeadNode(); pNode; pNode = pNode->m_pNext)
            WalkScene(pNode->m_pElement, visit, object);
        for (uint32_t i = 0; i < pParent->GetArrayCount(); ++i)
            WalkScene(pParent->GetAt(i), visit, object);
    }
}

template <class TVisit>
void ForEachController(NiAVObject* pObject, TVisit&& visit)
{
    WalkScene(pObject, visit, [](NiAVObject&) {});
}

// Null both for a missing model and for a model without an animator; callers take the two cases
// apart by testing m_pModel themselves.
NiCharacterAnimator* AnimatorOf(TModelData* pModel)
{
    return pModel ? pModel->m_spAnimator.Get() : nullptr;
}
}  // namespace

// ------------------------------------------------------------------ CMapAnim

void CMapAnim::CTextKeyHandler::OnTextKey(NiCharacterAnimator* pAnimator, int32_t iSequenceID,
                                          const char* pcTextKey, float, float)
{
    // One key can do both jobs: a shake key named "end" shakes the camera and then goes on to the
    // end test. The break keeps a key listed twice from shaking twice.
    if (!pcTextKey)
        return;
    for (const CQString& strKey : m_vecShakeKeys)
        if (strKey.Equals(pcTextKey)) {
            m_pOwner->ShakeCamera();
            break;
        }
    if (std::strcmp(pcTextKey, END_KEY) != 0)
        return;
    // A sequence the animator knows ends the animation only while playing.
    NiControllerSequence* pSequence = pAnimator ? pAnimator->GetSequence(iSequenceID) : nullptr;
    // An "end" from a sequence in another state, such as one being blended out, must not finish
    // the object. An id the animator cannot resolve gives null and does finish it.
    if (pSequence && pSequence->GetState() != NiControllerSequence::ANIMATING)
        return;
    // The model is hidden at once, but the object lives on until PostUpdate sees m_bFinished.
    // Destroying it here would delete the handler and the animator's owner in the middle of the
    // animator's own callback.
    if (NiNode* pRoot = m_pOwner->GetRoot())
        pRoot->SetAppCulled(true);
    m_pOwner->m_bFinished = true;
}

CMapAnim::CMapAnim() : CGameObject(true)
{
    m_uChangeFlags |= CHANGE_NO_SHADOW;
    // Added to the bits already there, so whatever the base constructor set is kept.
    SetStateBits(GetStateBits() | STATE_NO_TERRAIN_SNAP);
    m_bHideInFog = true;
}

CMapAnim::~CMapAnim()
{
    // Done leaves the pointer null, which makes this harmless after it; the delete matters for an
    // object that goes without Done.
    delete m_pHandler;
}

bool CMapAnim::Start()
{
    if (!CGameObject::Start())
        return false;
    static const CQSID s_sidOffscreen("offscreen_mode", true);
    static const CQSID s_sidLooped("looped", true);
    static const CQSID s_sidDuration("duration", true);
    static const CQSID s_sidShake("camera_shake", true);
    static const CQSID s_sidSound("sound", true);
    if (CQVarObject* pDefinitionVars = GetDefinitionVars()) {
        // The default goes into the definition's own variables, not this object's, so it is
        // written only when the key is absent and later objects of the same definition find it
        // there. The cached m_iOffscreenMode must be set along with it to stay in step.
        if (!pDefinitionVars->HasVar(s_sidOffscreen)) {
            pDefinitionVars->SetInt(s_sidOffscreen, 2);
            if (m_pDefinition)
                m_pDefinition->m_iOffscreenMode = 2;
        }
        int iLooped = 0;
        m_bLooped = pDefinitionVars->GetInt(s_sidLooped, iLooped) && iLooped != 0;
    }
    NiCharacterAnimator* pAnimator = AnimatorOf(m_pModel);
    // Without an animator no text key can report the end, so the controllers are started by hand
    // and the end comes from the clock.
    if (!pAnimator && m_pModel) {
        ForEachController(m_pModel->GetRoot(), [](NiTimeController& c) { c.Start(-FLT_MAX); });
        float d = 0.0f, fLoop = 0.0f;
        m_pModel->GetDefaultTiming(d, fLoop, false);
        TFixp xDuration;
        // "duration" replaces the model's own timing, and only in this branch; a model with an
        // animator ignores it here.
        if (GetDefinitionVars() && GetDefinitionVars()->GetFixp(s_sidDuration, xDuration))
            d = FixpDetail::ToFloat(xDuration);
        // At logic time 12 with a duration of 3 the end time is 15. A looped animation, a length
        // of zero or less, or a missing map leaves m_fEndTime as it was.
        if (d > 0.0f && !m_bLooped && m_pMap)
            m_fEndTime = FixpDetail::ToFloat(m_pMap->GetLogicTime()) + d;
    }
    if (CQVarObjectPtr spShakes = GetChild(s_sidShake, false)) {
        CQVarIterator* pEntry = nullptr;
        spShakes->CreateIterator(pEntry);
        while (pEntry) {
            const CQVariant* pValue = pEntry->GetConstVarPtr();
            if (pValue) {
                const CQString strKey = pValue->GetString();
                // "start" is no text key: it shakes now and needs no animator. Other entries are
                // registered as text keys and shake when the animation reaches them; without an
                // animator they are dropped.
                if (strKey.Equals("start")) {
                    ShakeCamera();
                } else if (!strKey.IsEmpty() && pAnimator) {
                    // AddAnim may have made the handler already, and then it is reused. Only
                    // AddAnim hands it to the animator, so keys registered here reach it once an
                    // animation has been added.
                    if (!m_pHandler)
                        m_pHandler = new CTextKeyHandler(this);
                    pAnimator->RegisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, 0, strKey.GetText());
                    m_pHandler->m_vecShakeKeys.push_back(strKey);
                }
            }
            CQVarIterator::NextVisible(pEntry);
        }
    }
    CQString strSound;
    if (GetStr(strSound, s_sidSound) && !strSound.IsEmpty())
        PlaySound(strSound.GetText(), 8);
    return true;
}

void CMapAnim::AddAnim(CAnimation* pAnim)
{
    CGameObject::AddAnim(pAnim);
    NiCharacterAnimator* pAnimator = AnimatorOf(m_pModel);
    // Tests whether the handler is installed, not merely whether it exists, because Start may have
    // made it for shake keys first. Once it is installed later animations are only added, so just
    // the first one starts by itself.
    if (!pAnimator || !pAnim || (m_pHandler && pAnimator->GetCallbackObject() == m_pHandler))
        return;
    if (!m_pHandler)
        m_pHandler = new CTextKeyHandler(this);
    // Handler and "end" key are in place before PlayAnim, so that even a very short animation
    // cannot pass its end unheard.
    pAnimator->SetCallbackObject(m_pHandler);
    pAnimator->RegisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, 0, END_KEY);
    PlayAnim(pAnim->GetId(), 0, g_fixpZero, nullptr);
}

namespace
{
int TakeMaterialColour(NiAVObject* pObject, const char*, void* pvColour)
{
    // The untyped pointer must be a Color, as SetVar passes it, not the variant type the value was
    // parsed with.
    const Color& kColour = *static_cast<const Color*>(pvColour);
    // Objects without a material of their own are passed over.
    if (auto* pMaterial = static_cast<NiMaterialProperty*>(pObject->GetPropertyByType(NiProperty::MATERIAL))) {
        pMaterial->SetAmbientColor(kColour);
        pMaterial->SetDiffuseColor(kColour);
        pMaterial->SetEmittance(kColour);
    }
    return 1;
}
}  // namespace

bool CMapAnim::SetVar(CQSID sidName, const CQVariant& in)
{
    static const CQSID s_sidColor("color", true);
    // Only "color" is handled here, and it does not reach the base class. It tints the model
    // present at the time of the call and is not stored, so a model set afterwards keeps its own
    // colours.
    if (sidName != s_sidColor)
        return CGameObject::SetVar(sidName, in);
    color kValue;
    // A value that does not convert fails before any material is touched; a missing model still
    // counts as success.
    if (!kValue.AssignFrom(in))
        return false;
    Color kColour(kValue.m_afValues[0], kValue.m_afValues[1], kValue.m_afValues[2]);
    if (NiNode* pRoot = m_pModel ? m_pModel->GetRoot() : nullptr)
        TraverseScene(pRoot, &TakeMaterialColour, nullptr, &kColour);
    return true;
}

void CMapAnim::PostUpdate(float fTime)
{
    CGameObject::PostUpdate(fTime);
    // A kept object stays even when finished; the test runs again on later updates, so it goes
    // once it is no longer kept. Nothing may follow the destroy call, since this object may be
    // gone.
    if ((m_bFinished || fTime >= m_fEndTime) && !CWorldObject::IsKept())
        DestroyMapObject(this);
}

void CMapAnim::Done()
{
    if (NiCharacterAnimator* pAnimator = AnimatorOf(m_pModel)) {
        // The shake keys are known only from the handler's list, so they are unregistered before
        // the handler is deleted.
        if (m_pHandler)
            for (const CQString& strKey : m_pHandler->m_vecShakeKeys)
                pAnimator->UnregisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, 0, strKey.GetText());
        pAnimator->UnregisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, 0, END_KEY);
        // Another callback object may have taken the place meanwhile; only our own is cleared, as
        // the animator would otherwise keep a pointer to deleted memory.
        if (pAnimator->GetCallbackObject() == m_pHandler)
            pAnimator->SetCallbackObject(nullptr);
    }
    delete m_pHandler;
    m_pHandler = nullptr;
    CGameObject::Done();
}

// ---------------------------------------------------------------- CNifPlayer

bool CNifPlayer::SetFile(const char* pszName)
{
    // For "fx/boom" the tries are "data/fx/boom", "data/fx/boom.kfm" and "data/fx/boom.nif", and
    // the first that exists wins, so an animated model is preferred to the plain one. When none
    // exists m_strPath keeps its old value.
    if (!pszName || !g_Files)
        return false;
    CQString strPath;
    if (strncasecmp(pszName, "data/", 5) == 0)
        strPath = pszName;
    else
        strPath.Format("data/%s", pszName);
    if (g_Files->Exists(strPath.GetText())) {
        m_strPath = strPath;
        return true;
    }
    for (const char* pszFormat : {"data/%s.kfm", "data/%s.nif"}) {
        strPath.Format(pszFormat, pszName);
        if (g_Files->Exists(strPath.GetText())) {
            m_strPath = strPath;
            return true;
        }
    }
    return false;
}

bool CNifPlayer::SetModelData(TModelData* pModel)
{
    const bool bResult = CGameObject::SetModelData(pModel);
    // Done whatever the base call answered; its answer is still what the caller gets.
    if (CGameObjNode* pNode = GetGameObjNode())
        pNode->SetRigid(false);
    return bResult;
}

// Counts from now and replaces any earlier end: 2.5 seconds at map time 40 ends at 42.5. Without a
// map the count starts from zero.
void CNifPlayer::SetPlayTime(float fSeconds)
{
    // The player is silent: the map's game time, outside the checksum.
    m_fPlayEnd = (m_pMap ? m_pMap->GetTime() : 0.0f) + fSeconds;
}

void CNifPlayer::SetLoops(int n)
{
    NiCharacterAnimator* pAnimator = AnimatorOf(m_pModel);
    if (pAnimator) {
        if (NiControllerSequence* pSequence = pAnimator->GetSequence(pAnimator->GetPlayingID())) {
            // Key times are divided by the frequency to get real seconds: keys from 0 to 2 at
            // frequency 0.5 last 4 seconds, so 3 loops play for 12. A zero frequency gives length
            // 0 and falls through to the scene's timing.
            const float fFrequency = pSequence->GetFrequency();
            const float fLength =
                fFrequency != 0.0f ? (pSequence->GetEndKeyTime() - pSequence->GetBeginKeyTime()) / fFrequency : 0.0f;
            if (fLength != 0.0f) {
                SetPlayTime(static_cast<float>(n) * fLength);
                return;
            }
        }
    }
    // With no usable sequence, one loop is taken to last until the latest end key of the scene's
    // controllers.
    const TSceneTiming kTiming = GatherSceneTiming(m_pModel ? m_pModel->GetRoot() : nullptr);
    SetPlayTime(static_cast<float>(n) * kTiming.m_fLatest);
}

int32_t CNifPlayer::UpdatePhase2(TFixp xTime)
{
    // The exact end time still updates; only a later time skips the base step.
    if (FixpDetail::ToFloat(xTime) > m_fPlayEnd)
        return 4;
    return CMapAnim::UpdatePhase2(xTime);
}

// Gives a started player or null. No play time is set here; that is left to SetPlayTime or
// SetLoops on the result.
CNifPlayer* CNifPlayer::Spawn(const char* pszFile, const Vec3& kPos)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    if (!pMap || !g_Data)
        return nullptr;
    CObjectDef* pDef = g_Data->GetObjectDef(CQSID("PlayPlaceHolder", true), 1);
    if (!pDef || !pDef->m_pClass || !pDef->m_pClass->m_pfnFactory)
        return nullptr;
    CQObject* pMade = pDef->m_pClass->m_pfnFactory();
    CNifPlayer* pPlayer = CNifPlayer::DynamicCast(pMade);
    // A definition whose class is not a player is refused. The object has no definition or map
    // yet, so a plain delete is enough, unlike the failures further down.
    if (!pPlayer) {
        delete pMade;
        return nullptr;
    }
    pPlayer->BindDefinition(pDef);
    // Init loads the model it is given: the file's, as creation by
    // definition would pass it.
    if (pPlayer->SetFile(pszFile) && pPlayer->Init(pMap, kPos, pPlayer->GetModelName().GetText(), 1)) {
        pPlayer->RegisterInMap();
        if (pPlayer->Start())
            return pPlayer;
    }
    if (MoveObjectLogOn() && !pPlayer->IsSilent()) {
        const CQString strName = pDef->GetIdText();
        LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", strName.GetText() ? strName.GetText() : "",
                  static_cast<int>(pPlayer->GetHandle()));
    }
    DestroyMapObject(pPlayer);
    return nullptr;
}

// --------------------------------------------------------------- SoundPlayer

CMapObject* SoundPlayer::PlaySoundAt(const char* pszSound, const Vec3& kPos)
{
    // Checked before the creation, so an unknown sound leaves no idle object on the map.
    if (!pszSound || !HasSoundFolder(pszSound))
        return nullptr;
    CMapObject* pObject = CMapObject::Create(CQSID("SoundPlayer", true), kPos, 0, nullptr, "", nullptr, 0);
    if (pObject)
        pObject->PlaySound(pszSound, 8);
    return pObject;
}

// -------------------------------------------------------------------- timing

TSceneTiming GatherSceneTiming(NiAVObject* pRoot)
{
    // Two controllers running 0.5 to 2 and 1 to 3 give earliest 0.5, latest 3 and a count of 2.
    // These are raw key times, not scaled by frequency. Geometry data used by two objects is added
    // to the total twice.
    TSceneTiming kTiming;
    WalkScene(
        pRoot,
        [&kTiming](NiTimeController& c) {
            kTiming.m_fEarliest = std::min(kTiming.m_fEarliest, c.GetBeginKeyTime());
            kTiming.m_fLatest = std::max(kTiming.m_fLatest, c.GetEndKeyTime());
            ++kTiming.m_iControllers;
        },
        [&kTiming](NiAVObject& kObject) {
            const NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(&kObject);
            const NiGeometryData* pData = pGeometry ? pGeometry->GetModelData() : nullptr;
            if (!pData)
                return;
            kTiming.m_uTotal += pData->GetStreamGroupSize();
            // Particle data adds its slot, live and added counts and the
            // added block's base.
            if (const NiPSysData* pParticles = ::DynamicCast<NiPSysData>(pData))
                kTiming.m_uTotal += uint32_t(pParticles->GetVertexCount()) + pParticles->GetActiveVertexCount() +
                                    pParticles->GetNumAddedParticles() + pParticles->GetAddedParticlesBase();
        });
    return kTiming;
}

bool GetModelAnimTiming(const CQSID& sidDefinition, const char* pszModel, const CQSID& sidAnimation,
                        const char* pszKey, float* pfLength, float* pfKeyTime, bool* pbHasKey)
{
    // Cleared before the first exit, so it is valid even on failure; the length and key time are
    // written only on success.
    if (pbHasKey)
        *pbHasKey = false;
    if (!g_Data)
        return false;
    CQString strModel(pszModel ? pszModel : "");
    // A given definition decides the model alone: if it is unknown or has no "model", the call
    // fails instead of falling back to pszModel.
    if (!sidDefinition.IsNull()) {
        CObjectDef* pDef = g_Data->GetObjectDef(sidDefinition, 0);
        const CQVariant* pModelVar = pDef ? pDef->FindVar(CQSID("model", true)) : nullptr;
        if (!pModelVar)
            return false;
        strModel = pModelVar->GetString();
    }
    TModelData* pModel = strModel.IsEmpty() ? nullptr : g_Data->GetModel(strModel.GetText());
    if (!pModel)
        return false;
    CGBSequence* pAnim = nullptr;
    // No animation id means the model's first animation. An id that is not found is no failure: it
    // leaves null and takes the default timing below.
    if (sidAnimation.IsNull())
        pAnim = pModel->m_aAnimData.empty() ? nullptr : pModel->m_aAnimData.front();
    else
        pAnim = pModel->FindAnimByKey(sidAnimation);
    float fLength = 0.0f, fKeyTime = 0.0f;
    if (pAnim) {
        fLength = FixpDetail::ToFloat(pAnim->GetLength());
        // The lowest float marks a missing key and is compared in its fixed-point form on both
        // sides. In an animation 1.5 long, a key at 0.6 gives 0.6 and true; without the key the
        // time is the full 1.5 and the flag is false.
        const TFixp xKey = pAnim->GetTextKeyTime(pszKey ? pszKey : "action", FixpDetail::FromFloat(-FLT_MAX));
        fKeyTime = xKey == FixpDetail::FromFloat(-FLT_MAX) ? fLength : FixpDetail::ToFloat(xKey);
        if (pbHasKey)
            *pbHasKey = xKey != FixpDetail::FromFloat(-FLT_MAX);
    } else {
        float fLoop = 0.0f;
        pModel->GetDefaultTiming(fLength, fLoop, false);
        fKeyTime = fLength;
    }
    if (pfLength)
        *pfLength = fLength;
    if (pfKeyTime)
        *pfKeyTime = fKeyTime;
    return true;
}

QCLASS_REGISTER(CMapAnim, CGameObject)
QCLASS_REGISTER(CNifPlayer, CMapAnim)
QCLASS_REGISTER(SoundPlayer, CGameObject)
