/*
 * Tests the text cursor helpers, the scanner that turns value text into typed variants, and the
 * ini object that reads and saves them as nested sections. Texts come from memory or from files
 * under mounted folders, and the results are read back through the property-object interface or
 * from the saved file. Paths resolve through a file system that a scope object installs for the
 * test, so that scope must outlive an ini that still has to save. Several tests save and load
 * again, which checks the writer and the reader against each other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQValueScanner.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestFilesScope.h"

namespace fs = std::filesystem;

namespace
{
// A property object saved into ini sections through its member entries.
class CQIniTestUnit : public CQVarObject
{
    QCLASS_DECLARE(CQIniTestUnit)

    TVarEntry* GetFirstEntry() override { return m_pEntries; }

    // Head of the entry chain. It must stay declared before the members below: they receive it
    // while being constructed, and members are initialised in declaration order.
    TVarEntry* m_pEntries = nullptr;
    TVarMember<int_> m_Health{m_pEntries, "ini_health"};
    TVarMember<str> m_Name{m_pEntries, "ini_name"};
};

// A class that is not a property object; its factory must never run for a
// section's "class" key.
int g_nForeignMade = 0;
class CQIniTestForeign : public CQRefObject
{
    QCLASS_DECLARE(CQIniTestForeign)
};

// A scratch folder mounted as "tmp/" and the test data mounted as "data/",
// installed as the global file system for the test's duration.
class IniFiles : public TestDiskFiles
{
public:
    IniFiles() : TestDiskFiles("ini", "tmp/")
    {
        m_Files.AddContainer(new CQWinContainer("data/", QUANDOR_TEST_DATA));
    }
    // Reads straight from the disk, past the mounted containers, and in binary mode so that line
    // breaks are compared byte for byte.
    static std::string ReadDisk(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// An ini read from a text (no file), with auto-save off.
CQVarObjectPtr IniFromText(const char* pszText)
{
    CQIni* pIni = CQIni::CreateFromFile(nullptr, false);
    pIni->ParseText(pszText);
    // Callers get the general property-object interface and have to cast back to CQIni for GetRoot
    // or Save.
    return CQVarObjectPtr(pIni);
}

std::string ClassOf(const CQVariant* pValue)
{
    // A missing value becomes a text of its own, so a failed lookup shows up as a mismatch and not
    // as a null access.
    return pValue ? pValue->GetClass()->m_pszName : "(none)";
}

// Gives the class name and the value together, such as "int: 5", so one comparison checks both.
std::string LiteralOf(const CQVariant* pValue)
{
    return pValue ? TypedLiteralText(*pValue).GetText() : "(none)";
}

// Passing false looks the section up without creating it, and an absent one gives null. The raw
// pointer holds no reference, so use it only while the parent keeps the section.
CQVarObject* Section(CQVarObject& parent, const char* pszName)
{
    return parent.GetChild(CQSID(pszName), false).Get();
}

// A file that opens but takes no bytes, as on a full disk.
class FullFile : public CQFile
{
public:
    FullFile() : CQFile("full.ini") {}
    bool Read(void*, uint32_t, uint32_t* puRead) override
    {
        if (puRead)
            *puRead = 0;
        return false;
    }
    // The result and the byte count both report that nothing was written, so a caller that looks
    // at either one notices. The count pointer may be null.
    bool Write(const void*, uint32_t, uint32_t* puWritten) override
    {
        if (puWritten)
            *puWritten = 0;
        return false;
    }
    bool SetEnd() override { return false; }
    uint32_t GetSize() override { return 0; }
    uint32_t Tell() override { return 0; }
    uint32_t Seek(int32_t, int) override { return 0; }
    bool GetTime(TSystemTime*, int) override { return false; }
    bool SetTime(const TSystemTime*, int) override { return false; }
    uint32_t GetAttributes() override { return QFILE_ATTRIBUTE_NORMAL; }
};

class FullContainer : public CQFileContainer
{
public:
    FullContainer() : CQFileContainer("FULL/") {}
    // Opening succeeds for whatever name and mode is asked, which moves the failure to the first
    // write.
    CQFile* Open(const char*, uint32_t, uint32_t) override { return new FullFile; }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }
};
} // namespace

// ---------------------------------------------------------------- cursor helpers

TEST(CQTextCursor, BoundedCursorStopsAtItsEndAndAtZero)
{
    const char acText[] = "12345";
    // The end lies after two characters, so the '3' behind it reads as zero and the number is 12,
    // not 12345.
    TTextCursor cursor(acText, acText + 2);
    EXPECT_EQ(cursor.PeekAt(1), '2');
    EXPECT_EQ(cursor.PeekAt(2), '\0');
    EXPECT_EQ(cursor.ParseUInt(), 12);
    EXPECT_TRUE(cursor.AtEnd());

    TTextCursor real("-2.50x", nullptr);
    EXPECT_DOUBLE_EQ(real.ParseReal(), -2.5);
    EXPECT_EQ(real.Peek(), 'x');

    const char acEmbedded[] = {'7', '\0', '8'};
    TTextCursor embedded(acEmbedded, acEmbedded + 3);
    // The zero at index 1 stops the advance although the given end lies further on, at index 3.
    embedded.Advance(5);
    EXPECT_EQ(embedded.m_pPos, acEmbedded + 1);
}

TEST(CQTextCursor, SkipDataTreeSpaceSkipsBlanksAndAllCommentForms)
{
    struct Case
    {
        const char* pszText;
        const char* pszRest;
    };
    // A single '-' or '/' starts no comment and must stay in the text, while an unclosed block
    // comment takes everything up to the end.
    const Case aCases[] = {
        {" \t\r\n x", "x"},
        {"// line\r\n-- more\n  x", "x"},
        {"/* a\n b */x", "x"},
        {"/* never closed", ""},
        {"- x", "- x"},
        {"/x", "/x"},
    };
    for (const Case& c : aCases)
    {
        TTextCursor cursor(c.pszText);
        SkipDataTreeSpace(cursor);
        EXPECT_STREQ(cursor.m_pPos, c.pszRest) << c.pszText;
    }
}

