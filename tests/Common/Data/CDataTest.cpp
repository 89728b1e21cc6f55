// The game database: the load sequence, the sort and checksum, definitions
// and their cells, the loaders, the lookups and the utilities.
#include "Src/Common/Data/CData.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Src/Common/Data/CFloraSet.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Data/DefinitionCells.h"
#include "Src/Common/Data/WidgetTemplateHook.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiStringExtraData.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSDebug.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestPython.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Writes small databases into a temporary folder, runs them through the real CData load and checks
// the entries, definitions, checksums, messages and cache file that come out. SetUp puts the
// test's own file table and a message box hook in place of the global ones, so boxes land as
// "caption|text" in one shared list that starts empty. The usual order is Write, then Load, then
// queries on the returned CData. Entry and Value read m_pData and so work only after Load. Tests
// of free functions use plain TEST and do without this set-up.
std::vector<std::string> g_DataBoxes;

int RecordDataBox(const char* pszText, const char* pszCaption, uint32_t)
{
    // A null caption or text becomes an empty string, since building a std::string from null is
    // undefined.
    g_DataBoxes.push_back(std::string(pszCaption ? pszCaption : "") + "|" + (pszText ? pszText : ""));
    // Answers at once, so a load that raises a box goes on without waiting for anyone.
    return 1;
}

// Returns what the command prints to standard output. The text is empty both when the command
// cannot be started and when it prints nothing, and the exit status is dropped, so the caller has
// to check the text itself.
std::string RunModel(const std::string& strCommand)
{
    std::string strOut;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return strOut;
    char acBuffer[256];
    size_t uRead;
    // The count from fread is passed on because the buffer has no terminator and the last block is
    // usually shorter than 256 bytes.
    while ((uRead = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0)
        strOut.append(acBuffer, uRead);
    pclose(pPipe);
    return strOut;
}

std::string ValueText(const CQVariant* pValue)
{
    // The marker keeps a missing variable apart from one whose text is empty.
    return pValue ? pValue->ToValueText().GetText() : "<none>";
}

// A database over a data folder of the test's own (or a given folder),
// with a local folder for the cache and every box recorded.
class CDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_DataBoxes.clear();
        // The hook and g_Files are process-wide, so the old values are kept here and TearDown puts
        // them back.
        m_pOldHook = OSSetMessageBoxHook(&RecordDataBox);
        m_pOldFiles = g_Files;
        g_Files = &m_Files;
        std::filesystem::create_directories(m_Dir.Path("data"));
        std::filesystem::create_directories(m_Dir.Path("local/cache"));
        // Just LOCAL/ is mounted here. DATA/ waits for Mount, because a test may load a folder
        // other than its own.
        m_Files.AddContainer(new CQWinContainer("LOCAL/", m_Dir.Folder("local").c_str()));
    }
    void TearDown() override
    {
        // The database goes first, while g_Files still points at the files it was loaded from. In
        // tests that never call the fixture's Load the pointer is null and the delete does
        // nothing.
        delete m_pData;
        // Point sets are kept outside the CData object, so deleting it does not remove them, and
        // the next test would count them as its own.
        ClearPointSets();
        g_Files = m_pOldFiles;
        OSSetMessageBoxHook(m_pOldHook);
    }
    void Mount(const std::string& strFolder)
    {
        m_Files.AddContainer(new CQWinContainer("DATA/", strFolder.c_str()));
    }
    // Meant to be called once in a test, as it mounts a folder and makes a new CData. A reload is
    // done with Load on the returned object.
    CData& Load(const std::string& strFolder = "")
    {
        Mount(strFolder.empty() ? m_Dir.Folder("data") : strFolder);
        m_pData = new CData;
        m_pData->Load();
        return *m_pData;
    }
    void Write(const std::string& rel, const std::string& content) { m_Dir.Write("data/" + rel, content); }
    // Gives null both for a name that is not there and for an entry without a subtree, such as a
    // plain value.
    CQVarTree* Entry(const char* pszName)
    {
        TVarTreeItem* pItem = m_pData->GetRoot()->FindChild(CQSID(pszName, true));
        return pItem ? pItem->m_pSubtree : nullptr;
    }
    std::string Value(const char* pszEntry, const char* pszName)
    {
        CQVarTree* pTree = Entry(pszEntry);
        return pTree ? ValueText(pTree->FindVar(CQSID(pszName, true))) : "<no entry>";
    }

    TestTempDir m_Dir{"cdata"};
    CQFiles m_Files;
    CData* m_pData = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    OSMessageBoxHook m_pOldHook = nullptr;
};

const std::string s_strTestData = QUANDOR_TEST_DATA;
}  // namespace

//---------------------------------------------------------------- the load

TEST_F(CDataTest, TopLevelEntriesSortByNameKeepingFileOrderAmongEqualNames)
{
    // The number n tells equal names apart: the a from 1.dt has to stay before the a from 2.dt. B
    // is written last and still comes out first.
    Write("db/units/1.dt", "CMapObject b { n = 1 }\nx a { n = 1 }\n");
    Write("db/units/2.dt", "x a { n = 2 }\nx B { n = 3 }\n");
    CData& data = Load();
    std::string order;
    for (int i = 0; i < data.GetRoot()->GetItemCount(); ++i)
    {
        TVarTreeItem* pItem = data.GetRoot()->GetItem(i);
        order += pItem->m_sidName.GetText().GetText();
        order += ValueText(pItem->m_pSubtree->FindVar(CQSID("n", true)));
        order += " ";
    }
    // Byte order: upper case before lower case.
    EXPECT_EQ(order, "B3 a1 a2 b1 ");
    // Two entries named a raise no duplicate message, because the type x makes no definition of
    // them.
    EXPECT_TRUE(g_DataBoxes.empty());
}

