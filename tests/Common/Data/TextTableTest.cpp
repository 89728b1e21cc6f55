// The game's text table: text files and briefings in layers (English, the
// base language, the language), the column choice, UTF-8 cells, aliases and
// the database fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CDataTexts.h"
#include "Src/Common/Data/CTexts.h"
#include "Src/Common/Data/Languages.h"
#include "Src/Common/Settings/Settings.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQWinFile.h"
#include "tests/TestPython.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Mounts one temporary folder twice, its "data" folder as DATA/ and its root as EXE/, and creates
// an empty global text table. A test writes its files, calls Choose and then FillTextTable, and
// reads the result through Text; after a change of language the table must be filled again.
class TextTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pOldFiles = g_Files;
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("DATA/", m_Dir.Folder("data").c_str()));
        m_pFiles->AddContainer(new CQWinContainer("EXE/", m_Dir.Root().c_str()));
        g_Files = m_pFiles;
        // CTexts::Create sets g_GameTexts, so a table left by an earlier test must be gone. If
        // this fails the test body is skipped but TearDown still runs, where deleting the null
        // m_pTexts does nothing.
        ASSERT_EQ(g_GameTexts, nullptr);
        m_pTexts = CTexts::Create();
    }
    void TearDown() override
    {
        // The source is static and outlives the table, so it is cleared here to keep later tests
        // from calling into this one's tree.
        CTexts::SetDataTreeSource(nullptr);
        delete m_pTexts;
        g_Files = m_pOldFiles;
        delete m_pFiles;
    }

    // The settings object lives only for this call; the choice itself stays in the global language
    // names that FillTextTable reads.
    void Choose(const char* pszLanguage)
    {
        CSettings settings;
        settings.SetVar(CQSID("lang", true), str(CQString(pszLanguage)));
        ChooseTextLanguage(&settings, "EXE/config.ini", nullptr);
    }

    // With flags of 0 a missing text comes back empty, without a marker or its id, so tests can
    // compare it with u"".
    static std::u16string Text(const char* pszName)
    {
        CQStringW text;
        g_GameTexts->GetText(text, pszName, 0);
        return text.GetText() ? std::u16string(text.GetText()) : std::u16string();
    }

    TestTempDir m_Dir {"texts"};
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    CTexts* m_pTexts = nullptr;
};
}  // namespace

TEST_F(TextTableTest, RegionalLanguageLayersOverItsBaseAndEnglish)
{
    // The files are layered en, pt, pt-BR, and a later layer replaces equal names: "all" is in all
    // three and ends as pt-BR, "base" stops at pt. The German file is there to show that unrelated
    // languages are not read.
    m_Dir.Write("data/texts/en/menu.tsv", "sid\ttext\nall\ten\nbase\ten\nonly_en\ten\n");
    m_Dir.Write("data/texts/pt/menu.tsv", "sid\ttext\nall\tpt\nbase\tpt\n");
    m_Dir.Write("data/texts/pt-BR/menu.tsv", "sid\ttext\nall\tpt-BR\n");
    m_Dir.Write("data/texts/de/menu.tsv", "sid\ttext\nall\tde\n");
    Choose("pt-BR");
    FillTextTable();
    EXPECT_EQ(Text("all"), u"pt-BR");
    EXPECT_EQ(Text("base"), u"pt");
    EXPECT_EQ(Text("only_en"), u"en");
    EXPECT_EQ(Text("missing"), u"");
    // Six rows are read from the three layers, but they hold only three different names.
    EXPECT_EQ(m_pTexts->GetTextCount(), 3);
    EXPECT_EQ(g_GameTexts, m_pTexts) << "an existing table is refilled, not replaced";
}

TEST_F(TextTableTest, LanguageColumnsWinWhenNotEmpty)
{
    // For pt-BR a cell is looked for in text:pt-BR, then text:pt, then text, and an empty cell
    // passes the choice on. "no_regional" therefore gives "pt", and "english" falls through to
    // "en".
    m_Dir.Write("data/texts/en/units.tsv",
                "sid\ttext\ttext:pt\ttext:pt-BR\n"
                "all\ten\tpt\tpt-BR\n"
                "no_regional\ten\tpt\t\n"
                "english\ten\t\t\n"
                "\torphan\n"
                "no_text\n");
    Choose("pt-BR");
    FillTextTable();
    EXPECT_EQ(Text("all"), u"pt-BR");
    EXPECT_EQ(Text("no_regional"), u"pt");
    EXPECT_EQ(Text("english"), u"en");
    EXPECT_EQ(m_pTexts->GetTextCount(), 3) << "a row without a name or a text is skipped";

    // Neither language column belongs to German, so plain "text" is used. The refill also replaces
    // the Portuguese value loaded before.
    Choose("de");
    FillTextTable();
    EXPECT_EQ(Text("all"), u"en") << "a column of another language is not read";
}