TEST(CQTextCursor, ScanValueTokenNestsBracketsAndCutsTrailingBlanks)
{
    struct Case
    {
        const char* pszText;
        const char* pszToken;
        const char* pszRest;
    };
    // A closing bracket ends the token only when no bracket is open. In "f(x]) tail" the ']'
    // closes the '(' and the ')' is then left over, so it stops the scan.
    const Case aCases[] = {
        {"a (b) c  ", "a (b) c", ""},
        {"f(x]) tail", "f(x]", ") tail"},   // kinds are not matched
        {"1, 2 } rest", "1, 2", "} rest"},
        {"  ", "", ""},
    };
    for (const Case& c : aCases)
    {
        TTextCursor cursor(c.pszText);
        TTextRange range = ScanValueToken(cursor);
        // The range points into the source text and has no terminator of its own, so its length
        // has to be passed along.
        EXPECT_EQ(std::string(range.m_pBegin, range.Length()), c.pszToken) << c.pszText;
        EXPECT_STREQ(cursor.m_pPos, c.pszRest) << c.pszText;
    }
}

TEST(CQTextCursor, SkipToLineEndTakesOneLineBreakPair)
{
    struct Case
    {
        const char* pszText;
        const char* pszRest;
    };
    // Two different break characters in a row count as one line break, in either order. The same
    // character twice is two breaks, so the second one stays.
    const Case aCases[] = {
        {"ab\r\ncd", "cd"}, {"ab\n\rcd", "cd"}, {"ab\n\ncd", "\ncd"}, {"ab\r\rcd", "\rcd"}, {"ab", ""},
    };
    for (const Case& c : aCases)
    {
        TTextCursor cursor(c.pszText);
        SkipToLineEnd(cursor);
        EXPECT_STREQ(cursor.m_pPos, c.pszRest) << c.pszText;
    }
    TTextCursor identifier("ab_9-x");
    SkipIdentifierText(identifier);
    EXPECT_STREQ(identifier.m_pPos, "-x");
}

