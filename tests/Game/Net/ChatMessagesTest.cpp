// The in-game chat: the channel and voice commands of a sent line, and what a
// received line shows and plays, over a fake map of factions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Src/Game/Net/ChatMessages.h"

namespace
{
// Turns the wide chat text into UTF-8, so that expected lines can be plain literals and a failed
// comparison prints readable text.
std::string ChatUtf8(const CQStringW& strText)
{
    return CQString::FromWide(strText.GetText()).GetText();
}

// Stands in for the game around the chat code. What the code asks for comes from public fields
// that a test may change before the call, and what it sends, plays or shows is appended to lists
// that are compared afterwards.
class FakeChatHost : public IChatHost
{
public:
    struct TSent
    {
        int iSlot;
        std::string text;
        bool bToAll;
        // Needed for comparing whole vectors of sent lines with one EXPECT_EQ.
        bool operator==(const TSent& o) const { return iSlot == o.iSlot && text == o.text && bToAll == o.bToAll; }
    };

    // The chat format takes twelve arguments: a colour of three numbers and a text, three times
    // over, for channel, name and message. Just the voice numbers 5 and 3 have a key; other
    // numbers are in no table here.
    FakeChatHost()
    {
        m_Texts = {{"net_chatformat", "[%d,%d,%d]%s[%d,%d,%d]%s: [%d,%d,%d]%s"},
                   {"net_chattoall", "All"},
                   {"net_chattoally", "Allies"},
                   {"voice", "voice"},
                   {"vs_help", "Help me!"},
                   {"vs_attack", "Attack!"}};
        m_Voices = {{5, "vs_help"}, {3, "vs_attack"}};
    }

    bool HasMap() override { return m_bMap; }
    // Places count from 1, while the slots passed to and from the chat functions count from 0:
    // slot 1 is place 2. Without a map there is no faction, whatever the table holds.
    bool GetFaction(int iPlace, TChatFaction& out) override
    {
        auto it = m_Factions.find(iPlace);
        if (!m_bMap || it == m_Factions.end())
            return false;
        out = it->second;
        return true;
    }
    int GetLocalFaction() override { return m_iLocal; }
    // Differs from the sender's colour 10, 20, 30, so the formatted line shows which of the two
    // was used.
    void GetLocalColor(uint8_t aucColor[3]) override
    {
        aucColor[0] = 1;
        aucColor[1] = 2;
        aucColor[2] = 3;
    }
    bool HasEventQueue() override { return m_bQueue; }
    void SendText(int iSlot, const CQStringW& strText, bool bToAll) override
    {
        m_Sent.push_back({iSlot, ChatUtf8(strText), bToAll});
    }
    // An unknown key answers an empty text, which is how the test of a missing format gets its
    // empty line.
    CQStringW GetText(const char* pszKey) override
    {
        auto it = m_Texts.find(pszKey);
        return it == m_Texts.end() ? CQStringW() : CQStringW::FromUtf8(it->second.c_str());
    }
    CQString GetVoiceKey(int iNumber) override
    {
        auto it = m_Voices.find(iNumber);
        return it == m_Voices.end() ? CQString() : CQString(it->second.c_str());
    }
    void PlaySound(const CQString& strPath) override { m_Sounds.push_back(strPath.GetText()); }
    void AddChatLine(const CQStringW& strText) override { m_Lines.push_back(ChatUtf8(strText)); }

    bool m_bMap = true;
    bool m_bQueue = true;
    int m_iLocal = 1;
    // Place 1 (local, team 1, humans), 2 (ally, team 1, aliens), 3 (enemy,
    // team 2, mutants).
    std::map<int, TChatFaction> m_Factions = {{1, {1, 1, 1}}, {2, {1, 1, 3}}, {3, {2, 1, 2}}};
    std::map<std::string, std::string> m_Texts;
    std::map<int, std::string> m_Voices;
    std::vector<TSent> m_Sent;
    std::vector<std::string> m_Sounds;
    std::vector<std::string> m_Lines;
};

const uint8_t s_aucChatSender[3] = {10, 20, 30};

// Passes one line to ProcessChatMessage as if it had come from the given slot, counted from 0,
// with a fixed sender colour.
void Receive(FakeChatHost& host, int iSlot, bool bToAll, const std::string& text, const char* pszName = "Bob")
{
    ProcessChatMessage(host, iSlot, bToAll, s_aucChatSender, CQStringW::FromUtf8(text.c_str()),
                       CQStringW::FromUtf8(pszName));
}
}  // namespace

