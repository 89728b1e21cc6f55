#pragma once
// The in-game chat: a line of the chat edit goes to everybody or to the
// sender's allies as a text of the map's event queue; a received text is
// filtered by channel, turned into a voice message when it names one, and
// shown through the chat window. Both sides work through IChatHost so that
// the game's objects and a test's fakes serve alike.
#include <cstdint>

#include "library/foundation/CQString.h"

class IChatHost
{
public:
    // A faction place of the map as the chat sees it.
    struct TChatFaction
    {
        uint8_t m_ucTeam = 0;
        uint8_t m_ucFlags = 0;  // bit 0 human player, bit 2 exited
        uint8_t m_ucRace = 0;
    };

    virtual ~IChatHost() = default;
    // The game application and a map exist.
    virtual bool HasMap() = 0;
    // Places are 1-based; false for an empty place or no map.
    virtual bool GetFaction(int iPlace, TChatFaction& out) = 0;
    // The local faction's place; 0 when there is none.
    virtual int GetLocalFaction() = 0;
    // The local faction's colour, 8 bits a channel.
    virtual void GetLocalColor(uint8_t aucColor[3]) = 0;
    virtual bool HasEventQueue() = 0;
    // To every machine through the event queue.
    virtual void SendText(int iSlot, const CQStringW& strText, bool bToAll) = 0;
    // The localised text of a key; empty when missing.
    virtual CQStringW GetText(const char* pszKey) = 0;
    // The text key of voice message 1 to 32; empty when there is none.
    virtual CQString GetVoiceKey(int iNumber) = 0;
    // A sound file or a sound folder ("/" at the end).
    virtual void PlaySound(const CQString& strPath) = 0;
    virtual void AddChatLine(const CQStringW& strText) = 0;
};

enum : int
{
    // Longer chat texts are cut when sent and when received.
    CHAT_TEXT_MAX = 256,
    // Voice messages are numbered 1 to this.
    CHAT_VOICE_MAX = 32,
    // Sender slots are 0 to this.
    CHAT_SLOT_MAX = 7,
};

// At most CHAT_TEXT_MAX characters, never ending in half a surrogate pair.
CQStringW CutChatText(const CQStringW& strText);
// The channel tag of the social lobby's messages and at least two fields.
bool IsSocialChannelText(const CQStringW& strText);
// The decimal number a text starts with (blanks and a sign allowed before
// it), 0 when it starts with none; values past 32 bits saturate.
int ReadChatNumber(const CQStringW& strText);
// 8 bits of a colour channel: the channel times 255, truncated toward zero,
// its low 8 bits (0 for values that have no integer).
uint8_t ChatColorChannel(float fChannel);

// game.SendMessage: picks the channel, recognises the voice commands and
// hands the line to the event queue.
void SendChatMessage(IChatHost& kHost, const CQStringW& strText, bool bToAll);
// A text the event queue delivered: the shown line goes to AddChatLine, or
// nothing when the line is not for this player or names nothing.
void ProcessChatMessage(IChatHost& kHost, int iSlot, bool bToAll, const uint8_t aucSender[3],
                        const CQStringW& strText, const CQStringW& strName);

// The game's host: the application, its map, the text table, the game
// database's voice messages and the interface.
IChatHost& GetGameChatHost();
