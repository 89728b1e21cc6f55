#pragma once
// CGBChain: records played one after the other, each entry a repeat count
// of one record. The chain does not own its records.
#include <cstdint>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "library/foundation/CQAllocator.h"

class CGBChain : public CAnimation
{
    QCLASS_DECLARE(CGBChain)

public:
    struct TEntry
    {
        int32_t m_iCount = 1;
        CQSID m_sidId;
        CAnimation* m_pAnim = nullptr;
    };
    using TEntryList = std::vector<TEntry, CQSTLAllocator<TEntry>>;
    enum : uint32_t
    {
        FLAG_PLAYING = 0x1,
        FLAG_LOOPING = 0x2,
    };

    CGBChain() = default;

    bool Resolve(CWorldObject* pObject) override;
    void OnStarted(TFixp xTime) override;
    void OnStopped(TFixp) override {}
    void OnParentPlay(bool, TFixp, CAnimation*) override {}
    void Update(TFixp xTime) override;
    void Reset(TFixp xTime) override;
    CQSID GetId() const override;
    // A chain is never appended into another chain.
    void AppendTo(CGBChain&, uint32_t&) override {}
    TFixp GetLength() override;
    bool Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend) override;
    bool IsPlaying() override { return (m_uFlags & FLAG_PLAYING) != 0; }
    bool IsLooping() override { return (m_uFlags & FLAG_LOOPING) != 0; }
    void SetLooping(bool bOn) override;
    TFixp GetSpeed() override { return m_xSpeed; }
    void SetSpeed(TFixp xSpeed) override;
    TFixp GetTextKeyTime(const char* pszKey, TFixp xAfter) override;
    CGBSequence* GetSequence() override;

    virtual TEntry* GetCurrentEntry();
    virtual CAnimation* GetCurrentAnim();
    // To the next entry; at the end back to the first when looping (false
    // for an empty list), else staying on the last (false).
    virtual bool Advance(TFixp xTime);
    virtual void LoopCurrent();

    // The same record and id as the last entry adds to its count.
    void AppendEntry(CAnimation* pAnim, const CQSID& sidId);
    void Clear();
    const TEntryList& GetEntries() const { return m_aEntries; }

private:
    TEntryList m_aEntries;
    size_t m_uCurrent = 0;
    TFixp m_xLength = AnimTimeUnset();
    TFixp m_xSpeed = g_fixpOne;
    uint32_t m_uFlags = 0;
    TFixp m_xStart = AnimTimeUnset();
};