TEST(ChatMessagesTest, ASentLinePicksItsChannelAndOnlyValidVoiceCommandsLeave)
{
    using TSent = FakeChatHost::TSent;
    struct TCase
    {
        const char* pszText;
        bool bToAll;
        std::vector<TSent> sent;
    };
    // A command overrides the asked channel: "/" and "/tsay" go to the allies, "//" and "/gsay" to
    // everybody, in either letter case. Voice numbers from 1 to 32 leave; 0, 33 and words do not.
    // 32 is sent although the fake host has no voice for it, so sending checks the range and not
    // the table. Commands are trimmed, while a plain line keeps its spaces. "<SLCH1>" is held back
    // with the text after it but sent when alone.
    const TCase aCases[] = {
        {"/tsay 5", true, {{0, "/tsay 5", false}}},
        {"  /GSAY 3 ", false, {{0, "/GSAY 3", true}}},
        {"//5 hello", false, {{0, "//5 hello", true}}},
        {"/7", true, {{0, "/7", false}}},
        {"/32", true, {{0, "/32", false}}},
        {"//33", true, {}},
        {"/abc", true, {}},
        {"/0", true, {}},
        {"/33", true, {}},
        {"  hello  ", true, {{0, "  hello  ", true}}},
        {"hello", false, {{0, "hello", false}}},
        {"", true, {}},
        {"<SLCH1>Party^Join", true, {}},
        {"<SLCH1>", true, {{0, "<SLCH1>", true}}},
    };
    for (const TCase& c : aCases)
    {
        // A new host for each case keeps the sent lines apart. Its default map has an ally and an
        // enemy, so a plain line goes to the channel that was asked for.
        FakeChatHost host;
        SendChatMessage(host, CQStringW::FromUtf8(c.pszText), c.bToAll);
        EXPECT_EQ(host.m_Sent, c.sent) << c.pszText;
    }
}

// The asked channel counts just when there is both an ally and an enemy to choose between. With
// enemies alone the line goes to everybody, and with no enemy it goes to the allies, even if
// nobody is there to read it.
TEST(ChatMessagesTest, ThePlayersOnTheMapDecideThePlainLinesChannel)
{
    using TChatFaction = IChatHost::TChatFaction;
    struct TCase
    {
        const char* pszName;
        std::map<int, TChatFaction> factions;
        int iLocal;
        bool bAsked;
        bool bToAll;
        int iSlot;
    };
    // A faction is written as team, state and race. As the case names tell, state 1 is a player
    // who counts, 2 a computer and 5 a defeated one. The slot sent is the local place minus one,
    // so place 4 becomes 3, but place 8 and a missing local faction both give 0.
    const TCase aCases[] = {
        {"ally and enemy: as asked", {{1, {1, 1, 1}}, {2, {1, 1, 1}}, {3, {2, 1, 1}}}, 1, true, true, 0},
        {"ally and enemy: allies asked", {{1, {1, 1, 1}}, {2, {1, 1, 1}}, {3, {2, 1, 1}}}, 1, false, false, 0},
        {"no enemy: allies", {{1, {1, 1, 1}}, {2, {1, 1, 1}}}, 1, true, false, 0},
        {"no ally: everybody", {{1, {1, 1, 1}}, {3, {2, 1, 1}}}, 1, false, true, 0},
        {"neither: allies", {{1, {1, 1, 1}}}, 1, true, false, 0},
        {"a defeated enemy does not count", {{1, {1, 1, 1}}, {2, {1, 1, 1}}, {3, {2, 5, 1}}}, 1, true, false, 0},
        {"a computer enemy does not count", {{1, {1, 1, 1}}, {2, {1, 1, 1}}, {3, {2, 2, 1}}}, 1, true, false, 0},
        {"team 0 is nobody's", {{1, {1, 1, 1}}, {2, {1, 1, 1}}, {3, {0, 1, 1}}}, 1, true, false, 0},
        {"place 7 is not counted", {{1, {1, 1, 1}}, {2, {1, 1, 1}}, {7, {2, 1, 1}}}, 1, true, false, 0},
        {"local place 4 sends as slot 3", {{4, {1, 1, 1}}, {2, {1, 1, 1}}, {3, {2, 1, 1}}}, 4, true, true, 3},
        {"local place 8 sends as slot 0", {{8, {1, 1, 1}}, {2, {1, 1, 1}}, {3, {2, 1, 1}}}, 8, true, true, 0},
        {"no local faction: as asked", {{2, {1, 1, 1}}}, 0, true, true, 0},
    };
    for (const TCase& c : aCases)
    {
        FakeChatHost host;
        host.m_Factions = c.factions;
        host.m_iLocal = c.iLocal;
        SendChatMessage(host, CQStringW(u"hi"), c.bAsked);
        // Has to stop the test on failure, because the lines below read the first element.
        ASSERT_EQ(host.m_Sent.size(), 1u) << c.pszName;
        EXPECT_EQ(host.m_Sent[0].bToAll, c.bToAll) << c.pszName;
        EXPECT_EQ(host.m_Sent[0].iSlot, c.iSlot) << c.pszName;
    }
    FakeChatHost host;
    // Without an event queue the line is dropped silently, even though the map and its players
    // would allow it.
    host.m_bQueue = false;
    SendChatMessage(host, CQStringW(u"hi"), true);
    EXPECT_TRUE(host.m_Sent.empty());
}

