#pragma once
// CAnimOnce: wraps a record so that it contributes to a chain once, until
// the parent record stops.
#include "Src/Common/Animation/CAnimation.h"

class CAnimOnce : public CAnimation
{
    QCLASS_DECLARE(CAnimOnce)

public:
    CAnimOnce() = default;
    ~CAnimOnce() override;

    // An id (the inner record found at Resolve) or an owned inner record.
    virtual void Init(const CQSID& sidInner, CAnimation* pInner);

    bool Resolve(CWorldObject* pObject) override;
    void OnParentPlay(bool bStarted, TFixp xTime, CAnimation* pParent) override;
    void AppendTo(CGBChain& kChain, uint32_t& uSeed) override;
    TFixp GetLength() override { return g_fixpZero; }
    bool Play(TFixp, bool, bool, TFixp) override { return false; }
    bool IsPlaying() override { return false; }
    bool IsLooping() override { return false; }
    void SetLooping(bool) override {}
    void Update(TFixp) override {}
    void Reset(TFixp) override {}
    TFixp GetSpeed() override;
    void SetSpeed(TFixp xSpeed) override;
    TFixp GetTextKeyTime(const char*, TFixp) override { return g_fixpZero; }
    CGBSequence* GetSequence() override;

    bool IsDone() const { return m_bDone; }
    CAnimation* GetInner() const { return m_pInner; }

private:
    CAnimation* m_pInner = nullptr;
    CQSID m_sidInner;   // null when the inner record is owned
    bool m_bDone = false;
};
