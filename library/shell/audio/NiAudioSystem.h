#pragma once
// The one audio system: the sound device, the 3D listener, the list of live
// sources and the cache of opened sound files. Driven once per frame.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/NiObject.h"
#include "platform/sound/SoundTypes.h"

class NiAudioListener;
class NiAudioSource;
class SoundDevice;
class SoundListener;
class SoundReader;

class NiAudioSystem : public NiObject
{
    NI_DECLARE_CLASS()
public:
    // Lower-cased path -> reader; the cache holds one reference on each.
    using SoundCache = std::map<std::string, SoundReader*>;

    // The live system: it becomes the current system and keeps a reference
    // on itself, so that a scene stream that saved it (with a listener) never
    // frees it; its owner deletes it.
    explicit NiAudioSystem(void* hWnd);
    ~NiAudioSystem() override;
    // A system for a scene stream to read a record into: never the current
    // system, its count follows the stream.
    static NiObject* CreateForStream();

    // The one system is never copied.
    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;

    virtual bool Startup();
    virtual void Shutdown();
    // Kind 0 positional, 1 plain; null when out of memory.
    virtual NiAudioSource* CreateSource(uint32_t uiKind);
    virtual bool TryLevel(int iLevel);
    virtual bool TryLevelsDescending();
    virtual void Update(float fTime, bool bUpdateListener);
    virtual void PlayAllSources();
    virtual void StopAllSources();
    virtual void UpdateSources(float fTime);
    virtual bool SetUnitsPerMeter(float fUnits);
    virtual float GetUnitsPerMeter() const { return m_fUnitsPerMeter; }
    virtual void AddSource(NiAudioSource* pkSource);
    // Only a source whose reference count is 0 leaves the list.
    virtual void RemoveSource(NiAudioSource* pkSource);
    // A destroyed source leaves the list whatever its count said.
    void SourceDestroyed(NiAudioSource* pkSource);
    virtual void SetWindow(void* hWnd) { m_hWnd = hWnd; }
    virtual void* GetWindow() const { return m_hWnd; }

    SoundResult CreateDevice(void* hWnd);
    SoundResult SetPrimaryFormat();
    SoundResult CreateListener3D(SoundListener** ppListener);
    // The first other shared source of the same kind whose file title equals
    // the given source's.
    static NiAudioSource* FindDuplicateSource(NiAudioSystem* pkSystem, NiAudioSource* pkSource);

    // Releases a source that has stopped: detached from its parent node if it
    // has one, else deleted when nobody holds a reference on it (a held
    // source stays listed until it is released unheld). During an update pass
    // or Shutdown the release waits until the pass is over, so the walk never
    // meets a freed source.
    void ReleaseSource(NiAudioSource* pkSource);

    NiAudioListener* GetListener() const { return m_spListener; }
    SoundDevice* GetDevice() const { return m_pDevice; }
    const std::vector<NiAudioSource*>& GetSources() const { return m_pkSources; }
    SoundCache& GetSoundCache() { return m_kSoundCache; }
    // The cached reader of a lower-cased path, or null.
    SoundReader* FindCachedSound(const std::string& strKey) const;
    // Replaces the entry: the cache drops its reference on the old reader and
    // takes one on the new (null clears the entry).
    void SetCachedSound(const std::string& strKey, SoundReader* pkReader);
    uint8_t GetFlag() const { return m_bFlag; }
    void SetFlag(uint8_t bFlag) { m_bFlag = bFlag; }

    static NiAudioSystem* GetAudioSystem() { return ms_pkAudioSystem; }

    // The application's configuration lookups; without one the defaults hold.
    static float (*ms_pfnConfigFloat)(const char* pcName, float fDefault);
    static int (*ms_pfnConfigInt)(const char* pcName, int iDefault);
    static float ConfigFloat(const char* pcName, float fDefault);
    static int ConfigInt(const char* pcName, int iDefault);

protected:
    NiAudioSystem(void* hWnd, bool bCurrent);
    void UnloadAllSources();
    void ReleasePending();

    uint8_t m_bFlag = 0;
    float m_fUnitsPerMeter = 1.0f;
    RefPtr<NiAudioListener> m_spListener;
    std::vector<NiAudioSource*> m_pkSources;
    void* m_hWnd;
    SoundDevice* m_pDevice = nullptr;
    SoundCache m_kSoundCache;
    int m_iPassDepth = 0;
    std::vector<NiAudioSource*> m_kPendingRelease;

    static NiAudioSystem* ms_pkAudioSystem;
};