TEST(ChatMessagesTest, AReceivedLineIsTrimmedFilteredAndFormatted)
{
    struct TCase
    {
        int iSlot;
        bool bToAll;
        const char* pszText;
        std::vector<std::string> lines;
        std::vector<std::string> sounds;
    };
    // The label follows the bToAll flag and not the command: " \t/5\r\n" with the flag set shows
    // "All", although "/" means allies when sending. The sound folder follows the race of the
    // sender, so slot 1, which is place 2, gives aliens. A voice line shows the text of its
    // number, and the words after the number, as in "//5 hello", are lost.
    const TCase aCases[] = {
        {1, false, "/tsay 5", {"[255,255,255]Allies[10,20,30]Bob: [210,210,210](voice) Help me!"},
         {"Data/speech/mp/aliens/vs_help/"}},
        {1, true, "/GSAY 3", {"[255,255,255]All[10,20,30]Bob: [210,210,210](voice) Attack!"},
         {"Data/speech/mp/aliens/vs_attack/"}},
        {2, true, "//5 hello", {"[255,255,255]All[10,20,30]Bob: [210,210,210](voice) Help me!"},
         {"Data/speech/mp/mutants/vs_help/"}},
        {0, true, " \t/5\r\n", {"[255,255,255]All[10,20,30]Bob: [210,210,210](voice) Help me!"},
         {"Data/speech/mp/humans/vs_help/"}},
        {1, true, "  hello there \n", {"[255,255,255]All[10,20,30]Bob: [210,210,210]hello there"}, {}},
        // An enemy's allies line is not shown; its line to everybody is.
        {2, false, "hello", {}, {}},
        {2, true, "hello", {"[255,255,255]All[10,20,30]Bob: [210,210,210]hello"}, {}},
        {1, true, "//33", {}, {}},
        {1, true, "/abc", {}, {}},
        {1, true, "/0", {}, {}},
        // Sender slots outside 0 to 7 or naming no faction.
        {8, true, "hello", {}, {}},
        {-1, true, "hello", {}, {}},
        {5, true, "hello", {}, {}},
    };
    for (const TCase& c : aCases)
    {
        FakeChatHost host;
        Receive(host, c.iSlot, c.bToAll, c.pszText);
        EXPECT_EQ(host.m_Lines, c.lines) << c.pszText;
        EXPECT_EQ(host.m_Sounds, c.sounds) << c.pszText;
    }
    // A voice line of a sender without a race shows nothing.
    FakeChatHost host;
    // Slot 1 is place 2. Number 5 has both a key and a text here, so the missing race alone keeps
    // the line from being shown.
    host.m_Factions[2].m_ucRace = 0;
    Receive(host, 1, true, "/5");
    EXPECT_TRUE(host.m_Lines.empty());
    EXPECT_TRUE(host.m_Sounds.empty());
    // Without teams an allies line shows only to its sender.
    FakeChatHost noTeams;
    // Both factions are in team 0, which must not count as a shared team, or the second line would
    // show as well.
    noTeams.m_Factions = {{1, {0, 1, 1}}, {2, {0, 1, 1}}};
    Receive(noTeams, 0, false, "mine");
    Receive(noTeams, 1, false, "theirs");
    EXPECT_EQ(noTeams.m_Lines, (std::vector<std::string>{"[255,255,255]Allies[10,20,30]Bob: [210,210,210]mine"}));
    // Without a map nothing shows.
    host.m_bMap = false;
    Receive(host, 1, true, "hello");
    EXPECT_TRUE(host.m_Lines.empty());
}