TEST_F(CDataTest, EveryLoadRunsTheRegisteredWidgetTemplateLoaderOnce)
{
    // Static, so that the lambda can count without a capture; with one it would not convert to the
    // plain function pointer the loader is set as.
    static int s_nLoads = 0;
    const TWidgetTemplateLoader pfnBefore = GetWidgetTemplateLoader();
    SetWidgetTemplateLoader([]() { return ++s_nLoads; });
    CData& data = Load();
    EXPECT_EQ(s_nLoads, 1);
    data.Load();
    EXPECT_EQ(s_nLoads, 2);
    SetWidgetTemplateLoader(pfnBefore);
}

TEST_F(CDataTest, MinimalDatabaseChecksumIsTheModelsAndRepeats)
{
    const std::string strFolder = s_strTestData + "/db-min";
    const std::string strModel = RunModel(
        TestPython() + " " + s_strTestData + "/../../tools/data_checksum_model.py " + strFolder);
    // The script's answer is expected as eight hex digits and a newline. Stopping on any other
    // length also keeps stoul from throwing on empty output.
    ASSERT_EQ(strModel.size(), 9u) << strModel;
    const uint32_t uModel = static_cast<uint32_t>(std::stoul(strModel, nullptr, 16));

    // The global sum runs on over all loads of the process, so only its growth from here can be
    // compared.
    const uint32_t uBefore = g_uDataChecksum;
    CData& data = Load(strFolder);
    EXPECT_EQ(data.GetLoadChecksum(), uModel);
    EXPECT_EQ(g_uDataChecksum, uBefore + uModel);
    // A second load adds the same sum again.
    data.Load();
    EXPECT_EQ(data.GetLoadChecksum(), uModel);
    // The arithmetic is unsigned and wraps, so the comparison holds even if the running sum
    // overflows.
    EXPECT_EQ(g_uDataChecksum, uBefore + 2 * uModel);
    EXPECT_TRUE(g_DataBoxes.empty());

    DeterminismRecord record;
    record.Add("db-min", data.GetLoadChecksum());
    WriteDeterminism(record);
}

TEST_F(CDataTest, ChecksumLeavesOutBuildAndDistroButNotOtherValues)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszVersion;
        bool m_bSame;
    };
    // Leaving build and distro out altogether gives the base sum too, so they are skipped along
    // with their names and not merely counted as zero.
    const TCase aCases[] = {
        {"build changed", "version { major = 0\n minor = 1\n build = 99\n distro = 3 }", true},
        {"distro changed", "version { major = 0\n minor = 1\n build = 7\n distro = 4 }", true},
        {"build and distro left out", "version { major = 0\n minor = 1 }", true},
        {"minor changed", "version { major = 0\n minor = 2\n build = 7\n distro = 3 }", false},
        {"another entry", "version { major = 0\n minor = 1\n build = 7\n distro = 3 }\nextra = 1", false},
    };
    const char* pszBase = "version { major = 0\n minor = 1\n build = 7\n distro = 3 }";
    // Overwrites one file and loads it into a fresh CData each time, so the text is the only thing
    // that differs. The fixture's Load would mount the folder again on each call.
    auto checksum = [&](const char* pszText) {
        Write("db/etc/version_out.dt", pszText);
        CData data;
        data.Load();
        return data.GetLoadChecksum();
    };
    Mount(m_Dir.Folder("data"));
    const uint32_t uBase = checksum(pszBase);
    for (const TCase& c : aCases)
        EXPECT_EQ(checksum(c.m_pszVersion) == uBase, c.m_bSame) << c.m_pszName;
}

TEST_F(CDataTest, DefinitionIndicesFollowCaseInsensitiveIdOrderAndContinueOnReload)
{
    Write("db/units/u.dt", "CMapObject zeta\nCMapObject Beta\nCMapObject alpha\nx not_a_definition\n");
    // The counter is global and other loads may have moved it, so the expected indices are counted
    // from its value at this point.
    const int iFirst = g_iNextDefIndex;
    CData& data = Load();
    auto index = [](const char* pszId) {
        int i = -1;
        // The index is kept in the properties of the id itself, not in the definition, so it can
        // be read without a lookup in the database. -1 would show that none was given.
        CQVarList* pProperties = CQSID(pszId, true).GetProperties(true);
        pProperties->GetInt(CQSID("%def_id%", true), i);
        return i;
    };
    // Written as zeta, Beta, alpha but numbered alpha, Beta, zeta. Plain byte order would have put
    // Beta first.
    EXPECT_EQ(index("alpha"), iFirst);
    EXPECT_EQ(index("Beta"), iFirst + 1);
    EXPECT_EQ(index("zeta"), iFirst + 2);
    EXPECT_EQ(data.GetObjectDef(CQSID("not_a_definition", true)), nullptr);
    data.Load();
    // The first load used three indices, up to iFirst + 2, so alpha gets iFirst + 3 now. The entry
    // of type x takes none.
    EXPECT_EQ(index("alpha"), iFirst + 3);
    EXPECT_EQ(index("zeta"), iFirst + 5);
    ASSERT_NE(data.GetObjectDef(CQSID("zeta", true)), nullptr);
    EXPECT_EQ(data.GetObjectDef(CQSID("zeta", true))->m_pClass, &CMapObject::s_ClassRecord);
}

