#pragma once
// CCompositeAnim: a timed record. For its duration it hangs attachments on
// named points of the object's model and asks the object to play "anim";
// when the time is over it takes them off again.
#include <cstdint>

#include "Src/Common/Animation/CAnimation.h"
#include "library/foundation/CQVarObject.h"

class CCompositeAnim : public CAnimation
{
    QCLASS_DECLARE(CCompositeAnim)

public:
    enum : uint32_t
    {
        FLAG_FIXED_DURATION = 0x1,
    };

    CCompositeAnim() = default;
    // A default duration above 0 fixes the duration.
    CCompositeAnim(CQVarObject* pBlock, const CQSID& sidId, TFixp xDefaultDuration);
    ~CCompositeAnim() override;

    virtual bool Start(CWorldObject* pObject, TFixp xTime, bool bQuiet);
    virtual void Stop();
    virtual void Restart();
    virtual bool PlayOn(CWorldObject* pObject, bool bStart);
    virtual TFixp GetDuration(CWorldObject* pObject);

    bool Resolve(CWorldObject* pObject) override;
    void Update(TFixp xTime) override;
    TFixp GetLength() override { return m_xDuration; }
    bool Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend) override;
    bool IsPlaying() override { return IsStarted(); }
    bool IsLooping() override { return false; }
    void SetLooping(bool) override {}
    TFixp GetSpeed() override { return m_xSpeed; }
    void SetSpeed(TFixp xSpeed) override;
    TFixp GetTextKeyTime(const char* pszKey, TFixp xAfter) override;
    CGBSequence* GetSequence() override;

    bool IsStarted() const { return !IsAnimTimeUnset(m_xStart); }
    TFixp GetStartTime() const { return m_xStart; }
    uint32_t GetFlags() const { return m_uFlags; }
    CWorldObject* GetOwner() const { return m_pOwner; }

private:
    // The record the object plays for "anim", or null.
    CAnimation* FindAnimRecord();
    // Calls the function for every attachment entry: point, model, entry block.
    template <class F>
    void ForEachAttachment(F&& fn);

    CQVarObjectPtr m_spParams;
    uint32_t m_uFlags = 0;
    TFixp m_xDuration{0};
    CQSID m_sidAnim;
    TFixp m_xStart = AnimTimeUnset();
    TFixp m_xSpeed = g_fixpOne;
    CWorldObject* m_pOwner = nullptr;   // not counted
};