TEST(ChatMessagesTest, AnEmptyNameTakesTheLocalColourAndABadFormatShowsNameAndText)
{
    FakeChatHost host;
    // The name stays empty in the line, and its colour becomes 1, 2, 3 from GetLocalColor in place
    // of the sender's 10, 20, 30.
    Receive(host, 0, true, "hi", "");
    EXPECT_EQ(host.m_Lines, (std::vector<std::string>{"[255,255,255]All[1,2,3]: [210,210,210]hi"}));

    // Each of these does not fit the arguments: a text where a number comes first, a number where
    // the channel text stands, a thirteenth conversion for twelve arguments, or a form that is not
    // accepted, such as %n, %.*s or %ld. The format comes from a text table, so it has to be
    // checked before use; a mismatch would read arguments of the wrong type.
    const char* const apszBad[] = {"%s%s", "%d%d%d%d", "%n", "%d%d%d%s%d%d%d%s%d%d%d%s%d", "%.*s", "%ld"};
    for (const char* pszFormat : apszBad)
    {
        FakeChatHost bad;
        bad.m_Texts["net_chatformat"] = pszFormat;
        Receive(bad, 1, true, "hi");
        EXPECT_EQ(bad.m_Lines, (std::vector<std::string>{"Bob: hi"})) << pszFormat;
    }
    // Fewer conversions than arguments is a fitting format.
    FakeChatHost shortFormat;
    shortFormat.m_Texts["net_chatformat"] = "<%d>";
    Receive(shortFormat, 1, true, "hi");
    EXPECT_EQ(shortFormat.m_Lines, (std::vector<std::string>{"<255>"}));
    // A missing format formats as an empty text.
    FakeChatHost missing;
    // The line is still added, but empty; it does not fall back to name and text as a format that
    // does not fit does.
    missing.m_Texts.erase("net_chatformat");
    Receive(missing, 1, true, "hi");
    EXPECT_EQ(missing.m_Lines, (std::vector<std::string>{""}));
}

TEST(ChatMessagesTest, LongTextsAreCutTo256CharactersBothWays)
{
    const std::string strLong(300, 'x');
    FakeChatHost sender;
    SendChatMessage(sender, CQStringW::FromUtf8(strLong.c_str()), true);
    ASSERT_EQ(sender.m_Sent.size(), 1u);
    EXPECT_EQ(sender.m_Sent[0].text, std::string(256, 'x'));

    FakeChatHost receiver;
    Receive(receiver, 1, true, strLong);
    // The limit applies to the message alone; the channel, the colours and the name come on top of
    // the 256 characters.
    EXPECT_EQ(receiver.m_Lines,
              (std::vector<std::string>{"[255,255,255]All[10,20,30]Bob: [210,210,210]" + std::string(256, 'x')}));

    // A pair cut in half leaves its first half out.
    std::u16string text(255, u'a');
    // This character takes two UTF-16 units, at positions 256 and 257. A plain cut at 256 would
    // keep the first unit alone, which is not valid text, so the result is 255 long.
    text += u"\U0001F600";
    text += u"bbb";
    const CQStringW strCut = CutChatText(CQStringW(text.c_str()));
    EXPECT_EQ(std::u16string(strCut.GetText()), std::u16string(255, u'a'));
    // A text of exactly 256 units sits on the limit and must come back unchanged.
    const std::u16string exact(256, u'c');
    EXPECT_EQ(std::u16string(CutChatText(CQStringW(exact.c_str())).GetText()), exact);
}

TEST(ChatMessagesTest, NumbersAndColourChannelsReadAsTheCLibraryWould)
{
    struct TNumber
    {
        const char16_t* pszText;
        int iValue;
    };
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is no digit, so "12 34" gives 12 and "- 5" gives 0. Numbers too large for an int stop at its
    // limits. The lowest one is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const TNumber aNumbers[] = {{u"5", 5},     {u" 5", 5},       {u"\t-3x", -3},         {u"+7", 7},
                                {u"abc", 0},   {u"", 0},         {u"12 34", 12},         {u"- 5", 0},
                                {u"0033", 33}, {u"99999999999", 2147483647}, {u"-99999999999", -2147483647 - 1}};
    for (const TNumber& n : aNumbers)
        EXPECT_EQ(ReadChatNumber(CQStringW(n.pszText)), n.iValue) << ChatUtf8(CQStringW(n.pszText));

    // Not a number and 1e30 have no integer value to take a low byte from, and converting them
    // directly is undefined in C++, so they are expected to give 0.
    struct TChannel
    {
        float f;
        int iValue;
    };
    // 0.5 * 255 = 127.5 truncates to 127; 2 * 255 = 510 keeps 510 - 256;
    // -0.1 * 255 = -25.5 truncates to -25, whose low byte is 231.
    const TChannel aChannels[] = {{1.0f, 255}, {0.0f, 0}, {0.5f, 127}, {2.0f, 254}, {-0.1f, 231},
                                  {std::numeric_limits<float>::quiet_NaN(), 0}, {1e30f, 0}};
    for (const TChannel& c : aChannels)
        EXPECT_EQ(ChatColorChannel(c.f), c.iValue) << c.f;
}
