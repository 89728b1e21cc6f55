/*
 * Turns an actor's computed movement into animation requests and keeps the drawn model over its
 * simulated position. CalcAnimation gathers the movement state, lets ChooseMoveAnimation decide
 * without side effects, then plays the result. Separately, the scene controller on the animated
 * root calls SelectMoveAnims on each of its updates, which clears the root translation and shifts
 * the model while a run loops. Text keys come back from the animator and become footsteps or
 * sounds. SetupModel builds these links after the base model exists, and ForgetMoveAnimation must
 * undo them before they are built again.
 */
#include "Src/Game/Actors/ActorMoveAnim.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Data/CGameObjectDef.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiObjectNET.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"

namespace
{
CQSID MoveAnimKey(const char* pszName)
{
    return CQSID(pszName, true);
}

const char* const s_apszFootKeys[] = {"Foot01_down", "Foot02_down", "Foot03_down", "Foot04_down"};
// Used both to register the keys and to recognise them in OnTextKey, so the two always agree.
const char s_szSoundKeyPrefix[] = "snd:";

// "snd:" and the name, for each named sound of the definition.
std::vector<CQString> SoundKeysOf(const Actor& kActor)
{
    std::vector<CQString> lstKeys;
    // A sound whose id has no text gets no key. Two sounds of one name give the same key twice.
    for (const CGameObjectDef::TSound& kSound : CGameObjectDef::SoundsOf(kActor.GetDefinition()))
        if (const char* pszName = kSound.m_sidName.GetTextPointer())
            lstKeys.push_back(CQString(s_szSoundKeyPrefix).Append(pszName));
    return lstKeys;
}

// The owner tag of the requests made here.
const void* MoveAnimRequester()
{
    static const CQSID s_sidTag("CalcAnimation", true);
    return s_sidTag.GetTextPointer();
}
}  // namespace

// With a = (0,-1) and b = (1,0) the cross product is 1 and the dot product 0, so the answer is 90:
// positive means a turn to the left. A zero vector on either side makes both products 0 and gives
// 0.
TFixp HeadingDifference(const Vec3& a, const Vec3& b)
{
    // atan2 of the cross and the dot product is the heading of b less the
    // heading of a, already within [-180, 180].
    const TFixp xCross = a.x * b.y - a.y * b.x;
    const TFixp xDot = a.x * b.x + a.y * b.y;
    // FixpAtan2 answers +pi/2 for a negative y over an x of zero.
    if (xDot == TFixp{})
        return xCross > TFixp{} ? FixpFromInt(90) : (xCross < TFixp{} ? FixpFromInt(-90) : TFixp{});
    TFixp xDegrees = FixpAtan2(xCross, xDot) * FixpFromInt(180) / g_fixpPi;
    // Folds -180 onto 180, so opposite headings have one answer and the range stays half open.
    if (!(xDegrees > FixpFromInt(-180)))
        xDegrees = FixpFromInt(180);
    return xDegrees;
}