TEST_F(CDataTest, DuplicatedIdFailsTheLoadWithOneBoxAndNoExit)
{
    Write("db/units/a.dt", "CMapObject marine { hp = 1 }\n");
    Write("db/units/b.dt", "CMapObject marine { hp = 2 }\n");
    CData& data = Load();
    // The load is marked as failed, yet the database stays usable for the lookups below.
    EXPECT_FALSE(data.IsLoadOk());
    ASSERT_EQ(g_DataBoxes.size(), 1u);
    EXPECT_EQ(g_DataBoxes[0], "ERROR|Duplicated object ID: marine");
    // The first file's definition stays.
    CObjectDef* pDef = data.GetObjectDef(CQSID("marine", true));
    ASSERT_NE(pDef, nullptr);
    EXPECT_EQ(ValueText(pDef->FindVar(CQSID("hp", true))), "1");
    EXPECT_EQ(std::string(pDef->GetSource().GetText()), "data/db/units/a.dt");
}

TEST_F(CDataTest, TextValuesTakeTheirLocalisedTextOrGoToTheCacheFile)
{
    // Nothing hands this object to the load, so its construction is what makes it the current text
    // table. It is filled before Load because the values are replaced during the load.
    CQTexts texts;
    texts.Add("a.b.c", CQStringW(u"Localised"));
    // A value's text key is its path joined with dots. a.b.c has a text and takes it, while a.b.d
    // has none, keeps its plain text and is listed in the cache file.
    Write("db/etc/globals.dt", "a { b { c = \"plain c\"\n d = \"plain d\" } }\n");
    Load();
    TVarTreeItem* pB = Entry("a")->FindChild(CQSID("b", true));
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(ValueText(pB->m_pSubtree->FindVar(CQSID("c", true))), "Localised");
    EXPECT_EQ(ValueText(pB->m_pSubtree->FindVar(CQSID("d", true))), "plain d");
    EXPECT_EQ(m_Dir.Read("local/cache/dt.tsv"), "sid\ttext\r\na.b.d\tplain d\r\n");
    // A leftover .tmp would mean that the cache file was not finished under its final name.
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path("local/cache/dt.tsv.tmp")));
}

TEST_F(CDataTest, DefaultDataLoadsWithoutABoxOrAProblem)
{
    CData& data = Load(s_strTestData + "/../../data");
    EXPECT_TRUE(g_DataBoxes.empty());
    EXPECT_TRUE(data.IsLoadOk());
    EXPECT_EQ(data.GetProblemCount(), 0);
    int iMinor = -1;
    EXPECT_TRUE(data.GetInt(CQSID("minor", true), CQSID("version", true), iMinor));
    EXPECT_EQ(iMinor, 1);
    // The blank terrain set, then the shipped sets of the game's data, each
    // with its cliff layer; the shipped flora sets with their four plants.
    ASSERT_EQ(data.GetTerrainSets().size(), 4u);
    EXPECT_EQ(data.GetTerrainSets()[0]->m_iKind, CTerrainSet::KIND_BLANK);
    // The name of the blank set is a single space, not an empty string.
    EXPECT_STREQ(data.GetTerrainSets()[0]->m_sName.GetText(), " ");
    for (const char* pszName : {"Desert", "Jungle", "Snow"})
    {
        CTerrainSet* pSet = data.FindTerrainSet(pszName, CTerrainSet::KIND_DATA);
        ASSERT_NE(pSet, nullptr) << pszName;
        EXPECT_EQ(pSet->m_iKind, CTerrainSet::KIND_DATA) << pszName;
        EXPECT_STREQ(pSet->m_sName.GetText(), pszName);
        EXPECT_NE(pSet->m_iCliffsLayer, 0) << pszName;
    }
    EXPECT_EQ(data.GetTerrainTextures().size(), 10u);
    ASSERT_EQ(data.GetFloraSets().size(), 2u);
    EXPECT_EQ(data.GetCurrentFloraSet(), data.GetFloraSets()[0]);
    const struct
    {
        const char* pszCategory;
        const char* pszFlora;
        const char* pszClass;
    } aFlora[] = {{"Trees", "Palm", "CTree"},
                  {"Bushes", "Shrub", "CBush"},
                  {"Grass", "Tuft", "CGrass"},
                  {"GroundFog", "Haze", "CGroundFog"}};
    for (const char* pszSet : {"Desert", "Jungle"})
    {
        CFloraSet* pSet = data.FindFloraSet(pszSet);
        ASSERT_NE(pSet, nullptr) << pszSet;
        EXPECT_EQ(pSet->m_lstCategories.size(), 4u) << pszSet;
        for (const auto& f : aFlora)
        {
            TFloraCategory* pCategory = pSet->FindCategory(f.pszCategory, false);
            ASSERT_NE(pCategory, nullptr) << pszSet << " " << f.pszCategory;
            EXPECT_NE(CFloraSet::FindFlora(*pCategory, f.pszFlora), nullptr) << pszSet << " " << f.pszFlora;
        }
    }
    // Each plant's definition, of its class, with its model.
    for (const auto& f : aFlora)
    {
        CData::ObjDefSet* pDefs = data.FindObjDefSet(CQSID(f.pszFlora, true));
        // Slot 0 holds the definition used without a faction; the numbered faction slots follow
        // it.
        CObjectDef* pDef = pDefs ? pDefs->m_apDefs[0] : nullptr;
        ASSERT_NE(pDef, nullptr) << f.pszFlora;
        ASSERT_NE(pDef->m_pClass, nullptr) << f.pszFlora;
        EXPECT_STREQ(pDef->m_pClass->m_pszName, f.pszClass) << f.pszFlora;
        CQString strModel;
        EXPECT_TRUE(pDef->m_spTree->GetStr(strModel, CQSID("model", true))) << f.pszFlora;
    }
}