// ---------------------------------------------------------------- value scanner

TEST(CQValueScanner, ValuesGetTheClassesOfTheirText)
{
    // Creating the ID makes the word known. Only known words scan as sid; the quoted "ini never an
    // id" below has no ID and stays a str.
    CQSID("ini_known_word");
    struct Case
    {
        const char* pszText;
        const char* pszLiteral;   // class name, ": ", value text; "(none)" for null
    };
    // Whole numbers such as 5.0 become int. Two to four numbers form a vector, but a fifth or a
    // stray character turns the whole text into a str. A class prefix counts only if it names a
    // variant class, and a prefix whose value does not fit gives null.
    const Case aCases[] = {
        {"5", "int: 5"},
        {"-3", "int: -3"},
        {"5.0", "int: 5"},
        {"5.5", "fixp: 5.5"},
        {".5", "fixp: 0.5"},
        {"1, 2", "int2: 1,2"},
        {"1.5, 2", "fixed2: 1.5,2"},
        {"1,2,3", "int3: 1,2,3"},
        {"1, 2, 3, 4", "int4: 1,2,3,4"},
        {"1,2,", "int2: 1,2"},
        {"0, 0, 640x480", "lrect: 0,0,640x480"},
        {"0.5, 0.5, 2x2", "xrect: 0.5,0.5,2.5,2.5"},
        {"1,2,3,4,5", "str: 1,2,3,4,5"},
        {"1,2,3x", "str: 1,2,3x"},
        {"5.", "str: 5."},
        {"1 2", "str: 1 2"},
        {"'ini_known_word'", "sid: ini_known_word"},
        {"'ini never an id'", "str: ini never an id"},
        {"ini_known_word", "sid: ini_known_word"},
        {"plain words", "str: plain words"},
        {"\"quoted text", "text: quoted text"},
        {"#42", "sid: #42"},
        {"", "str: "},
        {"int: 7", "int: 7"},
        {"fixed3 : 1, 2.5, 3", "fixed3: 1,2.5,3"},
        {"text: \"a b\" ignored", "text: a b"},
        {"int: x", "(none)"},
        {"CQVarObject: 5", "str: CQVarObject: 5"},   // a class, but no variant
        {"ini_unknown_class: 5", "str: ini_unknown_class: 5"},
        {"/* c */ 4 // tail", "int: 4"},
    };
    for (const Case& c : aCases)
    {
        TTextCursor cursor(c.pszText);
        CQVariant* pValue = ParseVariant(cursor);
        EXPECT_EQ(LiteralOf(pValue), c.pszLiteral) << c.pszText;
        // The caller owns the variant. For "int: x" it is null, which delete accepts.
        delete pValue;
    }
}

TEST(CQValueScanner, RectanglesAddSizeToPosition)
{
    TTextCursor cursor("10, 20, 640x480");
    CQVariant* pValue = ParseVariant(cursor);
    lrect* pRect = lrect::DynamicCast(pValue);
    ASSERT_NE(pRect, nullptr);
    EXPECT_EQ(pRect->m_aiValues[0], 10);
    EXPECT_EQ(pRect->m_aiValues[1], 20);
    // The text gives a position and a size, but the variant stores the far corner: 10 + 640 = 650
    // and 20 + 480 = 500.
    EXPECT_EQ(pRect->m_aiValues[2], 650);
    EXPECT_EQ(pRect->m_aiValues[3], 500);
    delete pValue;

    // Without a closing quote the value runs to the end of the text.
    TTextCursor single("'unclosed");
    pValue = ParseVariant(single);
    EXPECT_EQ(LiteralOf(pValue), "str: unclosed");
    EXPECT_TRUE(single.AtEnd());
    delete pValue;
}

