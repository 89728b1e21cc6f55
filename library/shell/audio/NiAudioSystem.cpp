/*
 * Owns the sound device, the listener and the cache of readers, and drives the listed sources.
 * Startup creates the device, sets the primary format and then initialises the listener, stopping
 * at the first failure. Update refreshes the listener and then the sources; one that is to go
 * passes through ReleaseSource, which queues it while a walk is running, and ReleasePending deals
 * with the queue afterwards. The source list and the queue hold bare pointers, so a dying source
 * has to leave both through SourceDestroyed.
 */
#include "library/shell/audio/NiAudioSystem.h"

#include <algorithm>
#include <cstring>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "library/shell/audio/MovieSoundStream.h"
#include "library/shell/audio/NiAudioListener.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/SoundReader.h"
#include "platform/sound/SoundDevice.h"

NI_IMPLEMENT_CLASS(NiAudioSystem, NiObject)

NiAudioSystem* NiAudioSystem::ms_pkAudioSystem = nullptr;
float (*NiAudioSystem::ms_pfnConfigFloat)(const char*, float) = nullptr;
int (*NiAudioSystem::ms_pfnConfigInt)(const char*, int) = nullptr;

float NiAudioSystem::ConfigFloat(const char* pcName, float fDefault)
{
    return ms_pfnConfigFloat ? ms_pfnConfigFloat(pcName, fDefault) : fDefault;
}

int NiAudioSystem::ConfigInt(const char* pcName, int iDefault)
{
    return ms_pfnConfigInt ? ms_pfnConfigInt(pcName, iDefault) : iDefault;
}

NiAudioSystem::NiAudioSystem(void* hWnd) : NiAudioSystem(hWnd, true)
{
}

NiAudioSystem::NiAudioSystem(void* hWnd, bool bCurrent) : m_hWnd(hWnd)
{
    if (bCurrent)
    {
        ms_pkAudioSystem = this;
        IncRefCount();
    }
    m_spListener = new NiAudioListener;
}

NiObject* NiAudioSystem::CreateForStream()
{
    return new NiAudioSystem(nullptr, false);
}

NiAudioSystem::~NiAudioSystem()
{
    // Called from a destructor, this runs the Shutdown of this class, even where a derived class
    // overrides it.
    Shutdown();
    MovieSoundStream::StopAllOn(m_pDevice);
    delete m_pDevice;
    m_pDevice = nullptr;
    // A system made for a scene stream is not the current one and must leave the pointer alone
    // when it dies.
    if (ms_pkAudioSystem == this)
        ms_pkAudioSystem = nullptr;
    // Sources still alive (held by nodes) must not see the listener's 3D part
    // or the device any more.
    UnloadAllSources();
    if (m_spListener)
        m_spListener->Release3D();
    m_spListener = nullptr;
    // Shutdown has already released the readers and left null entries, so only a reader cached
    // since then is released here.
    for (auto& kEntry : m_kSoundCache)
    {
        if (kEntry.second)
            kEntry.second->DecRefCount();
    }
    m_kSoundCache.clear();
    m_pkSources.clear();
}

NiObject* NiAudioSystem::CreateClone(NiCloneContext&)
{
    return nullptr;
}

void NiAudioSystem::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    float fUnits = 0.0f;
    stream.ReadFloat(fUnits);
    // A stored scale of zero, below zero or NaN is refused and the present one stays. Since fUnits
    // starts at 0, a read that leaves it unchanged is refused as well.
    SetUnitsPerMeter(fUnits);
    stream.ReadU8(m_bFlag);
}

void NiAudioSystem::SaveToStream(NiSceneStream& stream)
{
    stream.WriteFloat(m_fUnitsPerMeter);
    stream.WriteU8(m_bFlag);
}

bool NiAudioSystem::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiAudioSystem* pkOther = static_cast<const NiAudioSystem*>(pOther);
    return m_fUnitsPerMeter == pkOther->m_fUnitsPerMeter && m_bFlag == pkOther->m_bFlag;
}

// Replaces the current device, if there is one. Movie streams on it are stopped first, as they
// must not outlive it.
SoundResult NiAudioSystem::CreateDevice(void* hWnd)
{
    MovieSoundStream::StopAllOn(m_pDevice);
    delete m_pDevice;
    m_pDevice = nullptr;
    SoundResult hr = SoundCreateDevice(&m_pDevice);
    if (SoundFailed(hr))
        return hr;
    hr = m_pDevice->SetCooperativeLevel(hWnd, SOUND_COOP_PRIORITY);
    return hr;
}

