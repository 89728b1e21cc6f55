/*
 * Carries a sound from a file name and playback parameters through loading, playing and release.
 * The parameter setters keep their values in members, so they can be called before a buffer
 * exists; Load creates the buffer, or for a shared duplicate only marks the source loaded, and
 * Play applies the stored values before starting it. Update runs the fade, moves a positional
 * source and hands a stopped one to the audio system for release. The loaded bit and the buffer
 * pointer together decide which calls reach the device. A streamed source also owns a thread,
 * which must end before its buffer and reader go.
 */
#include "library/shell/audio/NiAudioSource.h"

#include <cmath>
#include <cstring>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQFile.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/audio/CAudioSource.h"
#include "library/shell/audio/NiAudioListener.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "library/shell/audio/SoundReader.h"
#include "platform/os/OSThread.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundEvent.h"

NI_IMPLEMENT_CLASS(NiAudioSource, NiAVObject)

uint32_t CAudioSource::SoundStopped = 0;

namespace
{
// From this stream version on, a source stores its flags in a field of their own; older streams
// keep them inside the base object's flags.
constexpr uint32_t VERSION_SOURCE_FLAGS = NiStreamVersion(10, 0, 1, 2);
// Play treats a stored parameter at or below this value as never set and leaves the device's own
// setting alone.
constexpr float PARAMETER_EPSILON = 0.0001f;
constexpr float EQUAL_TOLERANCE = 0.001f;

// The copy comes from NiContainerAlloc, so it must go back through NiContainerFree. The result is
// null for null text and when the allocation fails.
char* CopyText(const char* pcText)
{
    if (!pcText)
        return nullptr;
    const size_t uLength = strlen(pcText);
    char* pcCopy = static_cast<char*>(NiContainerAlloc(uLength + 1));
    if (pcCopy)
        memcpy(pcCopy, pcText, uLength + 1);
    return pcCopy;
}

// Name and extension: after the last '/', '\\' or drive colon.
const char* FileTitleOf(const char* pcPath)
{
    const char* pcTitle = pcPath;
    for (const char* p = pcPath; *p; ++p)
    {
        // For "C:\snd\a.wav" the title start moves past the colon and both backslashes and ends at
        // "a.wav". A path that ends in a separator gives an empty title.
        if (*p == '/' || *p == '\\' || *p == ':')
            pcTitle = p + 1;
    }
    return pcTitle;
}

bool Near(float a, float b)
{
    return std::fabs(a - b) <= EQUAL_TOLERANCE;
}

bool NearPoint(const Point3& a, const Point3& b)
{
    return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
}

TEventEntry s_aSourceEvents[] = {{"CAudioSource::SoundStopped", &CAudioSource::SoundStopped}};
TEventCategory s_SourceCategory = {0, 1, s_aSourceEvents};
} // namespace

NiAudioSource::NiAudioSource(uint32_t uiKind) : m_uiKind(uiKind), m_pkSystem(NiAudioSystem::GetAudioSystem())
{
    if (m_pkSystem)
        m_pkSystem->AddSource(this);
    SetFlag(SHARED_MASK, false);
}

NiAudioSource::~NiAudioSource()
{
    // The thread goes first: it uses the buffer and the reader.
    EndStreamThread();
    if (IsLoaded())
    {
        StopAndRewind();
        SetLoaded(false);
    }
    ReleaseBuffers();
    // Both notifications run inside the destructor, after the buffers are released. The file name
    // is freed only below, so a handler can still read it, but it must not keep the pointer to the
    // source.
    if (m_pkEventTarget)
    {
        CAudioSource::CEvent kEvent(this);
        m_pkEventTarget->OnEvent(&kEvent);
    }
    if (m_pfnOnStopped)
        m_pfnOnStopped(this);
    NiContainerFree(m_pcFilename);
    NiContainerFree(m_pcFileTitle);
    // Whoever released it last, a destroyed source leaves the list; one that
    // outlives its system has no list to leave.
    if (m_pkSystem)
        m_pkSystem->SourceDestroyed(this);
}

// ---------------------------------------------------------------- parameters