// ---------------------------------------------------------------- ini files

TEST(CQIni, HandWrittenFileRoundTripsToIdenticalText)
{
    IniFiles files;
    // Auto-save is off here; otherwise the ini's destructor would write into the shared test data.
    CQVarObjectPtr ini(CQIni::CreateFromFile("data/ini/settings.ini", false));
    CQIni* pIni = static_cast<CQIni*>(ini.Get());

    CQVarObject* pVideo = Section(*pIni, "video");
    ASSERT_NE(pVideo, nullptr);
    CQVarObject* pAdvanced = Section(*pVideo, "advanced");
    ASSERT_NE(pAdvanced, nullptr);
    CQVarObject* pPlayer = Section(*pIni, "player");
    ASSERT_NE(pPlayer, nullptr);
    struct Expect
    {
        CQVarObject* pSection;
        const char* pszName;
        const char* pszClass;
    };
    const Expect aExpected[] = {
        {pVideo, "width", "int"},       {pVideo, "gamma", "fixp"},     {pVideo, "window", "lrect"},
        {pAdvanced, "shadows", "int2"}, {pAdvanced, "tint", "fixed3"}, {pAdvanced, "area", "xrect"},
        {pPlayer, "name", "str"},       {pPlayer, "title", "text"},    {pPlayer, "faction", "sid"},
        {pIni, "volume", "fixp"},
    };
    for (const Expect& e : aExpected)
        EXPECT_EQ(ClassOf(e.pSection->FindVar(CQSID(e.pszName))), e.pszClass) << e.pszName;
    EXPECT_EQ(pVideo->GetIntDefault(CQSID("width"), 0), 1024);
    EXPECT_NE(Section(*pPlayer, "#42"), nullptr);

    // Saved elsewhere, the text comes back byte for byte.
    const std::string original = IniFiles::ReadDisk(fs::path(QUANDOR_TEST_DATA) / "ini/settings.ini");
    files.Write("copy.ini", original);
    CQVarObjectPtr copy(CQIni::CreateFromFile("tmp/copy.ini", false));
    // Emptying the file after loading makes sure that the text compared below was written by Save
    // and is not the copy made above.
    files.Write("copy.ini", "");
    ASSERT_TRUE(static_cast<CQIni*>(copy.Get())->Save());
    EXPECT_EQ(files.Read("copy.ini"), original);
}

TEST(CQIni, GrammarCases)
{
    struct Case
    {
        const char* pszText;
        const char* pszSaved;   // the writer's text, lines joined with '|'
    };
    // The writer adds the class name, indents two spaces per level and closes open sections. A
    // value that does not fit its class drops the entry, text after a closing quote becomes an
    // entry of its own, and a closing header at the top level ends the reading, so "b = 2" is
    // lost.
    const Case aCases[] = {
        // A header comment is kept and reading continues.
        {"[a] ; note\nx = 5\n[/]", "[a] ; note|  x = int: 5|[/]"},
        // Headers nest until closed.
        {"[a]\n[b]\nx=1", "[a]|  [b]|    x = int: 1|  [/]|[/]"},
        // A single slash ends the name: no value, the rest is the comment
        // (a valueless entry's comment is not written).
        {"a/b = 5", "a = "},
        {"k = str: one; two", "k = str: one ; two"},
        {"k = 'ini_quoted words' tail", "k = str: ini_quoted words|tail = "},
        {"k = \"two\nlines\"", "k = text: two\nlines"},
        {"k = int: x\nm = 1", "m = int: 1"},
        {"k =\nm = ; why", "k = |m = "},
        {"[no end", "[no end]|[/]"},
        {"a = 1\n[/]\nb = 2", "a = int: 1"},
        {"// c1\n; c2\n", "// c1|; c2"},
    };
    IniFiles files;
    for (const Case& c : aCases)
    {
        // Create starts empty and does not read the text saved by the previous case, so one path
        // can serve the whole table.
        CQVarObjectPtr ini(CQIni::Create("tmp/grammar.ini"));
        CQIni* pIni = static_cast<CQIni*>(ini.Get());
        // Auto-save is on after Create. The explicit Save below is the one under test, so the
        // destructor should not write again.
        pIni->SetAutoSave(false);
        pIni->ParseText(c.pszText);
        ASSERT_TRUE(pIni->Save());
        std::string expected = c.pszSaved;
        std::string lines;
        // Only '|' stands for the writer's line break. The line feed inside the quoted text stays
        // a single character, as it was read.
        for (char ch : expected)
            lines += ch == '|' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(files.Read("grammar.ini"), lines + "\r\n") << c.pszText;
    }
}