SoundResult NiAudioSystem::SetPrimaryFormat()
{
    if (!m_pDevice)
        return SoundErr::NOTINITIALIZED;
    SoundWaveFormat kFormat = {};
    kFormat.m_usFormatTag = SOUND_FORMAT_PCM;
    kFormat.m_usChannels = 2;
    kFormat.m_uiSamplesPerSec = 44100;
    // The rates have to agree with each other: 2 channels of 16 bits make 4 bytes a frame, and
    // 44100 frames of 4 bytes make 176400 bytes a second.
    kFormat.m_uiAvgBytesPerSec = 176400;
    kFormat.m_usBlockAlign = 4;
    kFormat.m_usBitsPerSample = 16;
    const SoundResult hr = m_pDevice->SetPrimaryFormat(kFormat);
    return SoundFailed(hr) ? hr : SoundErr::OK;
}

SoundResult NiAudioSystem::CreateListener3D(SoundListener** ppListener)
{
    if (!ppListener)
        return SoundErr::INVALIDARG;
    if (!m_pDevice)
        return SoundErr::NOTINITIALIZED;
    return m_pDevice->CreateListener(ppListener);
}

bool NiAudioSystem::Startup()
{
    if (SoundFailed(CreateDevice(m_hWnd)))
        return false;
    if (SoundFailed(SetPrimaryFormat()))
        return false;
    if (m_spListener)
        m_spListener->Init();
    return true;
}

void NiAudioSystem::UnloadAllSources()
{
    for (NiAudioSource* pkSource : m_pkSources)
        pkSource->Unload();
}

void NiAudioSystem::Shutdown()
{
    // Every listed source is stopped once; a loaded one outside the scene
    // graph, playing or stopped since the last update, goes as a stopped one
    // would in an update (else nothing would free it). Sources that stay
    // (held by a caller or a node) no longer reach the system, which may go
    // first.
    m_iPassDepth++;
    for (NiAudioSource* pkSource : m_pkSources)
    {
        // The status is read before Unload, which may change it.
        const bool bLoaded = pkSource->GetStatus() != NiAudioSource::STATUS_NOT_LOADED;
        pkSource->Unload();
        if (bLoaded && !pkSource->GetParent())
            ReleaseSource(pkSource);
    }
    m_iPassDepth--;
    ReleasePending();
    // The sources left here are held by others. They are told to forget the system before the list
    // is dropped, since the system can no longer reach them afterwards.
    for (NiAudioSource* pkSource : m_pkSources)
        pkSource->ForgetSystem();
    m_pkSources.clear();
    if (m_spListener)
        m_spListener->Release3D();
    for (auto& kEntry : m_kSoundCache)
    {
        if (kEntry.second)
            kEntry.second->DecRefCount();
        // Entries are nulled, not erased, so a second Shutdown or the destructor does not release
        // the same reader twice.
        kEntry.second = nullptr;
    }
}

// The one place that decides when a stopped source dies. The list holds no
// reference: a source nobody else holds belongs to the system and is deleted;
// under a node the node's reference goes (the last one destroys it); a source
// a caller still holds stays, stopped and listed, until the caller lets go
// and a later update finds it unheld.
void NiAudioSystem::ReleaseSource(NiAudioSource* pkSource)
{
    if (m_iPassDepth > 0)
    {
        // A source may be reported more than once in a pass. Queued twice, it could be released
        // again after it was freed.
        if (std::find(m_kPendingRelease.begin(), m_kPendingRelease.end(), pkSource) == m_kPendingRelease.end())
            m_kPendingRelease.push_back(pkSource);
        return;
    }
    if (NiNode* pkParent = pkSource->GetParent())
        pkParent->DetachChild(pkSource);
    else if (pkSource->GetRefCount() == 0)
        delete pkSource;
}

// Must run with the pass depth at zero; otherwise ReleaseSource would put each source straight
// back and the loop would not end.
void NiAudioSystem::ReleasePending()
{
    // One at a time from the front: a destructor (its stop event) may end
    // other pending sources, which then leave this list themselves.
    while (!m_kPendingRelease.empty())
    {
        NiAudioSource* pkSource = m_kPendingRelease.front();
        m_kPendingRelease.erase(m_kPendingRelease.begin());
        ReleaseSource(pkSource);
    }
}