void NiAudioSource::SetShared(bool bShared)
{
    // Streaming and sharing exclude each other: asking a streamed source to share clears the bit
    // instead.
    SetFlag(SHARED_MASK, bShared && !IsStreamed());
}

void NiAudioSource::SetStreamed(bool bStreamed)
{
    // Only the ambient kind can stream, so the kind must be known before this call. A request from
    // another kind turns streaming off.
    if (bStreamed && m_uiKind == TYPE_AMBIENT)
    {
        SetFlag(STREAMED_MASK, true);
        SetFlag(SHARED_MASK, false);
    }
    else
        SetFlag(STREAMED_MASK, false);
}

void NiAudioSource::SetFilename(const char* pcPath)
{
    const bool bSame = pcPath && m_pcFilename && strcmp(pcPath, m_pcFilename) == 0;
    // Setting the same name again on a buffered source changes nothing, so a sound that is playing
    // carries on. A source with the same name but no buffer falls through and loses its loaded
    // bit.
    if (bSame && IsBuffered())
        return;
    if (!bSame && m_pcFilename)
        Unload();
    SetLoaded(false);
    // The old strings are freed before the new one is copied, so pcPath must not point at this
    // source's own stored name.
    NiContainerFree(m_pcFilename);
    NiContainerFree(m_pcFileTitle);
    m_pcFilename = CopyText(pcPath);
    m_pcFileTitle = pcPath ? CopyText(FileTitleOf(pcPath)) : nullptr;
    m_iState = STATUS_NOT_LOADED;
}

bool NiAudioSource::NeedsLoading() const
{
    if (!m_pcFilename || IsLoaded())
        return false;
    if (IsShared() && !IsStreamed() && m_pkSystem && m_pcFileTitle)
    {
        // The first other source with the same title decides. If it is not streamed its sound can
        // be shared and no load is needed; if it is streamed this source must load for itself.
        // Titles leave out the directory, so "a/hit.wav" and "b/hit.wav" count as the same sound.
        for (NiAudioSource* pkOther : m_pkSystem->GetSources())
        {
            if (pkOther != this && pkOther->GetFileTitle() && strcmp(pkOther->GetFileTitle(), m_pcFileTitle) == 0)
                return pkOther->IsStreamed();
        }
    }
    return true;
}

bool NiAudioSource::Unload()
{
    if (!IsLoaded())
        return false;
    // The sound stops while the source still counts as loaded, since IsBuffered turns false once
    // the bit is cleared. The file name stays, so a later Load can bring the sound back.
    StopAndRewind();
    SetLoaded(false);
    return true;
}

bool NiAudioSource::SetConeValues(float fA, float fB, float fC)
{
    m_afCone[0] = fA;
    m_afCone[1] = fB;
    m_afCone[2] = fC;
    SetConeSet(true);
    // The values are kept in any case; the result only tells whether a positional buffer exists.
    return IsPositionalBuffered();
}

void NiAudioSource::GetConeValues(float& fA, float& fB, float& fC) const
{
    fA = m_afCone[0];
    fB = m_afCone[1];
    fC = m_afCone[2];
}

bool NiAudioSource::SetMinMaxDistance(float fMin, float fMax)
{
    m_fMinDistance = fMin;
    m_fMaxDistance = fMax;
    // Without a positional buffer the distances are only stored, and Play sends them to the device
    // later.
    if (!IsPositionalBuffered() || !m_pBuffer3D)
        return false;
    m_pBuffer3D->SetMinDistance(fMin, false);
    m_pBuffer3D->SetMaxDistance(fMax, false);
    return true;
}

void NiAudioSource::GetMinMaxDistance(float& fMin, float& fMax) const
{
    // The stored values go in first, so the caller gets an answer even when there is no 3D buffer
    // to ask.
    fMin = m_fMinDistance;
    fMax = m_fMaxDistance;
    if (IsPositionalBuffered() && m_pBuffer3D)
    {
        m_pBuffer3D->GetMinDistance(fMin);
        m_pBuffer3D->GetMaxDistance(fMax);
    }
}

bool NiAudioSource::SetGain(float fGain)
{
    m_fGain = fGain;
    return IsBuffered();
}