// The tests run from standing to moving: an unfinished turn, the idle, an unchanged reference, a
// crawl, then one of the three runs. A kind left at NONE tells the caller to make no request.
TMoveAnimChoice ChooseMoveAnimation(const TMoveAnimInput& kIn, const TSequenceSpeed& pfnSpeed)
{
    TMoveAnimChoice kChoice;
    const Vec3& v = kIn.m_kVelocity;
    const bool bMoving = v.x != TFixp{} || v.y != TFixp{} || v.z != TFixp{};
    if (!bMoving) {
        // The turn plays for just the time that is left: an end of 12.5 at time 12 gives a
        // duration of 0.5. An end equal to now already counts as finished.
        if (kIn.m_xTurnEnd > kIn.m_xNow) {
            kChoice.m_eKind = TMoveAnimChoice::PLAY;
            kChoice.m_sidAnim = MoveAnimKey("turn");
            kChoice.m_iPriority = MOVEANIM_TURN_PRIORITY;
            kChoice.m_xDuration = kIn.m_xTurnEnd - kIn.m_xNow;
        } else {
            kChoice.m_eKind = TMoveAnimChoice::IDLE;
        }
        return kChoice;
    }
    const Vec3& r = kIn.m_kReference;
    // All three components must match exactly; the choice is then returned still at NONE.
    if (v.x == r.x && v.y == r.y && v.z == r.z)
        return kChoice;
    const int iKind = kIn.m_iBehaviorKind;
    TFixp xSpeed = iKind == MOVEBEHAVIOR_SEEK || iKind == MOVEBEHAVIOR_ARRIVE ? kIn.m_xSpeed2D : kIn.m_xSpeed;
    kChoice.m_eKind = TMoveAnimChoice::PLAY;
    kChoice.m_xDuration = AnimTimeForever();
    // Moving slower than 1 asks for "idle" by name and without a time limit, unlike the standing
    // case, which hands over to the controller's own idle.
    if (xSpeed < FixpFromInt(1)) {
        kChoice.m_sidAnim = MoveAnimKey("idle");
        kChoice.m_iPriority = MOVEANIM_IDLE_PRIORITY;
        return kChoice;
    }
    const char* pszAnim = "run";
    // A seeking actor higher than 10 runs at its nominal speed, and being the first branch this
    // also rules out the side runs.
    if (iKind == MOVEBEHAVIOR_SEEK && kIn.m_xAltitude > FixpFromInt(10)) {
        xSpeed = kIn.m_xNominalSpeed;
    } else if (kIn.m_xThreshold != TFixp{} &&
               kIn.m_kMotion.x * kIn.m_kMotion.x + kIn.m_kMotion.y * kIn.m_kMotion.y > FixpFromInt(1)) {
        // Reached only when the planar motion is longer than 1, since the heading of a tiny motion
        // says little. With reference (0,-1), motion (-5,0) and threshold 45 the difference is
        // -90, which picks "run_right". A difference equal to the threshold stays "run".
        const TFixp d = HeadingDifference(r, kIn.m_kMotion);
        if (d < -kIn.m_xThreshold)
            pszAnim = "run_right";
        else if (d > kIn.m_xThreshold)
            pszAnim = "run_left";
    }
    kChoice.m_sidAnim = MoveAnimKey(pszAnim);
    kChoice.m_iPriority = MOVEANIM_RUN_PRIORITY;
    const TFixp xSequenceSpeed = pfnSpeed ? pfnSpeed(kChoice.m_sidAnim) : TFixp{};
    // A scale of zero or less counts as 1, which also keeps the division below from a zero
    // divisor.
    const TFixp xScale = kIn.m_xScale > TFixp{} ? kIn.m_xScale : FixpFromInt(1);
    if (xSequenceSpeed > TFixp{}) {
        const TFixp xHalf = FixpFromInt(1) / FixpFromInt(2);
        // A larger model covers more ground per cycle, so it plays slower. Speed 300 at scale 1.5
        // with a sequence speed of 100 gives 300 / 150 = 2; speed 30 gives 0.2, which is raised to
        // the floor of one half.
        const TFixp xFrequency = xSpeed / (xScale * xSequenceSpeed);
        kChoice.m_xFrequency = xFrequency < xHalf ? xHalf : xFrequency;
    }
    return kChoice;
}

// ------------------------------------------------------------ the actor

void Actor::CalcAnimation(const TMoveArgs& args)
{
    NiCharacterAnimator* pkAnimator = GetAnimationSet(this);
    auto* pMovement = static_cast<CMovementController*>(args.m_pMovement);
    if (!pkAnimator || !pMovement)
        return;
    TMoveAnimInput kIn;
    kIn.m_kVelocity = pMovement->GetVelocity();
    // The first active behaviour in list order decides; later active ones are ignored.
    for (CMovementBehavior* pBehavior : pMovement->GetBehaviors())
        if (pBehavior && pBehavior->IsActive()) {
            kIn.m_iBehaviorKind = pBehavior->GetKind();
            break;
        }
    kIn.m_xSpeed2D = pMovement->GetSpeed2D();
    kIn.m_xSpeed = pMovement->GetSpeed();
    // Only the seek branch of the choice looks at the altitude, so other kinds leave it 0.
    if (kIn.m_iBehaviorKind == MOVEBEHAVIOR_SEEK)
        kIn.m_xAltitude = pMovement->GetAltitude();
    if (TMovementParams* pParams = pMovement->GetMovementParams())
        kIn.m_xNominalSpeed = pParams->m_xSpeed;
    kIn.m_xThreshold = GetTurnAnimThreshold();
    // Objects face -y: the facing is the reference, the velocity the motion.
    const Vec3 kFront{TFixp{}, FixpFromInt(-1), TFixp{}};
    kIn.m_kReference = Mat3MulVec(GetOrientation(), kFront);
    kIn.m_kMotion = kIn.m_kVelocity;
    GetScale(kIn.m_xScale);
    kIn.m_xNow = Now();
    // Without an orientation controller the turn end stays 0, and a standing actor then idles at
    // any positive time.
    if (auto* pOrientation = static_cast<COrientationController*>(FindController(&COrientationController::s_ClassRecord)))
        kIn.m_xTurnEnd = pOrientation->GetEndTime();
    // A missing animation, sequence or movement record answers 0, which makes the choice leave the
    // playback speed alone.
    const TMoveAnimChoice kChoice = ChooseMoveAnimation(kIn, [this](const CQSID& sidAnim) {
        CAnimation* pAnim = FindAnim(sidAnim, true);
        CGBSequence* pSequence = pAnim ? pAnim->GetSequence() : nullptr;
        const TAnimMovement* pMove = pSequence ? pSequence->GetMovement() : nullptr;
        return pMove ? pMove->m_xSpeed : TFixp{};
    });
    switch (kChoice.m_eKind) {
    case TMoveAnimChoice::PLAY:
        // The speed is set on the animation before it is requested.
        if (kChoice.m_xFrequency > TFixp{})
            if (CAnimation* pAnim = FindAnim(kChoice.m_sidAnim, true))
                pAnim->SetSpeed(kChoice.m_xFrequency);
        PlayAnim(kChoice.m_sidAnim, kChoice.m_iPriority, kChoice.m_xDuration, MoveAnimRequester());
        break;
    case TMoveAnimChoice::IDLE:
        PlayIdle(MoveAnimRequester());
        break;
    default:
        break;
    }
}