TEST(CQIni, NumericHeadersNameTheSameSectionAndIterationSkipsComments)
{
    CQVarObjectPtr ini = IniFromText("; top\n[42]\na = 1\n[/]\n[#42]\nb = 2\n[/]\n");
    // Both headers give the same ID but stay separate sections. The lookup returns the first one,
    // which holds "a".
    CQVarObject* pFirst = Section(*ini, "#42");
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(pFirst->HasVar(CQSID("a")));

    CQIniSection* pRoot = static_cast<CQIni*>(ini.Get())->GetRoot();
    // The comment line is an entry too, at index 0, followed by the two sections.
    ASSERT_EQ(pRoot->GetEntries().size(), 3u);
    EXPECT_EQ(pRoot->GetEntries()[1].m_sidName, CQSID::FromNumber(42));
    EXPECT_EQ(pRoot->GetEntries()[2].m_sidName, CQSID::FromNumber(42));

    int nSeen = 0;
    CQVarIterator* pChain = nullptr;
    ini->CreateIterator(pChain);
    while (pChain)
    {
        EXPECT_EQ(pChain->GetName(), CQSID::FromNumber(42));
        EXPECT_NE(pChain->GetVarObject().Get(), nullptr);
        ++nSeen;
        // Moves the chain on in place and leaves it null after the last entry, which ends the
        // loop. The comment is passed over, so two of the three entries are seen.
        CQVarIterator::NextVisible(pChain);
    }
    EXPECT_EQ(nSeen, 2);
}

TEST(CQIni, SectionsSetRemoveAndCreateChildren)
{
    CQVarObjectPtr ini = IniFromText("k\nv = 1\n");
    int_ probe;
    // The entry exists but has no value, so reading it fails until one is set.
    EXPECT_FALSE(ini->GetVar(CQSID("k"), probe));
    // An entry without a value takes a copy of the first value set.
    EXPECT_TRUE(ini->SetVar(CQSID("k"), str(CQString("x"))));
    EXPECT_EQ(LiteralOf(ini->FindVar(CQSID("k"))), "str: x");
    EXPECT_TRUE(ini->SetVar(CQSID("v"), int_(9)));
    EXPECT_EQ(ini->GetIntDefault(CQSID("v"), 0), 9);
    EXPECT_TRUE(ini->RemoveVar(CQSID("v")));
    EXPECT_FALSE(ini->RemoveVar(CQSID("v")));

    CQVarObjectPtr child = ini->GetChild(CQSID("made"), true);
    ASSERT_TRUE(child);
    // The section made by the call above is found again and not created a second time.
    EXPECT_EQ(ini->GetChild(CQSID("made"), false).Get(), child.Get());
    EXPECT_FALSE(ini->GetChild(CQSID("absent"), false));
}