float NiAudioSource::GetGain() const
{
    // A buffered source reports a fixed 1.0; the stored gain is visible only while there is no
    // buffer. StartFade, SaveToStream and IsEqual go through this getter and so see the same
    // value.
    return IsBuffered() ? 1.0f : m_fGain;
}

bool NiAudioSource::StartFade(float fTarget, float fStartTime, float fDuration)
{
    // The fade starts from the gain reported now. Nothing changes until FadeStep sees a time at or
    // past fStartTime.
    m_fFadeStartGain = GetGain();
    m_fFadeTargetGain = fTarget;
    m_fFadeStartTime = fStartTime;
    m_fFadeDuration = fDuration;
    return true;
}

bool NiAudioSource::SetPlaybackRate(float fFactor)
{
    m_fPlaybackRate = fFactor;
    if (!IsBuffered())
        return false;
    const double dFrequency = std::nearbyint(double(m_uiFrequency) * fFactor);
    // A frequency of 44100 with a factor of 1.5 gives 66150. Results of zero or less, NaN, or 2^32
    // and above are not sent, because the cast to 32 bits needs a value in range.
    if (dFrequency > 0.0 && dFrequency < 4294967296.0)
        m_apBuffers->SetFrequency(static_cast<uint32_t>(dFrequency));
    return true;
}

int32_t NiAudioSource::SetLoopCount(uint32_t uiCount)
{
    m_uiLoopCount = uiCount;
    return GetStatus();
}

int32_t NiAudioSource::GetStatus() const
{
    if (!IsLoaded())
        return STATUS_NOT_LOADED;
    return IsPlaying() ? STATUS_PLAYING : STATUS_STOPPED;
}

bool NiAudioSource::SetAuxA(float f)
{
    m_fAuxA = f;
    return IsBuffered();
}

float NiAudioSource::GetAuxA() const
{
    // The stored value shows only while the source is unbuffered. SaveToStream and IsEqual read
    // the member directly, so they are not affected by this.
    return IsBuffered() ? 0.0f : m_fAuxA;
}

bool NiAudioSource::SetAuxB(int32_t i)
{
    m_iAuxB = i;
    return IsBuffered();
}

int32_t NiAudioSource::GetAuxB() const
{
    return IsBuffered() ? 0 : m_iAuxB;
}

bool NiAudioSource::SetAuxC(float f)
{
    m_fAuxC = f;
    return IsPositionalBuffered();
}

float NiAudioSource::GetAuxC() const
{
    return IsPositionalBuffered() ? 0.0f : m_fAuxC;
}

bool NiAudioSource::SetAuxD(float f)
{
    m_fAuxD = f;
    return IsPositionalBuffered();
}

float NiAudioSource::GetAuxD() const
{
    return IsPositionalBuffered() ? 0.0f : m_fAuxD;
}

bool NiAudioSource::SetAuxE(float f)
{
    m_fAuxE = f;
    return IsPositionalBuffered();
}

float NiAudioSource::GetAuxE() const
{
    return IsPositionalBuffered() ? 0.0f : m_fAuxE;
}

void NiAudioSource::GetPosition(Point3& kPos) const
{
    SoundVector k;
    if (IsPositionalBuffered() && m_pBuffer3D && !SoundFailed(m_pBuffer3D->GetPosition(k)))
        kPos = Point3(k.x, k.y, k.z);
    else
        kPos = Point3(0.0f, 0.0f, 0.0f);
}

void NiAudioSource::GetVelocity(Point3& kVel) const
{
    SoundVector k;
    if (!IsPositionalBuffered() || !m_pBuffer3D || SoundFailed(m_pBuffer3D->GetVelocity(k)))
    {
        kVel = Point3(0.0f, 0.0f, 0.0f);
        return;
    }
    // With 1 unit per meter the factor is 1000, so a device velocity of (1, 2, 3) becomes (1000,
    // 2000, -3000). A source without a system uses the same factor.
    const float fScale = (m_pkSystem ? m_pkSystem->GetUnitsPerMeter() : 1.0f) * 1000.0f;
    kVel = Point3(k.x * fScale, k.y * fScale, -k.z * fScale);
}