// For a cycle of (0,-100,0) lasting 2 seconds, phase 0.5 gives (0,-25,0); less a root of (0,-20,0)
// and times scale 2 the offset is (0,-10,0).
Point3 RunCycleOffset(const TAnimMovement& kMove, float fPhase, const Point3& kRoot, float fScale)
{
    const Point3& kCycle = kMove.m_kVelocity;   // end less start
    const float fLength = AnimToFloat(kMove.m_xTime);
    // The negated comparisons also turn away NaN, which a plain "less than" would let through.
    if (!(fPhase >= 0.0f) || !(fLength > 0.0f) || (kCycle.x == 0.0f && kCycle.y == 0.0f && kCycle.z == 0.0f))
        return Point3(0.0f, 0.0f, 0.0f);
    return (kCycle * (fPhase / fLength) - kRoot) * fScale;
}

// Answers true only when a root translation was cleared, whether or not the model was moved
// afterwards.
bool Actor::SelectMoveAnims(TFixp xTime)
{
    if (GetStateBits() & 4u)
        return false;
    NiCharacterAnimator* pkAnimator = GetAnimationSet(this);
    NiControllerManager* pkManager = pkAnimator ? pkAnimator->GetControllerManager() : nullptr;
    NiAVObject* pkRoot = pkManager ? pkManager->GetTargetObject() : nullptr;
    NiAVObject* pkScene = GetNode();
    // A model whose own root is the animated one carries the object's place
    // there, not a root motion.
    if (!pkRoot || pkRoot == pkScene)
        return false;
    // The run cycle plays in place: the model follows the simulated
    // position, not the cycle's root motion.
    const Point3 kTranslate = pkRoot->GetTranslate();
    // kTranslate is a copy from before the reset; RunCycleOffset still needs that value further
    // down.
    const bool bReset = kTranslate.x != 0.0f || kTranslate.y != 0.0f || kTranslate.z != 0.0f;
    if (bReset)
        pkRoot->SetTranslate(Point3(0.0f, 0.0f, 0.0f));
    static const CQSID s_asidRuns[] = {MoveAnimKey("run"), MoveAnimKey("run_left"), MoveAnimKey("run_right")};
    const CQSID sidAnim = GetAnim();
    if (std::find(std::begin(s_asidRuns), std::end(s_asidRuns), sidAnim) == std::end(s_asidRuns))
        return bReset;
    CAnimation* pAnim = FindAnim(sidAnim, true);
    CGBSequence* pSequence = pAnim ? pAnim->GetSequence() : nullptr;
    const TAnimMovement* pMove = pSequence ? pSequence->GetMovement() : nullptr;
    NiControllerSequence* pkSequence = pSequence ? pSequence->m_spSequence.Get() : nullptr;
    // Without a last key time there is no phase to compute, and a sequence that does not loop has
    // no repeating cycle to correct.
    if (!pMove || !pkSequence || !pSequence->IsLooping() || !pkScene ||
        pkSequence->GetLastKeyTime() == NiControllerSequence::TIME_NOT_SET)
        return bReset;
    TFixp xScale = g_fixpOne;
    GetScale(xScale);
    const Point3 w = RunCycleOffset(*pMove, pkSequence->GetLastKeyTime() - pkSequence->GetBeginKeyTime(), kTranslate,
                                    AnimToFloat(xScale));
    // Offsets shorter than one unit leave the scene node where it is.
    if (w.SqrLength() < 1.0f)
        return bReset;
    // The offset is in the model's axes and has to be turned into the world's before it is taken
    // from a world position.
    const Point3 kTurned = pkScene->GetWorldRotate() * w;
    Vec3 kPos;
    GetPos(kPos);
    Vec3 kAhead;
    // Predicts over the time since the last tick, so that the model moves on between ticks. The
    // result is added to the position, not used in its place.
    GetPredictedPos(kAhead, xTime - m_xLastTickTime);
    TFixp xZ;
    GetZOffset(xZ);
    // Position, prediction and height offset are summed in fixed point first; only the sum becomes
    // a float.
    pkScene->SetTranslate(Point3(AnimToFloat(kPos.x + kAhead.x) - kTurned.x, AnimToFloat(kPos.y + kAhead.y) - kTurned.y,
                                 AnimToFloat(kPos.z + kAhead.z + xZ) - kTurned.z));
    // Not the controllers again: this runs inside them.
    pkScene->Update(AnimToFloat(xTime), false);
    return bReset;
}

