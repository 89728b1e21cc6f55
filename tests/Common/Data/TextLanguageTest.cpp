// The language of the texts: the locale environment as a culture name, the
// language table and the choice between settings, configuration file and
// the user's default language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "Src/Common/Data/CDataTexts.h"
#include "Src/Common/Data/Languages.h"
#include "Src/Common/Settings/Settings.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSLocale.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment
{
public:
    // Whether a variable was set is kept apart from its value, because an unset variable and an
    // empty one must be put back differently. The pairs are pushed in the order of s_apszNames,
    // and the destructor relies on the same index.
    LocaleEnvironment()
    {
        for (const char* pszName : s_apszNames) {
            const char* pszValue = getenv(pszName);
            // The value is copied into a std::string before unsetenv, since the pointer from
            // getenv need not stay valid after the environment changes.
            m_Saved.push_back(pszValue ? std::make_pair(true, std::string(pszValue)) : std::make_pair(false, std::string()));
            unsetenv(pszName);
        }
    }
    ~LocaleEnvironment()
    {
        for (size_t i = 0; i < m_Saved.size(); ++i) {
            if (m_Saved[i].first)
                setenv(s_apszNames[i], m_Saved[i].second.c_str(), 1);
            else
                unsetenv(s_apszNames[i]);
        }
    }
    // Needs a living LocaleEnvironment to undo it, and only the names in s_apszNames are put back.
    static void Set(const char* pszName, const char* pszValue) { setenv(pszName, pszValue, 1); }

private:
    static constexpr const char* s_apszNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<bool, std::string>> m_Saved;
};

std::string Culture(const char* pszLocale)
{
    char szName[32];
    return OSLocaleToCultureName(pszLocale, szName, sizeof(szName)) ? szName : "<none>";
}

// "<absent>" tells a setting that was not written from one that holds an empty string.
std::string StringSetting(CQVarObject& settings, const char* pszName)
{
    str value;
    return settings.GetVar(CQSID(pszName, true), value) ? value.GetString().GetText() : "<absent>";
}
}  // namespace