void NiAudioSource::SetVolumePercent(int32_t iPercent, NiAudioSource* pkSource)
{
    if (!pkSource)
        return;
    // 100 percent gives 0 and 50 percent gives -1750. 0 percent gives -3500, which is replaced by
    // the device's minimum.
    int32_t lVolume = iPercent * 3500 / 100 - 3500;
    if (lVolume == -3500)
        lVolume = SOUND_VOLUME_MIN;
    pkSource->m_lVolume = lVolume;
    // The volume is stored above even without a buffer, and Play passes it on later. The lock
    // keeps the buffer pointer steady while it is tested and used.
    std::lock_guard<std::recursive_mutex> lock(pkSource->m_kBufferMutex);
    if (pkSource->m_apBuffers)
        pkSource->m_apBuffers->SetVolume(lVolume);
}

// ---------------------------------------------------------------- life

bool NiAudioSource::Load(bool bKeepCached)
{
    if (IsLoaded() || !m_pcFilename)
        return false;
    m_iState = STATUS_NOT_LOADED;
    if (IsShared() && !IsStreamed())
    {
        NiAudioSource* pkDuplicate = NiAudioSystem::FindDuplicateSource(m_pkSystem, this);
        if (pkDuplicate && !pkDuplicate->IsStreamed())
        {
            // The source now counts as loaded but holds no buffer, so IsBuffered stays false and
            // Play and Stop on it return false.
            SetLoaded(true);
            return true;
        }
    }
    // A reload after Unload starts from nothing: the old thread, buffer and
    // reader go first.
    EndStreamThread();
    ReleaseBuffers();

    SoundResult hr;
    if (m_uiKind == TYPE_3D)
    {
        // A nonzero "audioforceswbuffers" setting asks for software buffers; otherwise the choice
        // of location is deferred. The other capabilities are the same in both cases.
        const uint32_t uiFlags = NiAudioSystem::ConfigInt("audioforceswbuffers", 0) != 0
                                     ? (SoundCaps::LOCSOFTWARE | SoundCaps::CTRL3D | SoundCaps::CTRLFREQUENCY |
                                        SoundCaps::CTRLVOLUME | SoundCaps::MUTE3DATMAXDISTANCE)
                                     : (SoundCaps::CTRL3D | SoundCaps::CTRLFREQUENCY | SoundCaps::CTRLVOLUME |
                                        SoundCaps::MUTE3DATMAXDISTANCE | SoundCaps::LOCDEFER);
        static const uint8_t s_aucDefaultAlgorithm[16] = {};
        hr = CreateSoundBuffer(m_pkSystem, this, uiFlags, bKeepCached, s_aucDefaultAlgorithm, m_pcFilename);
        if (!SoundFailed(hr) && SoundFailed(Get3DInterface(&m_pBuffer3D)))
        {
            ReleaseBuffers();
            return false;
        }
    }
    else if (m_uiKind == TYPE_AMBIENT && IsStreamed())
    {
        // The event is made first because creating the streaming buffer needs it. If that fails
        // the event is deleted here, and no thread has been started.
        m_hNotifyEvent = new SoundEvent;
        hr = CreateStreamingBuffer(m_pkSystem, this, m_hNotifyEvent, bKeepCached, nullptr, m_pcFilename);
        if (SoundFailed(hr))
        {
            delete m_hNotifyEvent;
            m_hNotifyEvent = nullptr;
            return false;
        }
        SetLoaded(true);
        // The stop flag is cleared before the thread starts, since EndStreamThread may have ended
        // an earlier one. The thread starts last, when the buffer, the event and the loaded bit
        // are in place.
        m_bStopStream = false;
        m_hStreamThread = OSStartThread(StreamThreadProc, this);
        return true;
    }
    else if (m_uiKind == TYPE_AMBIENT)
        hr = CreateSoundBuffer(m_pkSystem, this, SoundCaps::CTRLVOLUME, bKeepCached, nullptr, m_pcFilename);
    else
        return true;

    // NO_VIRTUALIZATION is tested by name, so that result also counts as a failed load whatever
    // SoundFailed says about it.
    if (SoundFailed(hr) || hr == SoundErr::NO_VIRTUALIZATION)
    {
        ReleaseBuffers();
        return false;
    }
    SetLoaded(true);
    return true;
}