bool Actor::SetupModel()
{
    const bool bDone = CGameObject::SetupModel();
    // Drops what an earlier setup left; otherwise the pointers assigned below would overwrite
    // counted objects and the old callback.
    ForgetMoveAnimation();
    NiCharacterAnimator* pkAnimator = GetAnimationSet(this);
    if (!pkAnimator)
        return bDone;
    m_pTextKeys = new CActorTextKeys(this);
    pkAnimator->SetCallbackObject(m_pTextKeys);
    for (const char* pszKey : s_apszFootKeys)
        pkAnimator->RegisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, NiCharacterAnimator::ANY_SEQUENCE, pszKey);
    for (const CQString& strKey : SoundKeysOf(*this))
        pkAnimator->RegisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, NiCharacterAnimator::ANY_SEQUENCE,
                                     strKey.GetText());
    NiControllerManager* pkManager = pkAnimator->GetControllerManager();
    if (NiAVObject* pkRoot = pkManager ? pkManager->GetTargetObject() : nullptr) {
        // Both counted, so that neither goes before the actor lets go.
        m_pMoveAnimRoot = pkRoot;
        pkRoot->IncRefCount();
        m_pMoveAnimController = new CNiMoveAnimController(this);
        // The actor's reference comes before SetTarget, whose local smart pointer counts the
        // controller up and down again.
        m_pMoveAnimController->IncRefCount();
        m_pMoveAnimController->SetTarget(pkRoot);
    }
    // One of the two side runs is enough to keep the threshold; with neither, 0 makes the choice
    // stay with "run".
    if (!FindAnim(MoveAnimKey("run_left"), true) && !FindAnim(MoveAnimKey("run_right"), true))
        m_kTurnAnimThreshold.m_Value.m_xValue = TFixp{};
    return bDone;
}

// Each pointer is cleared once released, so a second call does nothing.
void Actor::ForgetMoveAnimation()
{
    if (m_pMoveAnimController) {
        // The actor is cleared first: if something else still holds the controller, its Update
        // finds no actor to call.
        m_pMoveAnimController->SetActor(nullptr);
        m_pMoveAnimController->SetTarget(nullptr);
        m_pMoveAnimController->DecRefCount();
        m_pMoveAnimController = nullptr;
    }
    if (m_pMoveAnimRoot) {
        m_pMoveAnimRoot->DecRefCount();
        m_pMoveAnimRoot = nullptr;
    }
    if (m_pTextKeys) {
        // Without an animator there is nothing to unregister from, but the callback object is
        // still deleted.
        if (NiCharacterAnimator* pkAnimator = GetAnimationSet(this)) {
            for (const char* pszKey : s_apszFootKeys)
                pkAnimator->UnregisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, NiCharacterAnimator::ANY_SEQUENCE,
                                               pszKey);
            for (const CQString& strKey : SoundKeysOf(*this))
                pkAnimator->UnregisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, NiCharacterAnimator::ANY_SEQUENCE,
                                               strKey.GetText());
            // Another object may have been installed since; only our own is removed.
            if (pkAnimator->GetCallbackObject() == m_pTextKeys)
                pkAnimator->SetCallbackObject(nullptr);
        }
        // The delete comes last, after the animator has been told to let go of the object.
        delete m_pTextKeys;
        m_pTextKeys = nullptr;
    }
}

