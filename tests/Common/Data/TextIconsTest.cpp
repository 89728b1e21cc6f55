// Text icons: every rectangle value of the icon table names one rectangle of
// the icon texture in the text table.
#include <gtest/gtest.h>

#include "Src/Common/Data/TextIcons.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Each test gets a temporary folder mounted as DATA/ through a CQFiles of its own, which replaces
// the global g_Files until TearDown. LoadTextIcons therefore finds only the table a test has
// written, and its entries go into m_Texts, which starts out new for each test.
class TextIconsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pOldFiles = g_Files;
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("DATA/", m_Dir.Folder("data").c_str()));
        g_Files = m_pFiles;
    }
    void TearDown() override
    {
        // The global goes back first, so that g_Files does not point at the deleted object.
        g_Files = m_pOldFiles;
        delete m_pFiles;
    }

    TestTempDir m_Dir {"texticons"};
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    CQTexts m_Texts;
};

// ASSERT_NE returns from this helper only: a missing name is reported before pEntry is read, and
// the calling test goes on to its next icon.
void ExpectIcon(CQTexts& texts, const char* pszName, int iLeft, int iTop, int iRight, int iBottom)
{
    const TTextIconEntry* pEntry = texts.FindEntry(CQSID(pszName, false));
    ASSERT_NE(pEntry, nullptr) << pszName;
    EXPECT_EQ(pEntry->m_iLeft, iLeft) << pszName;
    EXPECT_EQ(pEntry->m_iTop, iTop) << pszName;
    EXPECT_EQ(pEntry->m_iRight, iRight) << pszName;
    EXPECT_EQ(pEntry->m_iBottom, iBottom) << pszName;
    EXPECT_STREQ(pEntry->m_strTexture.GetText(), "Data/Textures/UI/text_icons.tga") << pszName;
}
}  // namespace

TEST_F(TextIconsTest, RectanglesRegisterAndOtherValuesAreSkipped)
{
    // The folder's case differs from the path the game asks for.
    m_Dir.Write("data/textures/ui/text_icons.txt",
                "; icons of the interface\n"
                "gold = lrect: 0, 0, 16, 16\n"
                "count = 5\n"
                "label = str: \"not an icon\"\n"
                "three = int3: 1, 2, 3\n"
                "wood = lrect: 16, 0, 32, 16\n"
                "%hidden = lrect: 1, 1, 2, 2\n"
                "stone = lrect: 32, 16, 48, 40\n"
                "plain = 8, 8, 24, 24\n"
                "floats = 1.5, 2, 3, 4\n");
    EXPECT_TRUE(LoadTextIcons(&m_Texts));
    ExpectIcon(m_Texts, "gold", 0, 0, 16, 16);
    ExpectIcon(m_Texts, "wood", 16, 0, 32, 16);
    ExpectIcon(m_Texts, "stone", 32, 16, 48, 40);
    ExpectIcon(m_Texts, "plain", 8, 8, 24, 24);
    // One number, a string and three integers are no rectangle. "%hidden" has a valid one but a
    // name starting with a percent sign, and "floats" has four values of which 1.5 is no integer.
    // "plain" above shows that four bare integers pass without the lrect prefix.
    for (const char* pszName : {"count", "label", "three", "%hidden", "floats"})
        EXPECT_EQ(m_Texts.FindEntry(CQSID(pszName, false)), nullptr) << pszName;
}

TEST_F(TextIconsTest, MissingTableRegistersNothing)
{
    // No table was written, and the load still returns true, as it does below for a null text
    // table.
    EXPECT_TRUE(LoadTextIcons(&m_Texts));
    EXPECT_EQ(m_Texts.FindEntry(CQSID("gold", true)), nullptr);
    EXPECT_TRUE(LoadTextIcons(nullptr));
}