bool NiAudioSource::Play()
{
    if (!IsBuffered())
        return false;
    // Values set before loading were only stored. The setters run again here, now that there is a
    // buffer to receive them, and before playback starts.
    if (IsConeSet())
        SetConeValues(m_afCone[0], m_afCone[1], m_afCone[2]);
    if (m_fMinDistance > PARAMETER_EPSILON || m_fMaxDistance > PARAMETER_EPSILON)
        SetMinMaxDistance(m_fMinDistance, m_fMaxDistance);
    SetGain(m_fGain);
    if (m_fPlaybackRate != 1.0f)
        SetPlaybackRate(m_fPlaybackRate);
    if (m_fAuxA > PARAMETER_EPSILON)
        SetAuxA(m_fAuxA);
    if (m_iAuxB != 0)
        SetAuxB(m_iAuxB);
    if (m_fAuxC > PARAMETER_EPSILON)
        SetAuxC(m_fAuxC);
    if (m_fAuxD > PARAMETER_EPSILON)
        SetAuxD(m_fAuxD);
    if (m_fAuxE > PARAMETER_EPSILON)
        SetAuxE(m_fAuxE);
    if (m_uiKind == TYPE_3D)
        PlayBuffer3D(m_lVolume);
    else
        PlayBuffer(m_lVolume);
    return true;
}

bool NiAudioSource::Stop()
{
    if (!IsBuffered())
        return false;
    StopAndRewind();
    return true;
}

void NiAudioSource::FadeStep(float fTime)
{
    // A start time of -1 means that no fade is set.
    if (m_fFadeStartTime == -1.0f || fTime < m_fFadeStartTime)
        return;
    if (fTime > m_fFadeStartTime + m_fFadeDuration)
    {
        SetGain(m_fFadeTargetGain);
        m_fFadeStartTime = -1.0f;
        m_fFadeDuration = 0.0f;
        return;
    }
    // A fade from 1 to 0 that starts at 10 and lasts 4 gives 1 + (0 - 1) * 1 / 4 = 0.75 at time
    // 11. Past 14 the branch above sets the target gain and clears the fade.
    SetGain(m_fFadeStartGain + (m_fFadeTargetGain - m_fFadeStartGain) * (fTime - m_fFadeStartTime) / m_fFadeDuration);
}

void NiAudioSource::Update(float fTime)
{
    FadeStep(fTime);
    if (GetStatus() == STATUS_STOPPED)
    {
        m_iState = STATUS_STOPPED;
        StopAndRewind();
        // The release may destroy this source, so Update returns at once and touches no member
        // afterwards.
        if (m_pkSystem)
            m_pkSystem->ReleaseSource(this);
        return;
    }
    if (!IsPositionalBuffered() || !m_pBuffer3D)
        return;
    const Point3& kPos = GetWorldTranslate();
    Point3 kListener(0.0f, 0.0f, 0.0f);
    if (m_pkSystem && m_pkSystem->GetListener())
        m_pkSystem->GetListener()->GetPosition(kListener);
    const float dx = kPos.x - kListener.x, dy = kPos.y - kListener.y, dz = kPos.z - kListener.z;
    // A source beyond its maximum distance is stopped, not just silenced. It does not resume when
    // the listener comes near; a later Update that finds it stopped releases it.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > m_fMaxDistance)
    {
        Stop();
        return;
    }
    // Device z runs opposite to scene z, hence the minus sign. The distance test above uses scene
    // coordinates on both sides, as the listener's getter has already converted its position.
    m_pBuffer3D->SetPosition({kPos.x, kPos.y, -kPos.z}, false);
}

// ---------------------------------------------------------------- records

