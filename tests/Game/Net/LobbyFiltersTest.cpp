// The join filter's answers for listed games and the key filter once the
// game has started.
#include <gtest/gtest.h>

#include "Src/Game/Net/CommandChannel.h"
#include "Src/Game/Net/LobbyFilters.h"

namespace
{
// Checks two lobby filter functions purely by what they return. The join filter is driven through
// one listing whose settings are rewritten between calls, so the later expectations build on the
// state left by the earlier ones. The key filter runs through a table of cases instead.
TEST(LobbyFilters, JoinFilterAnswers)
{
    EXPECT_EQ(MultiplayerJoinFilter(nullptr, 5, nullptr), 1029);
    CQLobby::TGameInfo kGame;
    kGame.m_uVersion = 4;
    EXPECT_EQ(MultiplayerJoinFilter(&kGame, 5, nullptr), 6);
    kGame.m_uVersion = 5;
    // Without settings the game is accepted.
    EXPECT_EQ(MultiplayerJoinFilter(&kGame, 5, nullptr), 0);
    TGameSettings k = DefaultGameSettings();
    // Two refusing flags are set together, so the answer 7 rather than 8 pins the order: a running
    // game is reported before a missing invitation.
    k.m_uFlags = TGameSettings::FLAG_DEFAULT | TGameSettings::FLAG_IN_PROGRESS | TGameSettings::FLAG_INVITE_ONLY;
    kGame.SetSettings(&k, sizeof k);
    EXPECT_EQ(MultiplayerJoinFilter(&kGame, 5, nullptr), 7);
    k.m_uFlags = TGameSettings::FLAG_DEFAULT | TGameSettings::FLAG_INVITE_ONLY;
    kGame.SetSettings(&k, sizeof k);
    EXPECT_EQ(MultiplayerJoinFilter(&kGame, 5, nullptr), 8);
    // Invited: by the game's own settings, or by the pending game's while
    // finding a given game.
    TGameSettings kPending = DefaultGameSettings();
    kPending.m_ucInvited = 1;
    EXPECT_EQ(MultiplayerJoinFilter(&kGame, 5, &kPending), 0);
    k.m_ucInvited = 1;
    kGame.SetSettings(&k, sizeof k);
    EXPECT_EQ(MultiplayerJoinFilter(&kGame, 5, nullptr), 0);
    // The listing itself still says invited, yet the answer goes back to 8: pending settings, when
    // passed, override the listing's mark.
    kPending.m_ucInvited = 0;
    EXPECT_EQ(MultiplayerJoinFilter(&kGame, 5, &kPending), 8);
}

TEST(LobbyFilters, KeyFilterAfterTheStart)
{
    struct TCase
    {
        bool m_bLobby, m_bRecord, m_bClosed;
        int32_t m_iValue;
        int m_iField;
        bool m_bAccepted;
    };
    // With m_bClosed set, value and field both count: field 11 passes with 0 but not with 3.
    const TCase aCases[] = {
        {false, true, false, 0, 1, false}, {true, false, false, 0, 1, false}, {true, true, false, 3, 1, true},
        {true, true, true, 3, 11, false},  {true, true, true, 0, 1, false},   {true, true, true, 0, 6, true},
        {true, true, true, 0, 11, true},   {true, true, true, 0, 12, true},   {true, true, true, 0, 10, false},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(MultiplayerKeyFilter(c.m_bLobby, c.m_bRecord, c.m_bClosed, c.m_iValue, c.m_iField), c.m_bAccepted)
            << c.m_bLobby << c.m_bRecord << c.m_bClosed << " " << c.m_iValue << " " << c.m_iField;
}
}  // namespace