TEST(TextLanguageTest, LocaleNamesBecomeCultureNames)
{
    struct Case
    {
        const char* pszLocale;
        const char* pszCulture;
    };
    // The codeset after the dot and the modifier after the @ are dropped and the underscore
    // becomes a hyphen: "sr_RS@latin" gives "sr-RS". "C" and "POSIX" name no language, with or
    // without a codeset, and neither does a name with nothing before the dot.
    const Case aCases[] = {
        {"de_DE.UTF-8", "de-DE"}, {"pt_BR", "pt-BR"},      {"sr_RS@latin", "sr-RS"}, {"fr", "fr"},
        {"C", "<none>"},          {"POSIX", "<none>"},     {"C.UTF-8", "<none>"},    {"", "<none>"},
        {".UTF-8", "<none>"},     {"en_US.ISO-8859-1", "en-US"},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(Culture(c.pszLocale), c.pszCulture) << "locale \"" << c.pszLocale << "\"";

    // "de-DE" needs six bytes with its terminator. With four the call fails and leaves an empty
    // string, not the cut "de-".
    char szSmall[4];
    EXPECT_FALSE(OSLocaleToCultureName("de_DE.UTF-8", szSmall, sizeof(szSmall)));
    EXPECT_STREQ(szSmall, "");
}

TEST(TextLanguageTest, MessagesLocaleFollowsTheVariablesInTheirOrder)
{
    // Clears the variables of the machine running the test; without this the first query could
    // find a language.
    LocaleEnvironment environment;
    char szName[32];
    EXPECT_FALSE(OSGetUserCultureName(szName, sizeof(szName)));

    LocaleEnvironment::Set("LANG", "de_DE.UTF-8");
    ASSERT_TRUE(OSGetUserCultureName(szName, sizeof(szName)));
    EXPECT_STREQ(szName, "de-DE");
    const TLanguage* pRow = FindUserDefaultLanguage();
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(pRow->m_usId, 0x0407);

    // LANG still says de_DE here, so the Russian answer shows that LC_MESSAGES goes before it.
    LocaleEnvironment::Set("LC_MESSAGES", "ru_RU.UTF-8");
    ASSERT_TRUE(OSGetUserCultureName(szName, sizeof(szName)));
    EXPECT_STREQ(szName, "ru-RU");

    // An empty LC_ALL counts as unset; "C" there names no language at all.
    LocaleEnvironment::Set("LC_ALL", "");
    ASSERT_TRUE(OSGetUserCultureName(szName, sizeof(szName)));
    EXPECT_STREQ(szName, "ru-RU");
    LocaleEnvironment::Set("LC_ALL", "C");
    // The search ends at LC_ALL: it does not go on to LC_MESSAGES, which still holds ru_RU.
    EXPECT_FALSE(OSGetUserCultureName(szName, sizeof(szName)));
    EXPECT_EQ(FindUserDefaultLanguage(), nullptr);
}

TEST(TextLanguageTest, TableHoldsTheWindowsLanguageIds)
{
    const TLanguage* pTable = GetLanguageTable();
    std::set<uint16_t> ids;
    int nRows = 0;
    // The table ends with a row whose name is null. The set drops repeated ids, so a set as large
    // as the row count means that no id occurs twice.
    for (const TLanguage* pRow = pTable; pRow->m_pszName; ++pRow, ++nRows)
        ids.insert(pRow->m_usId);
    EXPECT_EQ(nRows, 216);
    EXPECT_EQ(ids.size(), 216u) << "ids are unique";

    // The first four rows are checked by position: they carry special names such as "invariant"
    // and "system", and the first is plain "en" under id 0.
    EXPECT_EQ(pTable[0].m_usId, 0x0000);
    EXPECT_STREQ(pTable[0].m_pszName, "en");
    EXPECT_EQ(pTable[1].m_usId, 0x007F);
    EXPECT_STREQ(pTable[1].m_pszName, "invariant");
    EXPECT_EQ(pTable[2].m_usId, 0x0400);
    EXPECT_STREQ(pTable[2].m_pszName, "invalid");
    EXPECT_EQ(pTable[3].m_usId, 0x0800);
    EXPECT_STREQ(pTable[3].m_pszName, "system");

    struct Case
    {
        uint16_t usId;
        const char* pszName;
        const char* pszCodePage;
    };
    const Case aCases[] = {
        {0x0409, "en-US", "CP1252"}, {0x0407, "de-DE", "CP1252"}, {0x0419, "ru-RU", "CP1251"},
        {0x0411, "ja-JP", "CP932"},  {0x0804, "zh-CN", "CP936"},  {0x0401, "ar-SA", "CP1256"},
        {0x0416, "pt-BR", "CP1252"}, {0x0816, "pt-PT", "CP1252"}, {0x0415, "pl-PL", "CP1250"},
    };
    for (const Case& c : aCases) {
        const TLanguage* pRow = FindLanguageById(c.usId);
        ASSERT_NE(pRow, nullptr) << c.pszName;
        EXPECT_STREQ(pRow->m_pszName, c.pszName);
        EXPECT_STREQ(pRow->m_pszCodePage, c.pszCodePage) << c.pszName;
        // Pointers are compared, so both lookups must reach the very same row and not just an
        // equal one.
        EXPECT_EQ(FindLanguageByName(c.pszName), pRow) << c.pszName;
    }
    EXPECT_EQ(FindLanguageById(0x1234), nullptr);
    // Names are matched without regard to case, while unknown ids and names, the empty one
    // included, give null.
    EXPECT_EQ(FindLanguageByName("DE-de"), FindLanguageById(0x0407));
    EXPECT_EQ(FindLanguageByName("de"), FindLanguageById(0x0407)) << "a bare language takes its first country";
    EXPECT_EQ(FindLanguageByName("xx-YY"), nullptr);
    EXPECT_EQ(FindLanguageByName(""), nullptr);
}

// The root of the temporary folder is mounted as EXE/, so a config.ini written by a test is the
// one ChooseTextLanguage reads. The result arrives in the globals g_sLanguage and g_sBaseLanguage,
// which TearDown leaves alone, so a test has to choose before it looks at them.
class TextLanguageChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pOld = g_Files;
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("EXE/", m_Dir.Root().c_str()));
        g_Files = m_pFiles;
    }
    void TearDown() override
    {
        g_Files = m_pOld;
        delete m_pFiles;
    }

    TestTempDir m_Dir {"textlang"};
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOld = nullptr;
    CSettings m_Settings;
};