// Plays every entry of that name that has a sound, not just the first. The comparison is
// case-sensitive.
void Actor::PlayDefinitionSounds(const char* pszName)
{
    if (!pszName)
        return;
    for (const CGameObjectDef::TSound& kSound : CGameObjectDef::SoundsOf(GetDefinition())) {
        const char* pszEntry = kSound.m_sidName.GetTextPointer();
        if (pszEntry && std::strcmp(pszEntry, pszName) == 0 && !kSound.m_strSound.IsEmpty())
            PlaySound(kSound.m_strSound.GetText(), 8);
    }
}

void Actor::OnAnimationStateChanged(CAnimation* pAnim, bool bStarted)
{
    CGameObject::OnAnimationStateChanged(pAnim, bStarted);
    // The animation's id doubles as a sound name, so starting "run" plays the definition's "run"
    // sounds. Endings play nothing.
    if (bStarted && pAnim)
        PlayDefinitionSounds(pAnim->GetId().GetTextPointer());
}

// One switch for all actors, off at first; the reference lets callers set it.
bool& Actor::GlobalGauge()
{
    static bool s_bOn = false;
    return s_bOn;
}

void Actor::PostUpdate(float fTime)
{
    // Faction and selectability count only for showing the bar, not for hiding it. An alpha of
    // exactly 0.99f changes nothing either way.
    if (!m_pHealthBar) {
        if (GlobalGauge() && !IsDead() && IsShown() && GetAlpha() > 0.99f && GetFactionObject() && IsSelectable())
            ShowHealthBar();
    } else if (IsDead() || !IsShown() || !GlobalGauge() || GetAlpha() < 0.99f) {
        HideHealthBar();
    }
    CGameObject::PostUpdate(fTime);
}

// ------------------------------------------------- the scene controller

NiObject* CNiMoveAnimController::CreateClone(NiCloneContext& context)
{
    // A copy of a model belongs to no actor until one takes it.
    CNiMoveAnimController* pClone = new CNiMoveAnimController(nullptr);
    CopyMembers(pClone, context);
    return pClone;
}

bool CNiMoveAnimController::AcceptsTarget(NiObjectNET* pTarget) const
{
    return ::DynamicCast<NiAVObject>(pTarget) != nullptr;
}

void CNiMoveAnimController::Update(float fTime)
{
    // The actor is null in a fresh clone and after ForgetMoveAnimation.
    if (m_pActor)
        m_pActor->SelectMoveAnims(FixpFromDouble(fTime));
}

void CNiMoveAnimController::SetTarget(NiObjectNET* pTarget)
{
    if (!pTarget) {
        NiTimeController::SetTarget(nullptr);
        return;
    }
    if (m_pTarget == pTarget)
        return;
    // Keeps this controller alive while it leaves the old node, which may hold the last other
    // reference.
    NiTimeControllerPtr spSelf(this);
    if (m_pTarget)
        NiTimeController::SetTarget(nullptr);
    m_pTarget = pTarget;
    // A controller already in the node's list must not be linked again, or the list would loop
    // back on itself.
    for (NiTimeController* p = pTarget->GetControllers(); p; p = p->GetNext())
        if (p == this)
            return;
    // A link left from another list would drag that list's controllers along.
    SetNext(nullptr);
    NiTimeController* pLast = pTarget->GetControllers();
    if (!pLast) {
        pTarget->AddController(this);
        return;
    }
    // Links at the tail by hand, because SelectMoveAnims has to see the translation the node's
    // animation has just written.
    while (pLast->GetNext())
        pLast = pLast->GetNext();
    pLast->SetNext(this);
}

NI_IMPLEMENT_CLASS(CNiMoveAnimController, NiTimeController)

// ------------------------------------------------------------ text keys

int CActorTextKeys::FootOfKey(const char* pcTextKey)
{
    if (!pcTextKey || std::strncmp(pcTextKey, "Foot0", 5) != 0)
        return 0;
    const char c = pcTextKey[5];
    // "Foot03_down" gives 3, while "Foot05" and a bare "Foot0" give 0. Five characters have
    // matched, so index 5 is at worst the terminator.
    return c >= '1' && c <= '4' ? c - '0' : 0;
}

void CActorTextKeys::OnTextKey(NiCharacterAnimator*, int32_t, const char* pcTextKey, float, float)
{
    if (!m_pActor || !pcTextKey)
        return;
    // Foot numbers start at 1, so 0 falls through to the sound test. There "snd:roar" loses its
    // four leading characters and plays "roar".
    if (const int iFoot = FootOfKey(pcTextKey))
        m_pActor->OnFootstep(iFoot);
    else if (std::strncmp(pcTextKey, s_szSoundKeyPrefix, sizeof(s_szSoundKeyPrefix) - 1) == 0)
        m_pActor->PlayDefinitionSounds(pcTextKey + sizeof(s_szSoundKeyPrefix) - 1);
}