TEST_F(CDataTest, VisitorsRunNewestFirstAndProblemsEndInOneMessageBox)
{
    // Reports every "bad" entry, and records the order the visitors saw it.
    class CProblemVisitor : public CQVarTreeVisitor
    {
    public:
        CProblemVisitor(std::string& rOrder, char cTag) : m_rOrder(rOrder), m_cTag(cTag) {}
        bool Visit(TVarTreeItem* pItem, void* pArgument) override
        {
            if (pItem->m_sidType != CQSID("bad", true))
                return true;
            m_rOrder += m_cTag;
            // Only the second visitor reports, so two bad entries make two problems even though
            // both visitors see them. The argument of the visit is the CData being loaded.
            if (m_cTag == 'b')
                static_cast<CData*>(pArgument)->ReportProblem("bad entry %s", pItem->m_sidName.GetText().GetText());
            return true;
        }

    private:
        std::string& m_rOrder;
        char m_cTag;
    };
    std::string order;
    CProblemVisitor first(order, 'a');
    CProblemVisitor second(order, 'b');
    RegisterDataVisitor(3, &first);
    RegisterDataVisitor(3, &second);
    Write("db/etc/globals.dt", "bad one\nbad two\ngood three\n");
    CData& data = Load();
    // The visitors are locals, so they must be unregistered before the test ends. It is done ahead
    // of the ASSERT below, which could leave the function early.
    EXPECT_TRUE(UnregisterDataVisitor(3, &first));
    EXPECT_TRUE(UnregisterDataVisitor(3, &second));
    // For each bad entry the visitor registered last runs first, and both finish before the next
    // entry: b and a for one, then b and a for two.
    EXPECT_EQ(order, "baba");
    EXPECT_EQ(data.GetProblemCount(), 2);
    ASSERT_EQ(g_DataBoxes.size(), 1u);
    // The box gives the number of problems but only the text of the first. Problems alone do not
    // make the load fail, as the last check shows.
    EXPECT_EQ(g_DataBoxes[0], "MESSAGE|2 data problems (see the log); the first:\n\nbad entry one");
    EXPECT_TRUE(data.IsLoadOk());
}

//---------------------------------------------------------------- definitions

TEST_F(CDataTest, TableRowsBecomeDefinitionsWithTheirModelCells)
{
    struct TCase
    {
        const char* m_pszId;
        const char* m_pszModel;
        const char* m_pszExpected;
    };
    // A relative model path gets the test objects' folder in front, and one that already starts
    // with Data/ does not. A leading = keeps the name free of any folder, and the path ends at ^.
    // The results are in lower case.
    const TCase aCases[] = {
        {"in_folder", "units/x.nif", "data/models/testobjects/units/x.nif"},
        {"under_data", "Data/Units/X.nif", "data/units/x.nif"},
        {"equals", "=Other", "=other"},
        {"with_bone", "units/a.nif^<Bip01>{scale = 2}", "data/models/testobjects/units/a.nif"},
    };
    std::string table = "id\tclass\tmodel\thp\n";
    for (const TCase& c : aCases)
        table += std::string(c.m_pszId) + "\tCMapObject\t" + c.m_pszModel + "\t7\n";
    Write("db/etc/test_objects.tsv", table);
    CData& data = Load();
    for (const TCase& c : aCases)
    {
        CObjectDef* pDef = data.GetObjectDef(CQSID(c.m_pszId, true));
        ASSERT_NE(pDef, nullptr) << c.m_pszId;
        EXPECT_EQ(std::string(pDef->m_sModel.GetText()), c.m_pszExpected) << c.m_pszId;
        EXPECT_EQ(ValueText(pDef->FindVar(CQSID("hp", true))), "7") << c.m_pszId;
        EXPECT_EQ(std::string(pDef->GetSource().GetText()), "data/db/etc/test_objects.tsv");
    }
    // What follows the ^ becomes a subtree of the model entry: <Bip01> names the child and {scale
    // = 2} sets a variable in it.
    CQVarTree* pTree = Entry("with_bone");
    CQVarObjectPtr spModel = pTree->GetChild(CQSID("model", true), false);
    ASSERT_TRUE(spModel);
    CQVarObjectPtr spBone = spModel->GetChild(CQSID("Bip01", true), false);
    ASSERT_TRUE(spBone);
    EXPECT_EQ(ValueText(spBone->FindVar(CQSID("scale", true))), "2");
    // The folder is the test objects' only while their table loads.
    EXPECT_TRUE(data.m_sModelFolder.IsEmpty());
}

