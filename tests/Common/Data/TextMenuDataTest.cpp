// The default text table: the English texts of the default menu, and a row
// for every text id the default interface script passes to TEXT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CDataTexts.h"
#include "Src/Common/Data/CTexts.h"
#include "Src/Common/Settings/Settings.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQWinFile.h"

namespace
{
// Two levels above the test fixtures, so these tests read the real data folder and fail when its
// texts change.
const std::string s_strData = std::string(QUANDOR_TEST_DATA) + "/../../data";

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string and
// no error.
std::string ReadMenuDataFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of the table's rows, read as plain text.
std::set<std::string> RowNames(const std::string& table)
{
    std::set<std::string> names;
    std::istringstream lines(table);
    std::string line;
    // The header is taken off first so that it does not count as a row. "sid\ttext" has eight
    // characters and nine are compared, so a header with anything after "text", such as a further
    // column, fails the check.
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 9), "sid\ttext") << "the header names the columns";
    while (std::getline(lines, line))
        if (!line.empty())
            names.insert(line.substr(0, line.find('\t')));
    return names;
}

// Loads the real English texts for each test. The order in SetUp matters: the files must be
// mounted and the table created and the language chosen before FillTextTable, which takes no
// arguments and works on that global state.
class TextMenuDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pOldFiles = g_Files;
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("DATA/", s_strData.c_str()));
        g_Files = m_pFiles;
        m_pTexts = CTexts::Create();
        CSettings settings;
        settings.SetVar(CQSID("lang", true), str(CQString("en")));
        // With no configuration path and no default language, the "lang" setting alone decides.
        ChooseTextLanguage(&settings, nullptr, nullptr);
        FillTextTable();
    }
    void TearDown() override
    {
        delete m_pTexts;
        g_Files = m_pOldFiles;
        delete m_pFiles;
    }

    std::u16string Text(const char* pszName)
    {
        CQStringW text;
        m_pTexts->GetText(text, pszName, 0);
        // The pointer may be null when there is no text, and a std::u16string must not be built
        // from null.
        return text.GetText() ? std::u16string(text.GetText()) : std::u16string();
    }

    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    CTexts* m_pTexts = nullptr;
};
}  // namespace

TEST_F(TextMenuDataTest, EnglishMenuTexts)
{
    EXPECT_EQ(Text("game_title"), u"Quandor");
    EXPECT_EQ(Text("menu.skirmish"), u"Skirmish");
    EXPECT_EQ(Text("menu.about"), u"About");
    EXPECT_EQ(Text("menu.back"), u"Back");
    EXPECT_EQ(Text("menu.quit"), u"Quit");
    EXPECT_FALSE(Text("menu.title").empty());
    EXPECT_FALSE(Text("about.line1").empty());
    EXPECT_NE(Text("about.line2").find(u"Tilde"), std::u16string::npos) << "the About window names the console key";
}

TEST_F(TextMenuDataTest, EveryTextOfTheDefaultInterfaceHasARow)
{
    const std::string strScript = s_strData + "/db/ui/main.lua";
    if (!std::filesystem::exists(strScript))
        GTEST_SKIP() << "no default interface script yet";
    const std::string script = ReadMenuDataFile(strScript);
    // The rows are read here without the game's loader, so a row missing from the file and a row
    // that fails to load are reported by different checks below.
    const std::set<std::string> rows = RowNames(ReadMenuDataFile(s_strData + "/texts/en/menu.tsv"));

    // TEXT("id"), TEXT 'id', ui.TEXT("id") ...
    const std::regex call(R"(\bTEXT\s*\(?\s*["']([^"']*)["'])");
    int nCalls = 0;
    // The matches refer to the characters of script, which must stay unchanged during the loop.
    // Group 1 is the id between the quotes.
    for (auto it = std::sregex_iterator(script.begin(), script.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string id = (*it)[1].str();
        ++nCalls;
        EXPECT_TRUE(rows.count(id)) << "menu.tsv has no row \"" << id << "\"";
        EXPECT_FALSE(Text(id.c_str()).empty()) << id;
    }
    // Without this check a pattern that matches nothing would let the test pass with no id looked
    // at.
    EXPECT_GT(nCalls, 0) << "the default script shows its labels through TEXT";
}
