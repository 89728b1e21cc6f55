#pragma once
// The game's scripted interface: its ready flag, the interface lock taken
// around the time update and every event post (other threads post only
// through it), the events posted so far, sounds played through the audio
// layer, and the desktop's "OnQuit" handler.
#include <cstdint>
#include <map>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQUI.h"

struct lua_State;
class NiAudioSource;
class NiAudioSystem;

class CGameUI : public CQUI
{
    QCLASS_DECLARE(CGameUI)

public:
    using TEventList = std::vector<CQString, CQSTLAllocator<CQString>>;

    CGameUI() = default;
    ~CGameUI() override;

    virtual bool IsReady() { return m_bReady; }
    void SetReady(bool bReady) { m_bReady = bReady; }
    virtual lua_State* GetScriptState() { return GetLuaState(); }
    // A full garbage collection of the script state, when there is one.
    void CollectGarbage();
    // Under the lock.
    void PostEvent(const char* pszName) override;
    void Update(float fTime) override;
    // Channel 8 (effects) of the audio system.
    void PlaySound(const char* pszFile) override;
    // Plays the file on a channel (1 music, 8 effects); the id of the sound.
    virtual int PlaySound(const char* pszFile, int iChannel);
    virtual void StopSound(int iId);
    // Handles not in the table are ignored.
    virtual void SetSoundVolume(int iId, int iPercent);
    // (attenuation + 3500) * 100 / 3500 of the sound's attenuation in
    // hundredths of a decibel; -1 for a handle not in the table.
    virtual int GetSoundVolume(int iId);
    // The last handle given out; handles are never reused.
    int GetSoundCounter() const { return m_iSoundCounter; }
    int GetMusicId() const { return m_iMusicId; }
    // The sound of the id has gone (its source stopped for good): the music
    // id clears, and the application forgets its music handle.
    virtual void ForgetObject(int iId);
    void SetAudioSystem(NiAudioSystem* pAudio) { m_pAudio = pAudio; }
    // Lets "DESKTOP.OnQuit" of the script table "ui" decide; false when
    // there is no script to ask.
    virtual bool CallQuitHandler();

    // Gives the interface its thread of the main state, its draw object
    // (on the application's renderer) and loads the folder's scripts.
    void InitScripts(lua_State* pMainState, const char* pszFolder);
    // The draw object goes (device loss or reset); DrawFrame makes a new one.
    void DropDraw() { SetDraw(nullptr); }
    // Keeps the interface's size on the screen's, then updates and draws.
    void DrawFrame(float fTime, int32_t iWidth, int32_t iHeight);

    // Another player's profile: a u32 1, then the scrambled, block-compressed
    // pak whose entry of the nick (a "-qdr" suffix dropped) is the profile's
    // stored var tree. Read from a private container; on success the tree
    // becomes the inspect profile and "INSPECT_CALLBACK" is posted. False
    // when the bytes or the nick are refused or the tree does not read.
    bool LoadPlayerProfile(const void* pData, uint32_t uLength, const char* pszNick);
    CQVarObject* GetInspectProfile() const { return m_spInspectProfile.Get(); }
    void ReleaseInspectProfile();
    // The largest profile accepted (the online storage's largest player blob).
    static constexpr uint32_t MAX_PROFILE_BYTES = 20000;

    const TEventList& GetPostedEvents() const { return m_PostedEvents; }
    float GetLastUpdate() const { return m_fLastUpdateTime; }

private:
    bool m_bReady = false;
    float m_fLastUpdateTime = 0.0f;
    int m_iMusicId = 0;
    // Not held: cleared when its sound is forgotten.
    NiAudioSource* m_pMusicSource = nullptr;
    NiAudioSystem* m_pAudio = nullptr;
    TEventList m_PostedEvents;
    TScriptState m_kScriptHost;
    // Handle to source; a source leaves when it is forgotten.
    std::map<int, NiAudioSource*> m_Sounds;
    int m_iSoundCounter = 0;
    CQVarObjectPtr m_spInspectProfile;
};

// Standard notifications to the game's interface, from any thread; nothing
// without the interface.
void NotifyNotEnoughRes();
// ui.argMessage holds the message during "ERR_SHOWMESSAGE" only.
void ShowErrorMessage(const char* pszMessage);