TEST_F(TextTableTest, LaterFilesOfAFolderWinInLowerCaseOrder)
{
    // Sorted by lower-case name, B.tsv comes after a.tsv and its row wins. By plain byte order "B"
    // (0x42) would come before "a" (0x61) and the result would be "from a".
    m_Dir.Write("data/texts/en/B.tsv", "sid\ttext\nname\tfrom b\n");
    m_Dir.Write("data/texts/en/a.tsv", "sid\ttext\nname\tfrom a\nonly_a\ta\n");
    m_Dir.Write("data/texts/en/.hidden.tsv", "sid\ttext\nname\thidden\n");
    // This name would sort last, so its row would win if files other than .tsv were read.
    m_Dir.Write("data/texts/en/c.txt", "sid\ttext\nname\tnot a table\n");
    Choose("en");
    FillTextTable();
    EXPECT_EQ(Text("name"), u"from b");
    EXPECT_EQ(Text("only_a"), u"a");

    // English loaded twice (as English and as the language) changes nothing.
    EXPECT_EQ(m_pTexts->GetTextCount(), 2);
    // Filling again does not pile up entries: the count stays at the two different names.
    FillTextTable();
    EXPECT_EQ(m_pTexts->GetTextCount(), 2);
}

TEST_F(TextTableTest, DeveloperTableComesFirst)
{
    m_Dir.Write("data/db/etc/texts_dev.tsv", "sid\ttext\nname\tdev\ndev_only\tdev\n");
    m_Dir.Write("data/texts/en/menu.tsv", "sid\ttext\nname\tmenu\n");
    Choose("en");
    FillTextTable();
    // The developer table is loaded before the language folders, so a row there is replaced by one
    // of the same name, while "dev_only" has no rival and stays.
    EXPECT_EQ(Text("name"), u"menu");
    EXPECT_EQ(Text("dev_only"), u"dev");
}

TEST_F(TextTableTest, BriefingsAreNamedByTheirLowerCaseFileName)
{
    // The leading EF BB BF is a byte order mark and must not show up in the text. The literal is
    // split after \xA9 because the "d" and "e" that follow would otherwise be read as more hex
    // digits.
    m_Dir.Write("data/texts/en/briefings/Mission01.TXT", "\xEF\xBB\xBFOn the \xC3\xA9" "dge.\nSecond line.");
    m_Dir.Write("data/texts/en/briefings/mission02.txt", "English two");
    m_Dir.Write("data/texts/de/briefings/mission02.txt", "Deutsch zwei");
    m_Dir.Write("data/texts/en/briefings/notes.doc", "not a briefing");
    // Only a "de" folder exists, so the German briefing comes in through the base language, and
    // mission01, which has no German file, keeps its English text.
    Choose("de-DE");
    FillTextTable();
    EXPECT_EQ(Text("briefings.mission01"), u"On the \u00e9dge.\nSecond line.");
    EXPECT_EQ(Text("briefings.mission02"), u"Deutsch zwei");
    EXPECT_EQ(Text("briefings.notes"), u"");
}

