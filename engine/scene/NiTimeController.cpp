/*
 * Turns application time into a time within a controller's key range and manages the chain of
 * controllers attached to a target object. An update normally asks ShouldSkipUpdate first and uses
 * ComputeScaledTime, which accumulates scaled time from call to call and maps it by cycle type and
 * direction. Start and Stop reset that accumulation, and the static animation methods apply them
 * through a scene graph. Controllers are linked through m_spNext, so cloning and save registration
 * pass along the chain, while loading restores the links in a separate pass and cuts loops.
 */
#include "engine/scene/NiTimeController.h"

#include <cmath>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"

namespace
{
constexpr uint32_t VERSION_DIRECTION_BYTE = NiStreamVersion(10, 0, 1, 1);
constexpr uint32_t VERSION_SHORT_FLAGS = NiStreamVersion(10, 0, 1, 2);
constexpr uint32_t VERSION_GEOMETRY_MUTABLE = NiStreamVersion(10, 0, 1, 16);
constexpr uint32_t VERSION_DERIVED_BIT = NiStreamVersion(10, 1, 0, 109);

// Consecutive controllers of one model mostly map the same key range and
// time: one entry saves the fmod work. Shared by every thread that animates.
struct TimeMappingCache
{
    float m_fHigh = 0.0f;
    float m_fLow = 0.0f;
    float m_fScaled = 0.0f;
    uint16_t m_usCycleType = 0xFFFF;    // matches no cycle type until filled
    bool m_bBackwards = false;
    float m_fResult = 0.0f;
};
// One entry for the whole process; it may be read or written only while TimeCacheLock is held.
TimeMappingCache s_kTimeCache;

// Created on first use and not deleted, so the lock stays usable while other static objects are
// being destroyed.
CritSection& TimeCacheLock()
{
    static CritSection* s_pkLock = new CritSection;
    return *s_pkLock;
}

// Maps scaled time into the range from fLo to fHi. Cycle types other than LOOP and REVERSE skip
// the folding and are simply clamped at the end.
float MapIntoKeyRange(float fScaled, float fLo, float fHi, uint16_t usCycle, bool bBackwards)
{
    float fTime = fScaled;
    if (usCycle == NiTimeController::LOOP)
    {
        const float fSpan = fHi - fLo;
        if (fSpan == 0.0f)
            fTime = fLo;
        else
        {
            // fmod keeps the sign of its first argument, so times before the low key need one span
            // added. With keys 2 to 5, time 9 gives 3, and time 1 gives 1 and then 4. A zero span
            // is handled apart because fmod by zero yields NaN.
            fTime = fLo + std::fmod(fScaled - fLo, fSpan);
            if (fTime < fLo)
                fTime += fSpan;
        }
    }
    else if (usCycle == NiTimeController::REVERSE)
    {
        const float fSpan = fHi - fLo;
        if (fSpan == 0.0f)
            fTime = fLo;
        else
        {
            // The fold is measured from time 0, not from the low key.
            const float fDouble = 2.0f * fSpan;
            float fM = std::fmod(fScaled, fDouble);
            if (fM < 0.0f)
                fM += fDouble;
            // Runs up during the first span and back down during the second. With keys 0 to 4,
            // time 6 lies 2 past the turn and gives 2.
            fTime = fM <= fSpan ? fLo + fM : fLo + fDouble - fM;
        }
    }
    if (fTime > fHi)
        fTime = fHi;
    else if (fTime < fLo)
        fTime = fLo;
    // Mirrors the result inside the range, after clamping so that it can't leave it: with keys 1
    // to 5, 2 becomes 4.
    if (bBackwards)
        fTime = fHi - (fTime - fLo);
    return fTime;
}
} // namespace

// Optional hook, null until someone sets it, so callers test it first.
void (*NiTimeController::ms_pfnMarkGeometryDataMutable)(NiObjectNET* pTarget) = nullptr;

NiTimeController::NiTimeController() : m_usFlags(ACTIVE_MASK | (CLAMP << CYCLETYPE_POS))
{
}

NiTimeController::~NiTimeController()
{
    m_spNext = nullptr;
}

void NiTimeController::SetNext(NiTimeController* pNext)
{
    m_spNext = pNext;
}

// ---------------------------------------------------------------------------
void NiTimeController::Start(float fTime)
{
    SetActive(true);
    // Makes the next ComputeScaledTime begin a new accumulation instead of adding the time that
    // passed since the last run.
    m_fLastTime = TIME_NOT_SET;
    if (GetAnimType() == APP_INIT)
        m_fStartTime = fTime;
}

