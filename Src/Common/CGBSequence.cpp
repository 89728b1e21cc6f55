/*
 * Ties an animator's sequence to its movement block. The constructor picks the block once: the
 * caller's, else the record's, else its own. The first two are only pointed to and must outlive
 * the object.
 */
#include "Src/Common/CGBSequence.h"

#include <bit>

#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerSequence.h"

CGBSequence::CGBSequence(NiCharacterAnimator*, int32_t iSequenceId, NiControllerSequence* pkSequence,
                         const TAnimRecord* pRecord, CQSID sidId, const TAnimMovement* pMovement)
    : m_sidId(sidId), m_iSequenceId(iSequenceId), m_spSequence(pkSequence), m_pRecord(pRecord)
{
    if (pMovement)
        m_pMovement = pMovement;
    else if (pRecord)
        m_pMovement = &pRecord->m_kMovement;
    else {
        if (pkSequence) {
            const float fLength = pkSequence->GetEndKeyTime() - pkSequence->GetBeginKeyTime();
            // Copies the float's bits unchanged: keys from 0.5 to 1.5 give 1.0, bits 0x3f800000,
            // the same pattern m_xScale uses for 1.
            m_kOwnMovement.m_xTime = FixpFromBits(std::bit_cast<uint32_t>(fLength));
        }
        m_pMovement = &m_kOwnMovement;
    }
}

CGBSequence::~CGBSequence() = default;
