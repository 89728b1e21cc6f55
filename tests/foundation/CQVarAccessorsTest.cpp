/*
 * Checks the free GetVar and SetVar helpers against a real CQVarList. Values are written through a
 * helper and read back through another helper or the list itself, which also shows the stored
 * class. A failed read returns false and leaves the caller's variable alone.
 */
#include "library/foundation/CQVarAccessors.h"

#include <gtest/gtest.h>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Each test gets its own heap list, held by one reference from SetUp until TearDown releases it.
class VarAccessors : public ::testing::Test
{
protected:
    void SetUp() override { m_pList->AddRef(); }
    void TearDown() override { m_pList->Release(); }
    CQVarList* m_pList = new CQVarList;
};

TEST_F(VarAccessors, GetVarBoolKeepsTheDefaultWhenAbsentAndReadsNonZeroAsTrue)
{
    bool bValue = true;
    EXPECT_FALSE(GetVarBool(*m_pList, bValue, CQSID("flag")));
    EXPECT_TRUE(bValue);
    ASSERT_TRUE(SetVarChar(2, *m_pList, CQSID("flag")));
    // Set to the opposite first, so the true below must come from the stored 2.
    bValue = false;
    EXPECT_TRUE(GetVarBool(*m_pList, bValue, CQSID("flag")));
    EXPECT_TRUE(bValue);
    ASSERT_TRUE(SetVarChar(0, *m_pList, CQSID("flag")));
    EXPECT_TRUE(GetVarBool(*m_pList, bValue, CQSID("flag")));
    EXPECT_FALSE(bValue);
}

TEST_F(VarAccessors, SetVarRectReadsBackAsLeftTopWidthAndHeight)
{
    ASSERT_TRUE(SetVarRect({10, 20, 110, 70}, *m_pList, CQSID("rc")));
    str kText;
    ASSERT_TRUE(m_pList->GetVar(CQSID("rc"), kText));
    // Width is 110 - 10 = 100 and height is 70 - 20 = 50.
    EXPECT_STREQ(kText.m_Text.GetText(), "10,20,100x50");
    EXPECT_STREQ(m_pList->FindVar(CQSID("rc"))->GetClass()->m_pszName, "lrect");
}

TEST_F(VarAccessors, TypedValuesKeepTheirClassAndBytesTheirValue)
{
    const float afColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_TRUE(SetVarColorA(afColor, *m_pList, CQSID("c")));
    EXPECT_STREQ(m_pList->FindVar(CQSID("c"))->GetClass()->m_pszName, "colora");
    float afBack[4] = {};
    ASSERT_TRUE(m_pList->GetColorA(CQSID("c"), afBack));
    EXPECT_EQ(afBack[1], 0.5f);

    ASSERT_TRUE(SetVarString(CQString("text"), *m_pList, CQSID("s")));
    EXPECT_STREQ(m_pList->FindVar(CQSID("s"))->GetClass()->m_pszName, "str");

    // 200 lies above 127, so a signed byte would read back as -56.
    ASSERT_TRUE(SetVarChar(200, *m_pList, CQSID("b")));
    uint8_t uByte = 0, uChar = 0;
    EXPECT_TRUE(GetVarByte(uByte, *m_pList, CQSID("b")));
    EXPECT_TRUE(GetVarChar(*m_pList, uChar, CQSID("b")));
    EXPECT_EQ(uByte, 200);
    EXPECT_EQ(uChar, 200);
    uint8_t uUntouched = 7;
    EXPECT_FALSE(GetVarChar(*m_pList, uUntouched, CQSID("missing")));
    EXPECT_EQ(uUntouched, 7);
}
}  // namespace