NiObject* NiAudioSource::CreateClone(NiCloneContext& context)
{
    NiAudioSource* pkClone = new NiAudioSource(m_uiKind);
    CopyMembers(pkClone, context);
    pkClone->SetFilename(m_pcFilename);
    // The flags are copied without the loaded bit, because the clone has no buffer and must go
    // through Load itself.
    pkClone->m_usFlags = uint16_t(m_usFlags & ~LOADED_MASK);
    std::memcpy(pkClone->m_afCone, m_afCone, sizeof(m_afCone));
    pkClone->m_kDirection = m_kDirection;
    pkClone->m_kUp = m_kUp;
    pkClone->m_fMinDistance = m_fMinDistance;
    pkClone->m_fMaxDistance = m_fMaxDistance;
    pkClone->m_fGain = m_fGain;
    pkClone->m_uiLoopCount = m_uiLoopCount;
    pkClone->m_fPlaybackRate = m_fPlaybackRate;
    pkClone->m_fAuxA = m_fAuxA;
    pkClone->m_iAuxB = m_iAuxB;
    pkClone->m_fAuxC = m_fAuxC;
    pkClone->m_fAuxD = m_fAuxD;
    pkClone->m_fAuxE = m_fAuxE;
    pkClone->m_fFadeStartGain = m_fFadeStartGain;
    pkClone->m_fFadeTargetGain = m_fFadeTargetGain;
    pkClone->m_fFadeStartTime = m_fFadeStartTime;
    pkClone->m_fFadeDuration = m_fFadeDuration;
    pkClone->m_kVelocity = m_kVelocity;
    return pkClone;
}

void NiAudioSource::LoadFromStream(NiSceneStream& stream)
{
    NiAVObject::LoadFromStream(stream);
    uint16_t usFlags = 0;
    if (stream.GetFileVersion() >= VERSION_SOURCE_FLAGS)
        stream.ReadU16(usFlags);
    else
        usFlags = uint16_t(stream.m_usSavedAVFlags >> 6);
    // The loaded bit is never taken from a file: nothing is loaded yet.
    m_usFlags = uint16_t(usFlags & ~LOADED_MASK);
    stream.ReadU32(m_uiKind);
    char* pcName = nullptr;
    stream.ReadString(pcName);
    // SetFilename makes its own copy, so the string read from the stream is freed right after.
    SetFilename(pcName);
    NiContainerFree(pcName);
    uint8_t ucStreamed = 0, ucShared = 0;
    stream.ReadU8(ucStreamed);
    stream.ReadU8(ucShared);
    // SetStreamed depends on the kind read above, and SetShared refuses a streamed source, so this
    // order matters.
    SetStreamed(ucStreamed != 0);
    SetShared(ucShared != 0);
    float af[6] = {};
    stream.ReadFloats(af, 6);
    m_kDirection = Point3(af[0], af[1], af[2]);
    m_kUp = Point3(af[3], af[4], af[5]);
    float afCone[3] = {};
    stream.ReadFloats(afCone, 3);
    // SetConeValues would set the cone bit, so a stream without that bit has its values copied
    // directly and Play leaves the cone alone.
    if (usFlags & CONE_SET_MASK)
        SetConeValues(afCone[0], afCone[1], afCone[2]);
    else
        std::memcpy(m_afCone, afCone, sizeof(afCone));
    float fMin = 0.0f, fMax = 0.0f, fGain = 0.0f;
    stream.ReadFloat(fMin);
    stream.ReadFloat(fMax);
    SetMinMaxDistance(fMin, fMax);
    stream.ReadFloat(fGain);
    SetGain(fGain);
    stream.ReadU32(m_uiLoopCount);
    stream.ReadFloat(m_fPlaybackRate);
    stream.ReadFloat(m_fAuxA);
    stream.ReadI32(m_iAuxB);
    stream.ReadFloat(m_fAuxC);
    stream.ReadFloat(m_fAuxD);
    stream.ReadFloat(m_fAuxE);
    stream.ReadFloat(m_fFadeStartGain);
    stream.ReadFloat(m_fFadeTargetGain);
    stream.ReadFloat(m_fFadeStartTime);
    stream.ReadFloat(m_fFadeDuration);
    float afVelocity[3] = {};
    stream.ReadFloats(afVelocity, 3);
    m_kVelocity = Point3(afVelocity[0], afVelocity[1], afVelocity[2]);
}

