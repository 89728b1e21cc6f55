#pragma once
// The game's scripted interface: its ready flag, the interface lock taken
// around the time update and every event post (other threads post only
// through it), the events posted so far, sounds played through the audio
// layer, and the desktop's "OnQuit" handler.
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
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
};
