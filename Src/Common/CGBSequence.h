#pragma once
// One animation of a model: the animator's sequence with the description's
// record for it. Without a record the movement block is made from the
// sequence itself: no movement over the sequence's length.
#include <cstdint>

#include "Src/Common/TAnimRecord.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class NiCharacterAnimator;
class NiControllerSequence;

class CGBSequence : public CQHeapObject
{
public:
    // A null movement takes the record's, or the sequence's own block.
    CGBSequence(NiCharacterAnimator* pkAnimator, int32_t iSequenceId, NiControllerSequence* pkSequence,
                const TAnimRecord* pRecord, CQSID sidId, const TAnimMovement* pMovement = nullptr);
    ~CGBSequence();
    CGBSequence(const CGBSequence&) = delete;
    CGBSequence& operator=(const CGBSequence&) = delete;

    const TAnimMovement* GetMovement() const { return m_pMovement; }

    CQSID m_sidId;
    int32_t m_iSequenceId = -1;
    RefPtr<NiControllerSequence> m_spSequence;
    const TAnimRecord* m_pRecord = nullptr;   // the file entry's; may be null
    TFixp m_xScale = FixpFromBits(0x3f800000u);   // 1

private:
    const TAnimMovement* m_pMovement = nullptr;   // m_kOwnMovement, or another's
    TAnimMovement m_kOwnMovement;
};