void NiAudioSource::SaveToStream(NiSceneStream& stream)
{
    NiAVObject::SaveToStream(stream);
    // The fields must be written in exactly the order LoadFromStream reads them. The loaded bit
    // may be written here, as the loader masks it out.
    stream.WriteU16(m_usFlags);
    stream.WriteU32(m_uiKind);
    stream.WriteString(m_pcFilename);
    stream.WriteU8(IsStreamed() ? 1 : 0);
    stream.WriteU8(IsShared() ? 1 : 0);
    const float af[6] = {m_kDirection.x, m_kDirection.y, m_kDirection.z, m_kUp.x, m_kUp.y, m_kUp.z};
    stream.WriteFloats(af, 6);
    stream.WriteFloats(m_afCone, 3);
    stream.WriteFloat(m_fMinDistance);
    stream.WriteFloat(m_fMaxDistance);
    stream.WriteFloat(GetGain());
    stream.WriteU32(m_uiLoopCount);
    stream.WriteFloat(m_fPlaybackRate);
    stream.WriteFloat(m_fAuxA);
    stream.WriteI32(m_iAuxB);
    stream.WriteFloat(m_fAuxC);
    stream.WriteFloat(m_fAuxD);
    stream.WriteFloat(m_fAuxE);
    stream.WriteFloat(m_fFadeStartGain);
    stream.WriteFloat(m_fFadeTargetGain);
    stream.WriteFloat(m_fFadeStartTime);
    stream.WriteFloat(m_fFadeDuration);
    const float afVelocity[3] = {m_kVelocity.x, m_kVelocity.y, m_kVelocity.z};
    stream.WriteFloats(afVelocity, 3);
}

bool NiAudioSource::IsEqual(const NiObject* pOther) const
{
    if (!NiAVObject::IsEqual(pOther))
        return false;
    const NiAudioSource* k = static_cast<const NiAudioSource*>(pOther);
    // Two sources without a name match; a named and an unnamed one do not.
    const bool bSameName = (!m_pcFilename && !k->m_pcFilename) ||
                           (m_pcFilename && k->m_pcFilename && strcmp(m_pcFilename, k->m_pcFilename) == 0);
    // Floats are compared with a tolerance, the kind, loop count and other integers exactly. The
    // loaded and cone bits are not compared, so a loaded source can equal an unloaded one.
    return bSameName && m_uiKind == k->m_uiKind && IsStreamed() == k->IsStreamed() && IsShared() == k->IsShared() &&
           m_uiLoopCount == k->m_uiLoopCount && m_iAuxB == k->m_iAuxB && NearPoint(m_kDirection, k->m_kDirection) &&
           NearPoint(m_kUp, k->m_kUp) && Near(m_afCone[0], k->m_afCone[0]) && Near(m_afCone[1], k->m_afCone[1]) &&
           Near(m_afCone[2], k->m_afCone[2]) && Near(m_fMinDistance, k->m_fMinDistance) &&
           Near(m_fMaxDistance, k->m_fMaxDistance) && Near(GetGain(), k->GetGain()) &&
           Near(m_fPlaybackRate, k->m_fPlaybackRate) && Near(m_fAuxA, k->m_fAuxA) && Near(m_fAuxC, k->m_fAuxC) &&
           Near(m_fAuxD, k->m_fAuxD) && Near(m_fAuxE, k->m_fAuxE) && Near(m_fFadeStartGain, k->m_fFadeStartGain) &&
           Near(m_fFadeTargetGain, k->m_fFadeTargetGain) && Near(m_fFadeStartTime, k->m_fFadeStartTime) &&
           Near(m_fFadeDuration, k->m_fFadeDuration) && NearPoint(m_kVelocity, k->m_kVelocity);
}

// Objects in one source file are initialized in order of definition, so the registrar has to stay
// below the category it takes.
static const CQEventCategoryRegistrar s_SourceEventRegistrar(s_SourceCategory);
NI_REGISTER_LOADER("NiAudioSource", NiAudioSource)