TEST_F(CDataTest, IniSectionsAndDataTreeFilesOfAFolderBecomeDefinitions)
{
    // The class key is what turns a section into a definition. The word before each colon gives
    // the type of the value, and [/] closes the section.
    Write("db/units/squad.ini",
          "[grunt]\n  class = str: CMapObject\n  hp = int: 30\n  actions = str: move, stop\n[/]\n"
          "[scenery]\n  hp = int: 1\n[/]\n");
    Write("db/units/more.dt", "CMapObject tank { hp = 300 }\n");
    CData& data = Load();
    CObjectDef* pGrunt = data.GetObjectDef(CQSID("grunt", true));
    ASSERT_NE(pGrunt, nullptr);
    EXPECT_EQ(ValueText(pGrunt->FindVar(CQSID("hp", true))), "30");
    EXPECT_EQ(std::string(pGrunt->GetSource().GetText()), "data/db/units/squad.ini");
    TVarTreeItem* pActions = pGrunt->m_spTree->FindChild(CQSID("actions", true));
    ASSERT_TRUE(pActions && pActions->m_pSubtree);
    // The comma-separated text has become a subtree with one child for each action, move and stop.
    EXPECT_EQ(pActions->m_pSubtree->GetItemCount(), 2);
    // A section without a class is an entry, not a definition.
    EXPECT_NE(Entry("scenery"), nullptr);
    EXPECT_EQ(data.GetObjectDef(CQSID("scenery", true)), nullptr);
    ASSERT_NE(data.GetObjectDef(CQSID("tank", true)), nullptr);
}

TEST(DefinitionCells, ActionsAndVarsCells)
{
    TVarTreeItem entry(CQSID("unit", true));
    // Both parsers get the entry and add to its subtree, so one is made before they are called.
    entry.SetSubtree(new CQVarTree);
    // The name before = becomes the type of the action after it. Spaces are trimmed, stop has no
    // type, and the trailing comma adds no third action.
    ParseActionsText(" CActionAttack = attack ,stop,", entry);
    // Groups before the first <name> go to the entry itself, and loose text between groups is
    // ignored. <ctl> opens a child that takes the groups after it, until <bad> opens the next.
    ParseVarsText("{speed = 3} junk {armor=2}<ctl>{type = CWorldObject::CController}{range=5}<bad>{type=CMapObject}{x=1}",
                  entry);
    CQVarTree& tree = *entry.m_pSubtree;
    TVarTreeItem* pActions = tree.FindChild(CQSID("actions", true));
    ASSERT_TRUE(pActions && pActions->m_pSubtree);
    ASSERT_EQ(pActions->m_pSubtree->GetItemCount(), 2);
    EXPECT_EQ(pActions->m_pSubtree->GetItem(0)->m_sidName, CQSID("attack", true));
    EXPECT_EQ(pActions->m_pSubtree->GetItem(0)->m_sidType, CQSID("CActionAttack", true));
    EXPECT_EQ(pActions->m_pSubtree->GetItem(1)->m_sidName, CQSID("stop", true));
    EXPECT_TRUE(pActions->m_pSubtree->GetItem(1)->m_sidType.IsNull());
    EXPECT_EQ(ValueText(tree.FindVar(CQSID("speed", true))), "3");
    EXPECT_EQ(ValueText(tree.FindVar(CQSID("armor", true))), "2");
    TVarTreeItem* pController = tree.FindChild(CQSID("ctl", true));
    ASSERT_TRUE(pController && pController->m_pSubtree);
    EXPECT_EQ(pController->m_sidType, CQSID("CWorldObject::CController", true));
    EXPECT_EQ(ValueText(pController->m_pSubtree->FindVar(CQSID("range", true))), "5");
    // The type group is used up in setting the child's type and is not stored as a variable as
    // well.
    EXPECT_EQ(pController->m_pSubtree->FindChild(CQSID("type", true)), nullptr);
    // A section whose type is no controller class is dropped.
    EXPECT_EQ(tree.FindChild(CQSID("bad", true)), nullptr);
}

TEST_F(CDataTest, StatsTakeTheirBaseFromThemselvesTheDefinitionOrAPath)
{
    Write("db/units/u.dt",
          "CMapObject soldier {\n hp = 40\n armor { front = 3 }\n name = word\n"
          " stats {\n  hp\n  speed = 2.5\n  front = armor.front\n  name\n  missing\n }\n cost = 150r20t\n}\n");
    CData& data = Load();
    CObjectDef* pDef = data.GetObjectDef(CQSID("soldier", true));
    ASSERT_NE(pDef, nullptr);
    struct TCase
    {
        const char* m_pszStat;
        double m_dValue;   // < 0: no record
    };
    // hp takes the definition's own 40, speed brings its own 2.5 and front follows the path
    // armor.front to 3. name leads to a word and missing to nothing, so neither gets a record.
    const TCase aCases[] = {{"hp", 40.0}, {"speed", 2.5}, {"front", 3.0}, {"name", -1}, {"missing", -1}};
    for (const TCase& c : aCases)
    {
        TStatRecord* pStat = pDef->FindStat(CQSID(c.m_pszStat, true));
        if (c.m_dValue < 0)
        {
            EXPECT_EQ(pStat, nullptr) << c.m_pszStat;
            continue;
        }
        ASSERT_NE(pStat, nullptr) << c.m_pszStat;
        double dValue = 0;
        ASSERT_TRUE(pStat->m_kValue.GetDouble(&dValue));
        EXPECT_EQ(dValue, c.m_dValue) << c.m_pszStat;
    }
    // The definition's own value became a fixp.
    EXPECT_NE(fixp::DynamicCast(pDef->FindVar(CQSID("hp", true))), nullptr);
    // 150r20t splits at its letters into 150 for m_iRes and 20 for m_iTime.
    EXPECT_EQ(pDef->m_kCost.m_iRes, 150);
    EXPECT_EQ(pDef->m_kCost.m_iTime, 20);

    TStatRecord record;
    record.m_fFlat = 10.0f;
    record.m_fPercent = 50.0f;
    // The flat part is added before the percentage: (30 + 10) * 1.5 = 60. The other way round it
    // would be 30 * 1.5 + 10 = 55.
    EXPECT_EQ(ComputeStatValue(record, 30.0f), 60.0f);
}

