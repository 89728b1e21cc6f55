#pragma once
// CAnimation: the base of the animation records an object plays. Records
// compose: a plain sequence (CGBSequence.h), a chain played entry after
// entry (CGBChain.h), data-defined random sets and sequences (CComplexAnim.h)
// and a record that contributes once per play (CAnimOnce in CComplexAnim.h).
// Records are plain owned objects: the owner deletes them, the reference
// operations answer 0. Times, lengths and speeds are TFixp game seconds.
#include <bit>
#include <cstdint>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class BaseMap;
class CGBChain;
class CGBSequence;
class CWorldObject;

// None or not started (the most negative finite binary32), and forever.
inline constexpr uint32_t ANIM_TIME_UNSET_BITS = 0xff7fffffu;
inline constexpr uint32_t ANIM_TIME_FOREVER_BITS = 0x7f7fffffu;
inline TFixp AnimTimeUnset()
{
    return FixpFromBits(ANIM_TIME_UNSET_BITS);
}
inline TFixp AnimTimeForever()
{
    return FixpFromBits(ANIM_TIME_FOREVER_BITS);
}
inline bool IsAnimTimeUnset(TFixp x)
{
    return x.m_uBits == ANIM_TIME_UNSET_BITS;
}
// The scene engine keeps its times in hardware floats: the same bits.
inline float AnimToFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}
inline TFixp AnimFromFloat(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

class CAnimation : public CQObject
{
    QCLASS_DECLARE(CAnimation)

public:
    CAnimation() = default;
    CAnimation(const CAnimation&) = delete;
    CAnimation& operator=(const CAnimation&) = delete;
    ~CAnimation() override = default;

    // Binds the ids the record refers to through the object's FindAnim (with
    // alias resolution); false when one is missing.
    virtual bool Resolve(CWorldObject* pObject);
    // Tells the object of the current sequence's node OnAnimationStateChanged.
    virtual void OnStarted(TFixp xTime);
    virtual void OnStopped(TFixp xTime);
    virtual void OnParentPlay(bool bStarted, TFixp xTime, CAnimation* pParent);
    virtual void Update(TFixp xTime);
    virtual void Reset(TFixp xTime);
    virtual CQSID GetId() const { return m_sidId; }
    virtual void AppendTo(CGBChain& kChain, uint32_t& uSeed);
    virtual TFixp GetLength() = 0;
    virtual bool Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend) = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsLooping() = 0;
    virtual void SetLooping(bool bOn) = 0;
    virtual TFixp GetSpeed() { return g_fixpOne; }
    virtual void SetSpeed(TFixp) {}
    // Time from the record's start of the first key of that name later than
    // xAfter; the unset time when there is none.
    virtual TFixp GetTextKeyTime(const char* pszKey, TFixp xAfter) = 0;
    virtual CGBSequence* GetSequence() = 0;

    void SetId(const CQSID& sidId) { m_sidId = sidId; }

    CQSID m_sidId;

protected:
    // Play of a record that drives nothing itself: tells the start or stop,
    // then resets when asked.
    bool PlayNotice(TFixp xTime, bool bStart, bool bReset);
    // The start/stop notice to the object owning the current sequence.
    void NotifyOwner(bool bStarted);
};

// The random step of the records: a 32-bit wrapping linear congruential step
// whose 15 bits 16..30 are both the new seed and the number drawn.
inline uint32_t AnimRandomStep(uint32_t& uSeed)
{
    uSeed = ((uSeed * 214013u + 2531011u) >> 16) & 0x7FFFu;
    return uSeed;
}

// What the records and the controller read of the running map: its logic
// time (0 without a map) and one draw of its synchronised generator.
BaseMap* AnimationMap();
TFixp AnimationLogicTime();