NiAudioSource* NiAudioSystem::CreateSource(uint32_t uiKind)
{
    return new NiAudioSource(uiKind);
}

bool NiAudioSystem::TryLevel(int)
{
    return true;
}

// The TryLevel of this class accepts anything, so level 5 succeeds at once; the descent to 0
// matters only to an override that refuses levels.
bool NiAudioSystem::TryLevelsDescending()
{
    for (int iLevel = 5; iLevel >= 0; --iLevel)
    {
        if (TryLevel(iLevel))
            return true;
    }
    return false;
}

// Sources are updated only together with the listener. Without a listener, or with bUpdateListener
// false, the call does nothing.
void NiAudioSystem::Update(float fTime, bool bUpdateListener)
{
    if (m_spListener && bUpdateListener)
    {
        m_spListener->Update();
        UpdateSources(fTime);
    }
}

void NiAudioSystem::PlayAllSources()
{
    // Walks by index and reads the size each round, because a source added meanwhile may move the
    // vector's storage and would break an iterator.
    for (size_t i = 0; i < m_pkSources.size(); ++i)
        m_pkSources[i]->Play();
}

void NiAudioSystem::StopAllSources()
{
    for (size_t i = 0; i < m_pkSources.size(); ++i)
        m_pkSources[i]->Stop();
}

// Passes may nest, and only the outermost one frees the queued sources, so no walk further out
// loses an element under its index.
void NiAudioSystem::UpdateSources(float fTime)
{
    m_iPassDepth++;
    for (size_t i = 0; i < m_pkSources.size(); ++i)
        m_pkSources[i]->Update(fTime);
    m_iPassDepth--;
    if (m_iPassDepth == 0)
        ReleasePending();
}

bool NiAudioSystem::SetUnitsPerMeter(float fUnits)
{
    // Written as a negated test so that NaN, which fails every comparison, is refused too.
    if (!(fUnits > 0.0f))
        return false;
    m_fUnitsPerMeter = fUnits;
    return true;
}

void NiAudioSystem::AddSource(NiAudioSource* pkSource)
{
    m_pkSources.push_back(pkSource);
}

void NiAudioSystem::RemoveSource(NiAudioSource* pkSource)
{
    if (pkSource->GetRefCount() != 0)
        return;
    SourceDestroyed(pkSource);
}

// Clears both lists, and does no harm if the source is in neither. A pointer left in the queue
// would be followed by ReleasePending after the source was gone.
void NiAudioSystem::SourceDestroyed(NiAudioSource* pkSource)
{
    m_pkSources.erase(std::remove(m_pkSources.begin(), m_pkSources.end(), pkSource), m_pkSources.end());
    m_kPendingRelease.erase(std::remove(m_kPendingRelease.begin(), m_kPendingRelease.end(), pkSource),
                            m_kPendingRelease.end());
}

// Titles are compared with case, unlike the lower-cased cache keys. The earliest match in list
// order wins.
NiAudioSource* NiAudioSystem::FindDuplicateSource(NiAudioSystem* pkSystem, NiAudioSource* pkSource)
{
    if (!pkSystem || !pkSource || !pkSource->GetFileTitle())
        return nullptr;
    for (NiAudioSource* pkOther : pkSystem->m_pkSources)
    {
        if (pkOther == pkSource || !pkOther->IsShared() || pkOther->GetKind() != pkSource->GetKind() ||
            !pkOther->GetFileTitle())
            continue;
        if (strcmp(pkOther->GetFileTitle(), pkSource->GetFileTitle()) == 0)
            return pkOther;
    }
    return nullptr;
}

// The returned reader is borrowed, so a caller that keeps it takes its own reference. Using find
// avoids adding an empty entry for an unknown key.
SoundReader* NiAudioSystem::FindCachedSound(const std::string& strKey) const
{
    auto it = m_kSoundCache.find(strKey);
    return it == m_kSoundCache.end() ? nullptr : it->second;
}

void NiAudioSystem::SetCachedSound(const std::string& strKey, SoundReader* pkReader)
{
    SoundReader*& rpkEntry = m_kSoundCache[strKey];
    // Taken before the old reference is dropped, so storing the same reader again cannot destroy
    // it.
    if (pkReader)
        pkReader->IncRefCount();
    if (rpkEntry)
        rpkEntry->DecRefCount();
    rpkEntry = pkReader;
}