void NiTimeController::Stop()
{
    SetActive(false);
    m_fLastTime = TIME_NOT_SET;
    if (GetAnimType() == APP_INIT)
        m_fStartTime = TIME_NOT_SET;
}

// Moves the controller from its old target's chain to the new one; null only detaches it.
// m_pTarget changes before AddController runs, so a nested call with the same target returns at
// once.
void NiTimeController::SetTarget(NiObjectNET* pTarget)
{
    if (m_pTarget == pTarget)
        return;
    // The old target's chain may be the last holder of this controller.
    NiTimeControllerPtr spSelf(this);
    if (m_pTarget && m_pTarget->GetControllers())
        m_pTarget->RemoveController(this);
    m_pTarget = pTarget;
    if (pTarget)
    {
        bool bInChain = false;
        for (NiTimeController* p = pTarget->GetControllers(); p && !bInChain; p = p->GetNext())
            bInChain = p == this;
        // Adding a controller that is already linked would corrupt the chain, so the new target's
        // chain is searched first.
        if (!bInChain)
        {
            pTarget->AddController(this);
            if (AffectsGeometryData() && ms_pfnMarkGeometryDataMutable)
                ms_pfnMarkGeometryDataMutable(pTarget);
        }
    }
}

// Advances the stored scaled time by the time since the last call and returns it mapped into the
// key range. It changes state, but a repeated call with the same time adds a zero delta and gives
// the same result if the settings are unchanged.
float NiTimeController::ComputeScaledTime(float fTime)
{
    if (m_fStartTime == TIME_NOT_SET)
        m_fStartTime = fTime;
    float fDelta;
    if (m_fLastTime == TIME_NOT_SET)
    {
        m_fScaledTime = 0.0f;
        // On the first call, APP_INIT starts from zero while the other type counts from
        // application time zero. At frequency 2 and a first time of 10, the scaled time is 0 or
        // 20; at time 11 it is 2 or 22.
        fDelta = GetAnimType() == APP_INIT ? 0.0f : fTime;
    }
    else
        fDelta = fTime - m_fLastTime;
    // Adding deltas instead of multiplying the full time means a changed frequency affects only
    // the time from then on, without a jump. The phase is added afterwards and isn't stored, so it
    // can't pile up.
    m_fScaledTime = m_fScaledTime + m_fFrequency * fDelta;
    const float fScaled = m_fScaledTime + m_fPhase;
    m_fLastTime = fTime;

    const uint16_t usCycle = (uint16_t)GetCycleType();
    const bool bBackwards = GetPlayBackwards();
    CritSectionLock kLock(TimeCacheLock());
    TimeMappingCache& kCache = s_kTimeCache;
    // Each input of MapIntoKeyRange is part of the key; a new parameter there must be compared and
    // stored here too, or controllers would get each other's results.
    if (kCache.m_fHigh == m_fHiKeyTime && kCache.m_fLow == m_fLoKeyTime && kCache.m_fScaled == fScaled &&
        kCache.m_usCycleType == usCycle && kCache.m_bBackwards == bBackwards)
        return kCache.m_fResult;
    kCache.m_fHigh = m_fHiKeyTime;
    kCache.m_fLow = m_fLoKeyTime;
    kCache.m_fScaled = fScaled;
    kCache.m_usCycleType = usCycle;
    kCache.m_bBackwards = bBackwards;
    kCache.m_fResult = MapIntoKeyRange(fScaled, m_fLoKeyTime, m_fHiKeyTime, usCycle, bBackwards);
    return kCache.m_fResult;
}

// Not a pure test: it may advance the scaled time, and a false result uses up m_bUpdateOnce. An
// inactive controller returns before that, so its pending request survives.
bool NiTimeController::ShouldSkipUpdate(float fTime)
{
    if (!GetActive())
        return true;
    if (fTime == m_fLastTime && !m_bUpdateOnce)
        return true;
    if (m_bScaleTimeOnSkipTest)
    {
        const float fScaled = ComputeScaledTime(fTime);
        // Catches controllers whose mapped time stands still although application time moves on,
        // such as a clamped one past its high key.
        if (fScaled == m_fLastControllerTime && !m_bUpdateOnce)
            return true;
        m_fLastControllerTime = fScaled;
    }
    m_bUpdateOnce = 0;
    return false;
}

void NiTimeController::StartAnimations(NiObjectNET* pObject)
{
    StartAnimationsAt(pObject, -FLT_MAX);
}