TEST_F(CDataTest, FactionSlotsTemplatesAndLookups)
{
    Write("db/units/u.dt", "CMapObject shared { faction_specific = 1 }\nCMapObject plain { hp = 5 }\n");
    CData& data = Load();
    const CQSID sidShared("shared", true);
    const CQSID sidPlain("plain", true);
    CObjectDef* pPlain = data.GetObjectDef(sidPlain, 0);
    ASSERT_NE(pPlain, nullptr);
    // Slot 5 is empty, so the lookup falls back to the definition in slot 0. An unknown id has
    // nothing to fall back to and gives null.
    EXPECT_EQ(data.GetObjectDef(sidPlain, 5), pPlain);
    EXPECT_EQ(data.GetObjectDef(CQSID("nobody", true), 5), nullptr);
    // Slot 0 has no template. For slot 3 the first call makes one and later calls return the same,
    // so changes to it are kept.
    EXPECT_EQ(data.GetDefTemplate(sidPlain, 0), nullptr);
    TVarTreeItem* pTemplate = data.GetDefTemplate(sidPlain, 3);
    ASSERT_NE(pTemplate, nullptr);
    EXPECT_EQ(data.GetDefTemplate(sidPlain, 3), pTemplate);
    // The template has to be changed before BuildFactionDefs, which makes the faction's definition
    // from it.
    pTemplate->m_pSubtree->SetVar(CQSID("hp", true), int_(9));

    data.BuildFactionDefs();
    CData::ObjDefSet* pShared = data.FindObjDefSet(sidShared);
    ASSERT_NE(pShared, nullptr);
    // faction_specific = 1 gives shared a definition in each of the slots 1 to 12 without any
    // template having been asked for.
    for (int i = 1; i <= 12; ++i)
    {
        ASSERT_NE(pShared->m_apDefs[i], nullptr) << i;
        EXPECT_EQ(pShared->m_apDefs[i]->m_ucFactionSlot, i);
    }
    CData::ObjDefSet* pPlainSet = data.FindObjDefSet(sidPlain);
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(pPlainSet->m_apDefs[i] != nullptr, i == 3) << i;
    // Faction 3 reads the 9 from its template. Faction 4 has no definition of its own and reads
    // the 5 from slot 0.
    EXPECT_EQ(ValueText(data.GetObjectDef(sidPlain, 3)->FindVar(CQSID("hp", true))), "9");
    EXPECT_EQ(ValueText(data.GetObjectDef(sidPlain, 4)->FindVar(CQSID("hp", true))), "5");

    data.ReleaseFactionDefs();
    EXPECT_EQ(pShared->m_apDefs[7], nullptr);
    EXPECT_EQ(pPlainSet->m_apSlotEntries[3], nullptr);
    // With the faction definitions and templates released, faction 3 is back at the definition in
    // slot 0.
    EXPECT_EQ(data.GetObjectDef(sidPlain, 3), pPlain);
}

//---------------------------------------------------------------- loaders

TEST_F(CDataTest, GroupedTablesSetTheirFolderGroupAndSubgroup)
{
    Write("db/terrain/flora/Trees/Pines.tsv", "id\tmodel\npine1\tPine A.nif\n");
    // The upper case extension checks that it is matched without regard to case. This entry gets
    // no group, unlike the rows of the tables beside it.
    Write("db/terrain/embelishments/Rocks.DT", "embelishment_set rocks { n = 1 }\n");
    Write("db/terrain/embelishments/stones.tsv", "id\tmodel\nstone1\ts.nif\n");
    Write("db/terrain/ruins/old.tsv", "id\tmodel\nruin1\tr.nif\n");
    Load();
    struct TCase
    {
        const char* m_pszId;
        const char* m_pszModel;
        const char* m_pszGroup;
        const char* m_pszSubgroup;
    };
    // The file name without its extension becomes both the subgroup and the last folder of the
    // model path. For flora the group is the folder name Trees in its own case, while the path is
    // in lower case.
    const TCase aCases[] = {
        {"pine1", "data/terrain/flora/trees/pines/pine a.nif", "Trees", "pines"},
        {"stone1", "data/terrain/embelishments/stones/s.nif", "Embelishments", "stones"},
        {"ruin1", "data/terrain/ruins/old/r.nif", "Ruins", "old"},
    };
    for (const TCase& c : aCases)
    {
        EXPECT_EQ(Value(c.m_pszId, "model"), c.m_pszModel);
        EXPECT_EQ(Value(c.m_pszId, "group"), c.m_pszGroup);
        EXPECT_EQ(Value(c.m_pszId, "subgroup"), c.m_pszSubgroup);
    }
    EXPECT_EQ(Value("rocks", "n"), "1");
    EXPECT_EQ(Value("rocks", "group"), "<none>");
}

