/*
 * Reads, writes, compares and lists two key channels, the birth rate first and the switch second.
 * Loading and saving must keep that order, as the stream is read in sequence. The keys are not
 * evaluated here; the emitter controller takes them out when it links older data.
 */
#include "engine/scene/particle/NiPSysEmitterCtlrData.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiSingleInterpController.h"
#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysEmitterCtlrData, NiObject)

NiPSysEmitterCtlrData::NiPSysEmitterCtlrData() : m_kBirthRateKeys(KEYCONTENT_FLOAT), m_kEmitterActiveKeys(KEYCONTENT_BOOL)
{
}

void NiPSysEmitterCtlrData::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    // If the birth-rate keys fail to load, the position of the switch keys is unknown, so they are
    // not read.
    if (!m_kBirthRateKeys.Load(stream))
        return;
    // Older files write no kind for the switch keys: they are step keys.
    m_kEmitterActiveKeys.Load(stream, stream.GetFileVersion() >= NI_INTERPOLATOR_LINK_VERSION);
}

void NiPSysEmitterCtlrData::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    m_kBirthRateKeys.Save(stream);
    m_kEmitterActiveKeys.Save(stream);
}

bool NiPSysEmitterCtlrData::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiPSysEmitterCtlrData* pkOther = static_cast<const NiPSysEmitterCtlrData*>(pOther);
    // Each channel's header is compared before its keys, and the first difference ends the
    // comparison.
    return m_kBirthRateKeys.HeaderEquals(pkOther->m_kBirthRateKeys) &&
           m_kBirthRateKeys.KeysEqual(pkOther->m_kBirthRateKeys) &&
           m_kEmitterActiveKeys.HeaderEquals(pkOther->m_kEmitterActiveKeys) &&
           m_kEmitterActiveKeys.KeysEqual(pkOther->m_kEmitterActiveKeys);
}

void NiPSysEmitterCtlrData::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysEmitterCtlrData"));
    m_kBirthRateKeys.AppendDebugLine("Num Birth Rate Keys", lines);
    static const char* const s_apcKinds[] = {"%s = LINKEY", "%s = BEZKEY", "%s = TCBKEY"};
    const uint32_t uiKind = m_kBirthRateKeys.GetKind();
    // The range test keeps the index within the three texts, with kind 1 at index 0 and kind 3 at
    // index 2. Any other kind prints "Unknown".
    lines.Add(DebugTextFormat(uiKind >= KEYKIND_LINEAR && uiKind <= KEYKIND_TCB ? s_apcKinds[uiKind - 1] : "%s = Unknown",
                              "Birth Rate Key Type"));
    m_kEmitterActiveKeys.AppendDebugLine("Num Emitter Active Keys", lines);
}

NI_REGISTER_PARTICLE_LOADER("NiPSysEmitterCtlrData", NiPSysEmitterCtlrData)