TEST(CQIni, ObjectReferencesSaveAsNumberedSectionsAndRebuild)
{
    IniFiles files;
    {
        // The ini keeps no reference to a pending object: it must outlive
        // the save, here the one made by the ini's destructor.
        CQVarObjectPtr unit(new CQIniTestUnit);
        // Locals are destroyed in reverse order, so this ini goes and saves before unit is
        // released. Swapping the two declarations would break that.
        CQVarObjectPtr ini(CQIni::Create("tmp/refs.ini"));
        static_cast<CQIniTestUnit*>(unit.Get())->m_Health.m_Value.m_iValue = 77;
        static_cast<CQIniTestUnit*>(unit.Get())->m_Name.m_Value.m_Text = "Scout";
        CQVarObjectPtr army = ini->GetChild(CQSID("army"), true);
        EXPECT_TRUE(army->SetObject(CQSID("leader"), unit.Get()));
        EXPECT_TRUE(army->SetObject(CQSID("second"), unit.Get()));   // one index per object
        int_ notAnObject(1);
        // An int variant is not a property object and cannot be saved as a section, so it is
        // refused.
        EXPECT_FALSE(army->SetObject(CQSID("bad"), &notAnObject));
        // Auto-save writes the file when the ini goes.
    }
    const std::string text = files.Read("refs.ini");
    // A reference is stored as a plain int. The same number names the section that holds the
    // object's class and values, and both keys share it.
    EXPECT_NE(text.find("  leader = int: 1000000\r\n  second = int: 1000000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[#1000000]\r\n  class = sid: CQIniTestUnit\r\n"), std::string::npos) << text;

    CQVarObjectPtr ini(CQIni::CreateFromFile("tmp/refs.ini", false));
    CQVarObject* pArmy = Section(*ini, "army");
    ASSERT_NE(pArmy, nullptr);
    // Follows the number to its section, creates an object of the class named there and fills in
    // its values.
    CQObject* pLeader = pArmy->GetObject(CQSID("leader"));
    CQIniTestUnit* pUnit = CQIniTestUnit::DynamicCast(pLeader);
    ASSERT_NE(pUnit, nullptr);
    EXPECT_EQ(pUnit->m_Health.m_Value.m_iValue, 77);
    EXPECT_STREQ(pUnit->m_Name.m_Value.m_Text.GetText(), "Scout");
    EXPECT_EQ(pArmy->GetObject(CQSID("second")), pLeader);   // cached
    // Passing true asks for a newly built object in place of the cached one.
    CQObject* pReloaded = pArmy->GetObject(CQSID("second"), true);
    EXPECT_NE(pReloaded, nullptr);
    EXPECT_NE(pReloaded, pLeader);

    // A new reference must not reuse the index of a section read from the
    // file, or it would overwrite that object's values.
    CQVarObjectPtr other(new CQIniTestUnit);
    static_cast<CQIniTestUnit*>(other.Get())->m_Health.m_Value.m_iValue = 5;
    pArmy->SetObject(CQSID("third"), other.Get());
    // 1000000 is already taken by the section from the file, so the new object gets the next
    // number.
    EXPECT_EQ(pArmy->GetIntDefault(CQSID("third"), 0), 1000001);
    // This ini was loaded with auto-save off, so the new reference reaches the file only through
    // this call.
    static_cast<CQIni*>(ini.Get())->Save();
    CQVarObjectPtr again(CQIni::CreateFromFile("tmp/refs.ini", false));
    CQVarObject* pAgainArmy = Section(*again, "army");
    ASSERT_NE(pAgainArmy, nullptr);
    EXPECT_EQ(CQIniTestUnit::DynamicCast(pAgainArmy->GetObject(CQSID("leader")))->m_Health.m_Value.m_iValue, 77);
    EXPECT_EQ(CQIniTestUnit::DynamicCast(pAgainArmy->GetObject(CQSID("third")))->m_Health.m_Value.m_iValue, 5);
}