TEST_F(CDataTest, DecalsAndTheirVarsCell)
{
    Write("db/terrain/decals.tsv",
          "id\tfile\tsize\tvars\nblood-1\tBlood1.dds\t64\t{layer = 2} between {mirror = 1}\n"
          "blood-2\tblood2.dds\t32\t\nnofile\t\t8\t\n");
    CData& data = Load();
    // The row nofile has an empty file cell and is left out, so two of the three rows remain.
    ASSERT_EQ(data.GetDecalCount(), 2);
    TDecalDef* pFirst = data.GetDecal(0);
    EXPECT_EQ(std::string(pFirst->m_sFile.GetText()), "data/terrain/decals/blood1.dds");
    EXPECT_EQ(pFirst->m_iSize, 64);
    // The layer comes from the first group of the vars cell and the mirror flag from the second;
    // the word between them is ignored.
    EXPECT_EQ(pFirst->m_iLayer, 2);
    EXPECT_TRUE(pFirst->m_bMirror);
    EXPECT_TRUE(pFirst->m_bSaveable);
    EXPECT_FALSE(data.GetDecal(1)->m_bMirror);
    const CQSID sidBlood("blood", true);
    // The exact lookup needs the whole id, so blood finds nothing. PickDecalDef takes blood as the
    // common part of blood-1 and blood-2, and the number picks one of them, counted from 0.
    EXPECT_EQ(data.FindDecalDef(sidBlood), nullptr);
    EXPECT_EQ(data.FindDecalDef(CQSID("blood-2", true)), data.GetDecal(1));
    EXPECT_EQ(data.PickDecalDef(sidBlood, 0), data.GetDecal(0));
    EXPECT_EQ(data.PickDecalDef(sidBlood, 1), data.GetDecal(1));
    EXPECT_EQ(data.PickDecalDef(CQSID("nofile", true), 0), nullptr);
}

TEST_F(CDataTest, VoiceSaysPointSetsAndTips)
{
    Write("db/etc/globals.dt",
          "voicesays {\n 1 { key = yes\n alias = Yes, ok }\n 2 { global = 1\n alias = a,,b }\n}\n");
    Write("db/etc/point sets.dt", "point_sets { lamps { lamp_ = 1 } }\n");
    CQTexts texts;
    texts.Add("tip0", CQStringW(u"zero"));
    texts.Add("tip1", CQStringW(u"one"));
    texts.Add("tip3", CQStringW(u"three"));
    CData& data = Load();
    struct TCase
    {
        const char* m_pszText;
        int m_iNumber;
    };
    // 0 means no match. Aliases match without regard to case, and leading digits count as the
    // number itself, so 12abc gives 12 although no such entry exists. 33 is out of range. The
    // empty text finds 2, because the gap in a,,b leaves an empty alias.
    const TCase aCases[] = {{"OK", 1}, {"yes", 1}, {"b", 2}, {"12abc", 12}, {"33", 0}, {"0", 0}, {"", 2}, {"no", 0}};
    for (const TCase& c : aCases)
        EXPECT_EQ(data.FindVoiceSay(c.m_pszText), c.m_iNumber) << '"' << c.m_pszText << '"';
    EXPECT_EQ(std::string(data.GetVoiceSay(1)->m_sAliases.GetText()), "|Yes|ok|");
    EXPECT_TRUE(data.GetVoiceSay(2)->m_bGlobal);
    EXPECT_EQ(data.GetVoiceSay(33), nullptr);

    ASSERT_EQ(GetPointSetCount(), 1);
    CQVarObjectPtr spSet = FindPointSet(CQSID("lamps", true));
    ASSERT_TRUE(spSet);
    TPointSetMatches matches;
    // The names are cast to node pointers just to have three different addresses. This works only
    // as long as PointSetMatchNode stores the node without looking into it.
    for (const char* pszName : {"LAMP_01", "lamp_post", "flamp"})
        PointSetMatchNode(reinterpret_cast<NiAVObject*>(const_cast<char*>(pszName)), pszName, *spSet, matches);
    // LAMP_01 and lamp_post start with the prefix in either case; flamp only contains a part of
    // it.
    ASSERT_EQ(matches.size(), 2u);
    // Tips are counted from tip0 up to the first gap, so tip3 is not counted while tip2 is
    // missing.
    EXPECT_EQ(data.GetTipCount(), 2);
    EXPECT_EQ(std::string(data.FindMaterialSubstitute("_BSkin_Mutant_Test")), "_BSkin_Human_Test");
}

//---------------------------------------------------------------- lookups

TEST_F(CDataTest, TypedGettersLeaveTheOutputOnAMiss)
{
    Write("db/etc/globals.dt", "gravity = 9.5\nlimits { count = 4\n label = top }\ntags rule = armored | air\n");
    CData& data = Load();
    // `tags`-typed values are compiled once the load has read them all.
    TVarTreeItem* pRule = data.GetRoot()->FindChild(CQSID("rule", true));
    ASSERT_TRUE(pRule && pRule->m_pValue);
    EXPECT_NE(tags::DynamicCast(pRule->m_pValue), nullptr);
    const CQSID sidLimits("limits", true);
    // A value that no key holds, so that a getter which writes on a miss is noticed. The three
    // misses are an unknown key at the top, an unknown section and an unknown key in a known
    // section.
    int iValue = -7;
    EXPECT_FALSE(data.GetInt(CQSID("never_defined_key", true), CQSID(), iValue));
    EXPECT_FALSE(data.GetInt(CQSID("count", true), CQSID("no_section", true), iValue));
    EXPECT_FALSE(data.GetInt(CQSID("nothing", true), sidLimits, iValue));
    EXPECT_EQ(iValue, -7);
    EXPECT_TRUE(data.GetInt(CQSID("count", true), sidLimits, iValue));
    EXPECT_EQ(iValue, 4);
    float fValue = 0;
    // A null section id makes the getter look at the top level of the database.
    EXPECT_TRUE(data.GetFloat(CQSID("gravity", true), CQSID(), fValue));
    EXPECT_EQ(fValue, 9.5f);
    CQString label;
    EXPECT_TRUE(data.GetString(CQSID("label", true), sidLimits, label));
    EXPECT_EQ(std::string(label.GetText()), "top");
    EXPECT_FALSE(data.GetSection(CQSID("no_section", true)));
}