TEST_F(TextTableTest, MalformedUtf8IsReplacedWithinItsCell)
{
    // A lone continuation byte, a sequence cut by the end of the cell, an
    // overlong encoding and a surrogate encoded in UTF-8.
    m_Dir.Write("data/texts/en/bad.tsv",
                "sid\ttext\tnext\n"
                "lone\ta\x80z\tX\n"
                "cut\tab\xE2\x82\tZZ\n"
                "overlong\t\xC0\xAF!\n"
                "surrogate\t\xED\xA0\x80.\n");
    Choose("en");
    FillTextTable();
    // The stray byte turns into one replacement character, and the letters on both sides survive.
    EXPECT_EQ(Text("lone"), u"a\uFFFDz");
    const std::u16string cut = Text("cut");
    // E2 82 opens a three-byte sequence whose third byte would be the tab. The decoder must stop
    // at the cell's end and not swallow the tab and run on into "ZZ". How many replacement
    // characters result is left open, as long as there is at least one.
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(0, 2), u"ab");
    EXPECT_EQ(cut.find(u'Z'), std::u16string::npos) << "nothing of the next cell is read";
    for (char16_t c : cut.substr(2))
        EXPECT_EQ(c, u'\uFFFD');
    // C0 AF, decoded by its bits alone, would give 0x2F, the slash. UTF-8 forbids this longer
    // form, so no slash may appear.
    const std::u16string overlong = Text("overlong");
    EXPECT_EQ(overlong.back(), u'!');
    EXPECT_EQ(overlong.find(u'/'), std::u16string::npos) << "an overlong '/' is not a '/'";
    // ED A0 80 would decode to 0xD800, half of a surrogate pair, which is not a valid character by
    // itself.
    const std::u16string surrogate = Text("surrogate");
    for (char16_t c : surrogate)
        EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF) << "no lone surrogate in the text";
}

TEST_F(TextTableTest, AliasesReplaceTheKey)
{
    m_Dir.Write("data/texts/en/menu.tsv", "sid\ttext\nc.d\tSee\nother\tOther\n");
    m_Dir.Write("data/db/etc/texts_aliases.tsv",
                "alias\tkey\n"
                "a.b\tc.d\n"
                "x.y\tother\n"
                "x.y\tc.d\n"
                "empty\t\n"
                "\tother\n");
    Choose("en");
    FillTextTable();
    // Aliases are loaded by a call of their own. Of the five rows two aliases remain: x.y is given
    // twice and the later row counts, and the rows with an empty alias or an empty key are
    // skipped.
    m_pTexts->LoadAliases("data/db/etc/texts_aliases.tsv");
    EXPECT_EQ(Text("a.b"), u"See");
    EXPECT_EQ(Text("x.y"), u"See") << "a later row replaces an earlier alias";
    EXPECT_EQ(m_pTexts->FindAlias("empty"), nullptr);
    EXPECT_EQ(Text("c.d"), u"See");
    EXPECT_EQ(m_pTexts->GetAliasCount(), 2);

    // An alias with an empty key does nothing.
    m_pTexts->SetAlias("other", "");
    EXPECT_EQ(Text("other"), u"Other");

    EXPECT_EQ(std::u16string(GetGameText("a.b").GetText()), u"See");
    // GetGameText falls back to the id itself, unlike the helper Text, which gives an empty string
    // for the same name.
    EXPECT_EQ(std::u16string(GetGameText("nowhere").GetText()), u"nowhere") << "a missing text shows its id";

    CQStringW marked;
    // With this flag a missing text is answered by the fixed marker string in place of an empty
    // text.
    m_pTexts->GetText(marked, "nowhere", QTEXT_MISSING_MARKER);
    EXPECT_EQ(std::u16string(marked.GetText()), std::u16string(CQTexts::s_pszMissingText));
}

namespace
{
// Holds the reference that keeps the tree alive. TestDataTree hands out only a raw pointer, so
// this must stay set for as long as lookups may reach the tree.
CQVarObjectPtr s_spDataTree;
CQVarObject* TestDataTree()
{
    return s_spDataTree.Get();
}
}  // namespace

TEST_F(TextTableTest, DatabaseEntriesAnswerWhenNoTableHasTheText)
{
    m_Dir.Write("data/texts/en/units.tsv", "sid\ttext\nunits.marine.title\tMarine (table)\n");
    Choose("en");
    FillTextTable();

    s_spDataTree = CQVarObjectPtr(new CQVarTree);
    CQVarObjectPtr spUnits = s_spDataTree->GetChild(CQSID("units", true), true);
    ASSERT_TRUE(spUnits);
    CQVarObjectPtr spMarine = spUnits->GetChild(CQSID("marine", true), true);
    ASSERT_TRUE(spMarine);
    // The id "units.marine.name" is followed part by part: the nodes "units" and "marine", then
    // the variable "name". The tree holds UTF-8, and C3 9F must come out as the single unit
    // U+00DF.
    spMarine->SetVar(CQSID("name", true), str(CQString("Space Marine \xC3\x9F")));
    spMarine->SetVar(CQSID("title", true), str(CQString("Marine (tree)")));
    CTexts::SetDataTreeSource(&TestDataTree);

    EXPECT_EQ(Text("units.marine.name"), u"Space Marine \u00df");
    EXPECT_EQ(Text("units.marine.title"), u"Marine (table)") << "the localised table comes first";
    // The node exists but has no such variable, which counts as a missing text.
    EXPECT_EQ(Text("units.marine.speed"), u"");
    // The alias is resolved before the database is asked: "marine" becomes "units.marine.name",
    // which no table holds, and the tree then answers.
    m_pTexts->SetAlias("marine", "units.marine.name");
    EXPECT_EQ(Text("marine"), u"Space Marine \u00df");
    {
        // While the database localises its own texts it sees only the tables.
        CTextsFallbackOff off;
        // The fallback is off only while the guard object lives. The name found just before is now
        // missing, and the title still comes from the table.
        EXPECT_EQ(Text("units.marine.name"), u"");
        EXPECT_EQ(Text("units.marine.title"), u"Marine (table)");
    }
    EXPECT_EQ(Text("units.marine.name"), u"Space Marine \u00df") << "on again afterwards";
    // Releases the tree at the end of the test; from here until TearDown the source function
    // returns null.
    s_spDataTree = CQVarObjectPtr();
}