TEST_F(TextLanguageChoiceTest, SettingNamesTheLanguageAndItsBase)
{
    // Three sources disagree here: the name pt-BR, the id 1031 (0x0407, de-DE) and the default
    // 0x0419 (ru-RU). The name wins, and the base language is its part before the hyphen.
    m_Settings.SetVar(CQSID("lang", true), str(CQString("pt-BR")));
    m_Settings.SetVar(CQSID("lang_id", true), int_(1031));
    ChooseTextLanguage(&m_Settings, "EXE/config.ini", FindLanguageById(0x0419));
    EXPECT_STREQ(g_sLanguage.GetText(), "pt-BR");
    EXPECT_STREQ(g_sBaseLanguage.GetText(), "pt");

    // A name without a region is its own base language.
    m_Settings.SetVar(CQSID("lang", true), str(CQString("en")));
    ChooseTextLanguage(&m_Settings, "EXE/config.ini", nullptr);
    EXPECT_STREQ(g_sLanguage.GetText(), "en");
    EXPECT_STREQ(g_sBaseLanguage.GetText(), "en");
}

TEST_F(TextLanguageChoiceTest, LanguageIdOfTheConfigurationBecomesTheSetting)
{
    // 1031 is 0x0407, the row of de-DE, and it goes before the en-US default passed in.
    m_Dir.Write("config.ini", "lang_id = 1031\n");
    ChooseTextLanguage(&m_Settings, "EXE/config.ini", FindLanguageById(0x0409));
    EXPECT_STREQ(g_sLanguage.GetText(), "de-DE");
    EXPECT_STREQ(g_sBaseLanguage.GetText(), "de");
    EXPECT_EQ(StringSetting(m_Settings, "lang"), "de-DE");
    // Starting from -1 makes sure that the 0 below was really read. Once the name is stored in
    // "lang", "lang_id" is set to 0.
    int_ id(-1);
    ASSERT_TRUE(m_Settings.GetVar(CQSID("lang_id", true), id));
    EXPECT_EQ(CQVariant::ToInt(id), 0);

    // The next start reads the setting and leaves it as it is.
    ChooseTextLanguage(&m_Settings, "EXE/config.ini", nullptr);
    EXPECT_STREQ(g_sLanguage.GetText(), "de-DE");
}

TEST_F(TextLanguageChoiceTest, UserLanguageIdWinsAndUnknownIdsKeepTheDefault)
{
    m_Dir.Write("config.ini", "lang_id = 1031\n");
    CSettings settings;
    // 0x0419 is ru-RU. The id in the settings goes before the 1031 in config.ini.
    settings.SetVar(CQSID("lang_id", true), int_(0x0419));
    ChooseTextLanguage(&settings, "EXE/config.ini", nullptr);
    EXPECT_STREQ(g_sLanguage.GetText(), "ru-RU");

    // Ids the table does not hold (or that are not 16-bit) leave the user's
    // default language, and no setting is written.
    for (int iId : {0x1234, 0x10407, -1}) {
        // 0x10407 cut to 16 bits would be 0x0407 and give de-DE, so the fr-FR result shows that
        // the whole value is looked at. config.ini still holds the valid 1031, yet a bad id in the
        // settings leads to the default and not to the file.
        CSettings other;
        other.SetVar(CQSID("lang_id", true), int_(iId));
        ChooseTextLanguage(&other, "EXE/config.ini", FindLanguageById(0x040C));
        EXPECT_STREQ(g_sLanguage.GetText(), "fr-FR") << iId;
        EXPECT_EQ(StringSetting(other, "lang"), "<absent>") << iId;
    }
}

TEST_F(TextLanguageChoiceTest, WithoutSettingsTheUserDefaultOrEnglish)
{
    LocaleEnvironment environment;
    LocaleEnvironment::Set("LANG", "de_DE.UTF-8");
    // Null settings are allowed. No config.ini exists in this test, so only the default passed in
    // is left.
    ChooseTextLanguage(nullptr, "EXE/config.ini", FindUserDefaultLanguage());
    EXPECT_STREQ(g_sLanguage.GetText(), "de-DE");

    // "C" makes FindUserDefaultLanguage return null, and with no source left the choice ends at
    // English.
    LocaleEnvironment::Set("LANG", "C");
    ChooseTextLanguage(nullptr, "EXE/config.ini", FindUserDefaultLanguage());
    EXPECT_STREQ(g_sLanguage.GetText(), "en");
    EXPECT_STREQ(g_sBaseLanguage.GetText(), "en");
}
