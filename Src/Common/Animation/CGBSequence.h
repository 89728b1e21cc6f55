#pragma once
// CGBSequence: one animation of a model, the animator's controller sequence
// with the description's record for it (length, text keys) and its root
// motion. Without a record the motion is measured: the model root's
// translation at the start and at the end of the sequence played alone (the
// displacement stands where a description gives its velocity).
// The model data makes one per sequence.
#include <cstdint>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Data/TAnimRecord.h"
#include "engine/scene/NiRefPtr.h"

class NiCharacterAnimator;
class NiControllerSequence;

class CGBSequence : public CAnimation
{
    QCLASS_DECLARE(CGBSequence)

public:
    // A missing sequence is looked up by id in the animator; a missing
    // motion block is the record's, or the sequence's own.
    CGBSequence(NiCharacterAnimator* pkAnimator, const TAnimMovement* pMovement, const TAnimRecord* pRecord,
                CQSID sidId, NiControllerSequence* pkSequence, int32_t iSequenceId);
    ~CGBSequence() override;

    TFixp GetLength() override;
    bool Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend) override;
    void Reset(TFixp xTime) override;
    bool IsPlaying() override;
    bool IsLooping() override;
    void SetLooping(bool bOn) override;
    TFixp GetSpeed() override { return m_xSpeed; }
    void SetSpeed(TFixp xSpeed) override;
    TFixp GetTextKeyTime(const char* pszKey, TFixp xAfter) override;
    void AppendTo(CGBChain& kChain, uint32_t& uSeed) override;
    CGBSequence* GetSequence() override { return this; }
    bool Resolve(CWorldObject*) override { return true; }

    const TAnimMovement* GetMovement() const { return m_pMovement; }

    int32_t m_iSequenceId = -2;
    RefPtr<NiControllerSequence> m_spSequence;
    const TAnimRecord* m_pRecord = nullptr;   // the file entry's; may be null
    TFixp m_xSpeed = g_fixpOne;

private:
    void MeasureMovement(NiCharacterAnimator* pkAnimator);

    const TAnimMovement* m_pMovement = nullptr;   // m_kOwnMovement, or another's
    TAnimMovement m_kOwnMovement;
};