TEST(TextTableRoundTripTest, WrittenTableLoadsToTheWritersUnits)
{
    // Written by tools/text_table_writer.py; the expected UTF-16 units are
    // Python's encoding of the same texts.
    CQFiles* pOldFiles = g_Files;
    CQFiles files;
    files.AddContainer(new CQWinContainer("DATA/", QUANDOR_TEST_DATA));
    g_Files = &files;
    CTexts* pTexts = CTexts::Create();
    CSettings settings;
    settings.SetVar(CQSID("lang", true), str(CQString("en")));
    ChooseTextLanguage(&settings, nullptr, nullptr);
    // Loads this one file directly, without the language layers, so the count at the end can be
    // compared with the rows of the expected file.
    CData::LoadTextTable("DATA/texts/roundtrip.tsv");

    std::ifstream expected(std::string(QUANDOR_TEST_DATA) + "/texts/roundtrip.expected");
    int nRows = 0;
    // Each line is a name, a tab and the UTF-16 units as hex numbers split by spaces: "20ac"
    // stands for the one unit 0x20AC. A character beyond U+FFFF takes two numbers, its surrogate
    // pair. The numbers are read into an unsigned and then narrowed to char16_t.
    for (std::string line; std::getline(expected, line); ++nRows) {
        const size_t uTab = line.find('\t');
        ASSERT_NE(uTab, std::string::npos) << line;
        const std::string name = line.substr(0, uTab);
        std::u16string units;
        std::istringstream hex(line.substr(uTab + 1));
        for (unsigned uUnit = 0; hex >> std::hex >> uUnit;)
            units.push_back(static_cast<char16_t>(uUnit));
        CQStringW text;
        pTexts->GetText(text, name.c_str(), 0);
        EXPECT_EQ(std::u16string(text.GetText() ? text.GetText() : u""), units) << name;
    }
    // A file that did not open yields no lines, and the loop above would then have compared
    // nothing.
    EXPECT_GT(nRows, 0) << "the fixture is missing";
    // Equal counts show that the loader added no rows beyond those in the expected file.
    EXPECT_EQ(pTexts->GetTextCount(), nRows);
    delete pTexts;
    g_Files = pOldFiles;
}

TEST(TextTableRoundTripTest, FixtureIsTheWritersOutput)
{
    // The script writes its output into this temporary folder, so the files in the test data are
    // only read.
    TestTempDir dir("textwriter");
    const std::string root = std::string(QUANDOR_TEST_DATA) + "/../..";
    const std::string command =
        TestPython() + " " + root + "/tools/text_table_writer.py " + dir.Root();
    // A result other than 0 means that the script could not be run or failed, and then there is no
    // output to compare.
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* pszName : {"roundtrip.tsv", "roundtrip.expected"}) {
        // Opened in binary so that line ends are compared byte for byte.
        std::ifstream committed(std::string(QUANDOR_TEST_DATA) + "/texts/" + pszName, std::ios::binary);
        const std::string strCommitted((std::istreambuf_iterator<char>(committed)), {});
        // A missing file reads as an empty string, so this reports it by name.
        EXPECT_FALSE(strCommitted.empty()) << pszName;
        EXPECT_EQ(strCommitted, dir.Read(pszName)) << "rerun tools/text_table_writer.py";
    }
}
