// The profiles of this machine as the interface's game module uses them: a
// login saves the current profile and makes the loaded one current.
#include "Src/Game/App/PlayerProfiles.h"

#include <gtest/gtest.h>

#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/UI/CGameUI.h"
#include "tests/Game/App/MapStartFakes.h"

namespace
{
class PlayerProfilesTest : public MapStartFixture
{
};
}  // namespace

TEST_F(PlayerProfilesTest, ALoginSavesTheCurrentProfileAndLoadsTheNamedOne)
{
    MapStartApp& app = MakeStartApp();
    CPlayerProfiles profiles;
    EXPECT_TRUE(profiles.ValidateName("Bob", true));
    ASSERT_TRUE(profiles.Create("Bob", "", true));
    EXPECT_TRUE(profiles.Exists("BOB"));
    EXPECT_FALSE(profiles.ValidateName("bob", true));
    EXPECT_FALSE(profiles.Create("bob", "", true));

    CPlayerAccount* pAnn = new CPlayerAccount;
    pAnn->Init("Ann", "", true);
    pAnn->GetDataTree()->SetInt(CQSID("gems"), 3);
    app.SetPlayerAccount(pAnn);
    ASSERT_TRUE(profiles.Login("bob", true));
    ASSERT_NE(app.GetPlayerAccount(), nullptr);
    EXPECT_STREQ(app.GetPlayerAccount()->GetName().GetText(), "bob");

    // A profile that does not load leaves the current one.
    IPlayerAccount* pCurrent = app.GetPlayerAccount();
    EXPECT_FALSE(profiles.Login("nobody", true));
    EXPECT_EQ(app.GetPlayerAccount(), pCurrent);

    std::vector<TProfileListing> listing;
    profiles.ListAccounts(listing);
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_STREQ(listing[0].m_strName.GetText(), "Bob");
    // Ann was saved on the way out.
    EXPECT_STREQ(listing[1].m_strName.GetText(), "Ann");
    EXPECT_TRUE(listing[1].m_bLocal);
    CPlayerAccount* pReread = new CPlayerAccount;
    pReread->AddRef();
    EXPECT_TRUE(pReread->Load(true, "ann"));
    EXPECT_EQ(pReread->GetGems(), 3);
    pReread->Release();
}
