#pragma once
// The game's scripted interface: its ready flag, the interface lock taken
// around the time update and every event post (other threads post only
// through it), the events posted so far, sounds played through the audio
// layer, and the desktop's "OnQuit" handler.
#include <cstdint>
#include <map>
#include <vector>

#include "Src/Common/World/Items.h"
#include "Src/Game/UI/ActionPanels.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQUI.h"

struct lua_State;
class NiAudioSource;
class NiAudioSystem;
class uislot;
class uiwnd;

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

    // Set by the mission logic when the local player won; cleared when a map
    // loads or closes.
    void SetPlayerWon(bool bWon) { m_bPlayerWon = bWon; }
    bool HasPlayerWon() const { return m_bPlayerWon; }
    void SetPlayerQuit(bool bQuit) { m_bPlayerQuit = bQuit; }
    bool HasPlayerQuit() const { return m_bPlayerQuit; }
    void SetMissionEnded(bool bEnded) { m_bMissionEnded = bEnded; }
    bool IsMissionEnded() const { return m_bMissionEnded; }
    void EnableUnitSelection(bool bEnable) { m_bUnitSelection = bEnable; }
    bool IsUnitSelectionEnabled() const { return m_bUnitSelection; }
    // The item drag between slot widgets (UISlot.cpp). Begin copies the
    // widget's slot into the drag record, shows the item cursor and posts
    // "ITEM_DRAGBEGIN"; Drop swaps the items with the target's (or destroys
    // the item on a "RECYCLE" slot) and posts "ITEM_DRAGEND", or posts
    // "ITEM_REJECT" and keeps the drag; Cancel ends it with "ITEM_DRAGEND".
    void BeginItemDrag(uislot& kWidget);
    void DropItem(uislot* pTarget);
    void CancelItemDrag();
    bool IsItemDragging() const { return m_bItemDrag; }
    const TItemSlot& GetDragRecord() const { return m_kDragRecord; }
    // The player account's items changed: the drag record clears, every
    // slot widget refreshes and, with an account, "ITEM_UPDATE" is posted.
    void NotifyItemUpdate();
    // The live slot widgets, in creation order.
    void AddSlotWidget(uislot* pWidget);
    void RemoveSlotWidget(uislot* pWidget);
    const std::vector<uislot*>& GetSlotWidgets() const { return m_SlotWidgets; }

    // The two text contexts item descriptions fall back on; either may be
    // null.
    void SetTextContexts(CQVarObject* pFirst, CQVarObject* pSecond)
    {
        m_spFirstTextContext = pFirst;
        m_spSecondTextContext = pSecond;
    }
    CQVarObject* GetFirstTextContext() const { return m_spFirstTextContext.Get(); }
    CQVarObject* GetSecondTextContext() const { return m_spSecondTextContext.Get(); }

    // The action and special button panels, rebuilt from the selection.
    CGameActionPanels& GetActionPanels() { return m_kPanels; }

    // The ten numbered selection groups (0 to 9) of object ids; other numbers
    // keep and give nothing.
    enum : int { SELECTION_GROUPS = 10 };
    using TIdList = std::vector<uint32_t>;
    void SetSelectionGroup(int iGroup, const TIdList& ids);
    TIdList GetSelectionGroup(int iGroup) const;
    // The live minimap element, set by the element itself (null when gone).
    void SetMinimap(uiwnd* pMinimap) { m_pMinimap = pMinimap; }
    uiwnd* GetMinimap() const { return m_pMinimap; }

    // One conversation sound at a time (channel 4): a new one stops the last;
    // a file that is not there plays the placeholder speech instead.
    void PlayConversationSound(const char* pszFile);
    void StopConversationSound();
    bool IsConversationSoundPlaying() const { return m_iConversationId != 0; }
    int GetConversationSound() const { return m_iConversationId; }
    static const char* const PLACEHOLDER_SPEECH;

    // The colour the scripts keep under the dotted path below the table ui
    // ("Lobby.Colors" and, when n > 0, its entry n); false when none reads.
    bool CallUIFunction(float afColor[4], int n, const char* pszPath);
    // ui.Chat:AddLine(text), under the lock; the stack is left as found.
    void AddChatLine(const char16_t* pszText);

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
    CQVarObjectPtr m_spFirstTextContext;
    CQVarObjectPtr m_spSecondTextContext;
    bool m_bPlayerWon = false;
    bool m_bPlayerQuit = false;
    bool m_bMissionEnded = false;
    bool m_bUnitSelection = true;
    bool m_bItemDrag = false;
    TItemSlot m_kDragRecord;
    std::vector<uislot*> m_SlotWidgets;
    TIdList m_aGroups[SELECTION_GROUPS];
    uiwnd* m_pMinimap = nullptr;
    int m_iConversationId = 0;
    CGameActionPanels m_kPanels;
};

// Standard notifications to the game's interface, from any thread; nothing
// without the interface.
void NotifyNotEnoughRes();
// ui.argMessage holds the message during "ERR_SHOWMESSAGE" only.
void ShowErrorMessage(const char* pszMessage);
