#pragma once
// CComplexAnim: a data-defined record whose entries build an embedded chain
// at every Reset. The plain class appends itself; anim_set appends one entry
// chosen by percent, anim_seq every entry that passes its percent. Choices
// draw from a 15-bit seed: inside the deterministic section from the map's
// synchronised generator, outside it trunc(100 x time).
#include <cstdint>
#include <vector>

#include "Src/Common/Animation/CGBChain.h"
#include "library/foundation/CQAllocator.h"

class CQVarObject;

class CComplexAnim : public CAnimation
{
    QCLASS_DECLARE(CComplexAnim)

public:
    struct TEntry
    {
        const TClassRecord* m_pClass = nullptr;   // of the nested record; null for none
        CQSID m_sidAnim;
        int32_t m_iPercent = 100;
        int32_t m_iMinCount = 1;
        int32_t m_iMaxCount = 1;
        CAnimation* m_pAnim = nullptr;   // owned when m_bOwned
        bool m_bOwned = false;
    };
    using TEntryList = std::vector<TEntry, CQSTLAllocator<TEntry>>;

    CComplexAnim() = default;
    ~CComplexAnim() override;

    // One entry per visible entry of the block; false only without a block.
    virtual bool Init(CQVarObject* pBlock);

    bool Resolve(CWorldObject* pObject) override;
    void OnStarted(TFixp xTime) override;
    void OnStopped(TFixp xTime) override;
    void OnParentPlay(bool bStarted, TFixp xTime, CAnimation* pParent) override;
    void Update(TFixp xTime) override;
    void Reset(TFixp xTime) override;
    void AppendTo(CGBChain& kChain, uint32_t& uSeed) override;
    TFixp GetLength() override { return m_kChain.GetLength(); }
    bool Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend) override;
    bool IsPlaying() override { return m_kChain.IsPlaying(); }
    bool IsLooping() override { return m_kChain.IsLooping(); }
    void SetLooping(bool bOn) override { m_kChain.SetLooping(bOn); }
    TFixp GetSpeed() override { return m_kChain.GetSpeed(); }
    void SetSpeed(TFixp xSpeed) override { m_kChain.SetSpeed(xSpeed); }
    TFixp GetTextKeyTime(const char* pszKey, TFixp xAfter) override
    {
        return m_kChain.GetTextKeyTime(pszKey, xAfter);
    }
    CGBSequence* GetSequence() override { return m_kChain.GetSequence(); }

    const TEntryList& GetEntries() const { return m_aEntries; }
    const CGBChain& GetChain() const { return m_kChain; }

protected:
    // count = min, plus next % (max - min + 1) when min < max.
    static int32_t DrawCount(const TEntry& entry, uint32_t& uSeed);
    void FreeEntries();

    TEntryList m_aEntries;
    CGBChain m_kChain;
    TFixp m_xStart = AnimTimeUnset();
};

class anim_set : public CComplexAnim
{
    QCLASS_DECLARE(anim_set)

public:
    void AppendTo(CGBChain& kChain, uint32_t& uSeed) override;
};

class anim_seq : public CComplexAnim
{
    QCLASS_DECLARE(anim_seq)

public:
    void AppendTo(CGBChain& kChain, uint32_t& uSeed) override;
};