TEST(DataLookups, RaceNames)
{
    struct TCase
    {
        int m_iRace;
        const char* m_pszName;
        int m_iBack;
    };
    // Numbers outside the known races map to common, which maps back to 0, so the two functions
    // are inverse only for 0 to 3.
    const TCase aCases[] = {{0, "invalid", 0}, {1, "humans", 1}, {2, "mutants", 2}, {3, "aliens", 3},
                            {7, "common", 0},  {-1, "common", 0}};
    for (const TCase& c : aCases)
    {
        EXPECT_EQ(RaceToSID(c.m_iRace), CQSID(c.m_pszName, true)) << c.m_iRace;
        EXPECT_EQ(RaceFromSID(CQSID(c.m_pszName, true)), c.m_iBack) << c.m_pszName;
    }
}

TEST(DataLookups, PlayerColorsComeFromTheScriptTable)
{
    lua_State* pState = luaL_newstate();
    ASSERT_EQ(luaL_dostring(pState, "ui = { PlayerColors = { [5] = { 255, 0, 51 } } }"), 0);
    const int iTop = lua_gettop(pState);
    color out(0.5f, 0.5f, 0.5f);
    GetPlayerColor(5, out, pState);
    // Channels are divided by 255, so 255 gives 1 and 51 gives 0.2.
    EXPECT_EQ(out.m_afValues[0], 1.0f);
    EXPECT_EQ(out.m_afValues[1], 0.0f);
    EXPECT_EQ(out.m_afValues[2], 0.2f);
    // Entry 6 is not in the table, so the colour passed in has to stay as it was.
    color missing(0.5f, 0.25f, 0.125f);
    GetPlayerColor(6, missing, pState);
    EXPECT_EQ(missing.m_afValues[1], 0.25f);
    // The function has to pop whatever it pushed, on the miss as well, or the caller's Lua stack
    // would grow with each call.
    EXPECT_EQ(lua_gettop(pState), iTop);
    lua_close(pState);
}

//---------------------------------------------------------------- utilities

TEST(DataUtilities, TagsAndPropertyGroups)
{
    CObjectDefTags tags(nullptr);
    // Pieces are trimmed, empty ones are dropped and the second infantry is not added again, which
    // leaves three tags in the order they first appear.
    AddTagsFromText(" infantry , bio,infantry,, heavy ", tags);
    ASSERT_EQ(tags.m_Tags.size(), 3u);
    EXPECT_EQ(tags.m_Tags[0], CQSID("infantry", true));
    EXPECT_EQ(tags.m_Tags[1], CQSID("bio", true));
    EXPECT_EQ(tags.m_Tags[2], CQSID("heavy", true));

    EXPECT_EQ(ParsePropertyGroups("no groups = here"), nullptr);
    // A group without a name or without a value is dropped, and when no group is left the result
    // is null and not an empty list.
    EXPECT_EQ(ParsePropertyGroups("{= 1}{name=}"), nullptr);
    // Text between groups is skipped, #12 becomes the numeric id 12, and the last group counts
    // although its brace is not closed.
    CQVarObjectPtr spList(ParsePropertyGroups("{a = 1} text {#12 = 2.5}{b=x"));
    ASSERT_TRUE(spList);
    EXPECT_EQ(ValueText(spList->FindVar(CQSID("a", true))), "1");
    EXPECT_EQ(ValueText(spList->FindVar(CQSID::FromNumber(12))), "2.5");
    EXPECT_EQ(ValueText(spList->FindVar(CQSID("b", true))), "x");

    EXPECT_TRUE(StringStartsWithNoCase(CQString("LAMP_post"), "lamp_"));
    EXPECT_FALSE(StringStartsWithNoCase(CQString("flamp"), "lamp"));
    EXPECT_FALSE(StringStartsWithNoCase(CQString(), "x"));
    // A null prefix counts as empty and matches even an empty string.
    EXPECT_TRUE(StringStartsWithNoCase(CQString(), nullptr));

    CMapObject object;
    EXPECT_EQ(AsWorldObject(&object), &object);
    CQVarList list;
    EXPECT_EQ(AsWorldObject(&list), nullptr);
}

TEST(DataUtilities, ExtraDataAndPropertiesOnlyOfTheirClass)
{
    RefPtr<NiNode> spNode = new NiNode;
    const CQSID sidFlag("flag", true);
    const CQSID sidLabel("label", true);
    spNode->AddExtraDataNamed(sidFlag, new NiBooleanExtraData(true));
    spNode->AddExtraDataNamed(sidLabel, new NiStringExtraData("text"));
    NiBooleanExtraData* pFlag = GetBooleanExtraData(spNode, sidFlag);
    ASSERT_NE(pFlag, nullptr);
    EXPECT_TRUE(pFlag->GetValue());
    // The name exists but belongs to the other class, so the typed getter gives null instead of a
    // pointer of the wrong type.
    EXPECT_EQ(GetStringExtraData(spNode, sidFlag), nullptr);
    EXPECT_NE(GetStringExtraData(spNode, sidLabel), nullptr);
    EXPECT_EQ(GetBooleanExtraData(spNode, sidLabel), nullptr);
    EXPECT_EQ(GetBooleanExtraData(spNode, CQSID("absent", true)), nullptr);
    // Without a property of that class on the node the result is null, so callers have to check it
    // before use.
    EXPECT_EQ(GetMaterialProperty(spNode), nullptr);
    RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
    spNode->AttachProperty(spMaterial);
    EXPECT_EQ(GetMaterialProperty(spNode), spMaterial);
}