TEST(CQIni, ReferencesThatCannotBeRebuiltReadAsNull)
{
    // The counter is global, so it is cleared in case the test runs more than once in a process.
    g_nForeignMade = 0;
    // Each key fails for its own reason: a names a class that is no property object, b a variant
    // class, c a section without a class entry and d a section that does not exist.
    CQVarObjectPtr ini = IniFromText("a = int: 1000000\n"
                                     "b = int: 1000001\n"
                                     "c = int: 1000002\n"
                                     "d = int: 1000003\n"
                                     "[#1000000]\nclass = sid: CQIniTestForeign\n[/]\n"
                                     "[#1000001]\nclass = sid: int\n[/]\n"
                                     "[#1000002]\nhealth = int: 3\n[/]\n");
    for (const char* pszKey : {"a", "b", "c", "d", "absent"})
        EXPECT_EQ(ini->GetObject(CQSID(pszKey)), nullptr) << pszKey;
    // The class has to be refused before its factory runs; creating the object and then dropping
    // it would already raise the counter.
    EXPECT_EQ(g_nForeignMade, 0);
}

TEST(CQIni, MalformedTextsReadCleanly)
{
    // Headers alone would nest without bound.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "[s]";
    CQVarObjectPtr ini = IniFromText(deep.c_str());
    int iDepth = 0;
    // The walk starts at the ini itself, so the count is one more than the number of nested
    // sections. The wide range below leaves the exact nesting limit open.
    for (CQVarObject* p = ini.Get(); p; p = Section(*p, "s"))
        ++iDepth;
    EXPECT_GT(iDepth, 8);
    EXPECT_LT(iDepth, 1000);

    // No results are compared for these; they must parse and give an iterator chain without
    // crashing, hanging or reading past the text.
    const char* apTexts[] = {"[", "[/", "=", "a = \"", "a = '", "k = str: ", "[]\n=5\n", "a = #", "==\n;\n//", "\r\r\n\n"};
    for (const char* pszText : apTexts)
    {
        CQVarObjectPtr one = IniFromText(pszText);
        CQVarIterator* pChain = nullptr;
        one->CreateIterator(pChain);
        // The chain is not walked to its end here, so it has to be freed explicitly.
        CQVarIterator::FreeChain(pChain);
    }

    IniFiles files;
    const char acBinary[] = "a = 1\0b = 2";
    // The explicit length keeps the zero inside the text and drops only the final terminator.
    // Reading stops at that zero, so "b" is not found.
    files.Write("bin.ini", std::string(acBinary, sizeof(acBinary) - 1));
    CQVarObjectPtr bin(CQIni::CreateFromFile("tmp/bin.ini", false));
    EXPECT_EQ(bin->GetIntDefault(CQSID("a"), 0), 1);
    EXPECT_FALSE(bin->HasVar(CQSID("b")));

    // A file that cannot be opened still gives a usable, empty ini and not null. Saving it must
    // report failure.
    CQVarObjectPtr missing(CQIni::CreateFromFile("tmp/none/missing.ini", false));
    EXPECT_EQ(static_cast<CQIni*>(missing.Get())->GetRoot()->GetEntries().size(), 0u);
    EXPECT_FALSE(static_cast<CQIni*>(missing.Get())->Save());
}

TEST(CQIni, SaveOntoFailingWritesReportsFailure)
{
    TestFilesScope scope;
    scope.m_Files.AddContainer(new FullContainer());
    CQVarObjectPtr ini(CQIni::Create("FULL/settings.ini"));
    CQIni* pIni = static_cast<CQIni*>(ini.Get());
    pIni->SetAutoSave(false);
    pIni->SetVar(CQSID("volume", true), int_(7));
    // The file opens normally, so Save can learn of the failure only from the writes and must pass
    // it on.
    EXPECT_FALSE(pIni->Save());
}

// Registration lets the reader find a class by the name in a section's "class" entry. The second
// factory counts its calls, which is how the test of unusable references can tell that it did not
// run.
QCLASS_REGISTER(CQIniTestUnit, CQVarObject)
QCLASS_REGISTER_EX(CQIniTestForeign, CQRefObject, "CQIniTestForeign",
                   []() -> CQObject* { ++g_nForeignMade; return new CQIniTestForeign; })