namespace
{
// The object's controllers, those of an AV object's properties and, for a
// node, the same through every child.
template <class Visit>
void ForEachAnimatedObject(NiObjectNET* pObject, const Visit& visit)
{
    if (!pObject)
        return;
    visit(pObject);
    NiAVObject* pAV = DynamicCast<NiAVObject>(pObject);
    if (!pAV)
        return;
    // Elements of the property list must not be null, since visit dereferences them; null children
    // are caught at the top of the recursive call. A property attached to several objects is
    // visited once for each attachment.
    for (auto* pNode = pAV->GetPropertyList().GetHeadNode(); pNode; pNode = pNode->m_pNext)
        visit(pNode->m_pElement);
    if (NiNode* pNode = DynamicCast<NiNode>(pObject))
    {
        for (uint32_t i = 0; i < pNode->GetArrayCount(); i++)
            ForEachAnimatedObject(pNode->GetAt(i), visit);
    }
}
} // namespace

void NiTimeController::StartAnimationsAt(NiObjectNET* pObject, float fTime)
{
    ForEachAnimatedObject(pObject, [fTime](NiObjectNET* pTarget) {
        for (NiTimeController* p = pTarget->GetControllers(); p; p = p->GetNext())
            p->Start(fTime);
    });
}

void NiTimeController::StopAnimations(NiObjectNET* pObject)
{
    ForEachAnimatedObject(pObject, [](NiObjectNET* pTarget) {
        for (NiTimeController* p = pTarget->GetControllers(); p; p = p->GetNext())
            p->Stop();
    });
}

// ---------------------------------------------------------------------------
void NiTimeController::CopyMembers(NiTimeController* pDest, NiCloneContext& context)
{
    // Recorded before the rest of the chain is cloned, so that lookups made meanwhile already find
    // this copy.
    context.m_CloneMap.SetAt(this, pDest);
    pDest->m_usFlags = m_usFlags;
    pDest->m_fFrequency = m_fFrequency;
    pDest->m_fPhase = m_fPhase;
    pDest->m_fLoKeyTime = m_fLoKeyTime;
    pDest->m_fHiKeyTime = m_fHiKeyTime;
    pDest->m_fStartTime = m_fStartTime;
    pDest->m_fLastTime = m_fLastTime;
    pDest->m_fScaledTime = m_fScaledTime;
    // The target's copy is made before its controllers are cloned.
    pDest->m_pTarget = DynamicCast<NiObjectNET>(context.GetClone(m_pTarget));
    if (m_spNext)
        pDest->m_spNext = static_cast<NiTimeController*>(m_spNext->CreateClone(context));
}

void NiTimeController::ProcessClone(NiCloneContext& context)
{
    NiObject::ProcessClone(context);
    if (m_spNext)
        m_spNext->ProcessClone(context);
}

// Compares settings, not playback state. Targets need only be both present or both absent, because
// equal controllers in two separate scenes point to different objects.
bool NiTimeController::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiTimeController* p = static_cast<const NiTimeController*>(pOther);
    return m_usFlags == p->m_usFlags && m_fFrequency == p->m_fFrequency && m_fPhase == p->m_fPhase &&
           m_fLoKeyTime == p->m_fLoKeyTime && m_fHiKeyTime == p->m_fHiKeyTime &&
           (m_pTarget == nullptr) == (p->m_pTarget == nullptr);
}

void NiTimeController::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTimeController"));
    lines.Add(DebugTextFloat("m_fFrequency", m_fFrequency));
    lines.Add(DebugTextFloat("m_fPhase", m_fPhase));
    lines.Add(DebugTextFloat("m_fLoKeyTime", m_fLoKeyTime));
    lines.Add(DebugTextFloat("m_fHiKeyTime", m_fHiKeyTime));
    lines.Add(DebugTextFloat("m_fStartTime", m_fStartTime));
    lines.Add(DebugTextFloat("m_fLastTime", m_fLastTime));
    lines.Add(DebugTextPointer("m_pTarget", m_pTarget));
    lines.Add(DebugTextFormat(GetAnimType() == APP_INIT ? "%s = APP_INIT" : "%s = APP_TIME", "anim type"));
    // Indexed by two bits, so four entries cover the masked values; the last reads CLAMP because
    // MapIntoKeyRange merely clamps that value as well.
    static const char* const s_apcCycle[] = {"%s = LOOP", "%s = REVERSE", "%s = CLAMP", "%s = CLAMP"};
    lines.Add(DebugTextFormat(s_apcCycle[GetCycleType() & 3], "cycle type"));
    lines.Add(DebugTextBool("Active", GetActive()));
    lines.Add(DebugTextBool("Play Backwards", GetPlayBackwards()));
}

