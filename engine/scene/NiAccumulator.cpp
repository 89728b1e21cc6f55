/*
 * Ties the accumulator to one camera at a time: another start is refused while m_pkCamera is set,
 * and finishing clears it.
 */
#include "engine/scene/NiAccumulator.h"

NI_IMPLEMENT_CLASS(NiAccumulator, NiObject)

bool NiAccumulator::StartAccumulating(NiCamera* pkCamera)
{
    if (m_pkCamera)
        return false;
    m_pkCamera = pkCamera;
    return true;
}

void NiAccumulator::FinishAccumulating()
{
    m_pkCamera = nullptr;
}