// ---------------------------------------------------------------------------
void NiTimeController::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    // Link ids are read here in the order next, then target; LinkFromStream must fetch the objects
    // in the same order and SaveToStream must write them so.
    stream.ReadLinkID();
    uint16_t usFlags = 0;
    stream.ReadU16(usFlags);
    stream.ReadFloat(m_fFrequency);
    stream.ReadFloat(m_fPhase);
    stream.ReadFloat(m_fLoKeyTime);
    stream.ReadFloat(m_fHiKeyTime);
    stream.ReadLinkID();
    // Exactly one file version stores the direction as a separate byte, which must be consumed to
    // keep later reads aligned.
    if (uiVersion == VERSION_DIRECTION_BYTE)
    {
        uint8_t ucBackwards = 0;
        stream.ReadU8(ucBackwards);
        usFlags = (uint16_t)((usFlags & ~DIRECTION_MASK) | (ucBackwards ? DIRECTION_MASK : 0));
    }
    // Older files had no direction bit: bits from 4 up move up by one.
    if (uiVersion < VERSION_DIRECTION_BYTE)
        usFlags = (uint16_t)(((usFlags & 0xFFF0) << 1) | (usFlags & 0xF));
    if (uiVersion < VERSION_SHORT_FLAGS)
    {
        // The full word, already shifted, is kept on the stream before the upper bits are cut. Old
        // flags 0x1B become 0x2B, which is saved, and 0x0B remains. The next old controller loaded
        // overwrites the saved value.
        stream.m_usSavedControllerFlags = usFlags;
        usFlags &= 0x1F;
    }
    if (uiVersion < VERSION_DERIVED_BIT)
        usFlags &= (uint16_t)~DERIVED_MASK;
    m_usFlags = usFlags;
}

void NiTimeController::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    m_spNext = DynamicCast<NiTimeController>(stream.GetNextLinkedObject());
    m_pTarget = DynamicCast<NiObjectNET>(stream.GetNextLinkedObject());
    if (stream.GetFileVersion() < VERSION_GEOMETRY_MUTABLE && m_pTarget && AffectsGeometryData() &&
        ms_pfnMarkGeometryDataMutable)
        ms_pfnMarkGeometryDataMutable(m_pTarget);
}

void NiTimeController::PostLinkFromStream(NiSceneStream& stream)
{
    NiObject::PostLinkFromStream(stream);
    // A damaged file can link a chain into a loop that no walk would leave
    // and no release would free. The slow and the fast walker meet inside it;
    // the loop is cut there (the stream still holds every object) and the
    // load fails.
    NiTimeController* pSlow = this;
    NiTimeController* pFast = this;
    while (pFast && pFast->m_spNext)
    {
        pSlow = pSlow->m_spNext;
        // The loop condition has checked both steps. From A to B to C and back to B, the walkers
        // meet at C; the search below then finds B in front of C and cuts there.
        pFast = pFast->m_spNext->m_spNext;
        if (pSlow != pFast)
            continue;
        NiTimeController* pBefore = pSlow;
        while (pBefore->m_spNext != pSlow)
            pBefore = pBefore->m_spNext;
        pBefore->m_spNext = nullptr;
        stream.GetReader().Fail();
        return;
    }
}

bool NiTimeController::RegisterForSave(NiSceneStream& stream)
{
    if (!NiObject::RegisterForSave(stream))
        return false;
    if (m_spNext)
        m_spNext->RegisterForSave(stream);
    return true;
}

void NiTimeController::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    NiTimeController* pNext = m_spNext;
    // Successors that aren't being saved are passed over, so the chain in the file stays
    // connected: if B is left out of A, B, C, then A links to C.
    while (pNext && !pNext->IsSavedToStream())
        pNext = pNext->GetNext();
    stream.SaveLinkID(pNext);
    stream.WriteU16(m_usFlags);
    stream.WriteFloat(m_fFrequency);
    stream.WriteFloat(m_fPhase);
    stream.WriteFloat(m_fLoKeyTime);
    stream.WriteFloat(m_fHiKeyTime);
    stream.SaveLinkID(m_pTarget);
}

NI_IMPLEMENT_CLASS(NiTimeController, NiObject)
