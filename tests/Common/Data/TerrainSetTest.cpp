// Terrain textures and terrain sets of the database:
// the texture table and its folders, the set folders, the lookups, making a
// set current, the set file sections and their round trip.
#include "Src/Common/Data/CTerrainSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/animation/NiUVController.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/SceneArray.h"
#include "platform/os/OSDebug.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Runs a whole database over temporary folders and checks what its terrain lists hold. A test
// first writes its table, texture and set files, then calls Load, and then looks sets up, applies
// them or loads single textures. Problems that the database would show in a message box go through
// a hook into this list, so a test can check both the text and the number of boxes. SetUp
// redirects the global file system and the hook, and TearDown puts them back.
std::vector<std::string> g_TerrainBoxes;

// Stores a box as "caption|text", with an empty part for a null pointer. It returns 1 as the box's
// answer, so the code that asked carries on without a user.
int RecordTerrainBox(const char* pszText, const char* pszCaption, uint32_t)
{
    g_TerrainBoxes.push_back(std::string(pszCaption ? pszCaption : "") + "|" + (pszText ? pszText : ""));
    return 1;
}

// A database over a data folder and a local folder of the test's own.
class TerrainSetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Asked before the start-up call, which would change the answer. TearDown shuts the engine
        // down only if this test started it.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        g_TerrainBoxes.clear();
        m_pOldHook = OSSetMessageBoxHook(&RecordTerrainBox);
        m_pOldFiles = g_Files;
        g_Files = &m_Files;
        // The folders must exist before the containers below are opened over them.
        std::filesystem::create_directories(m_Dir.Path("data"));
        std::filesystem::create_directories(m_Dir.Path("local/cache"));
        m_Files.AddContainer(new CQWinContainer("LOCAL/", m_Dir.Folder("local").c_str()));
        m_Files.AddContainer(new CQWinContainer("DATA/", m_Dir.Folder("data").c_str()));
    }
    void TearDown() override
    {
        // Goes first, while the file system and the hook are still the test's own. A test that did
        // not call Load leaves a null pointer here, which delete accepts.
        delete m_pData;
        g_Files = m_pOldFiles;
        OSSetMessageBoxHook(m_pOldHook);
        // A test's recording host is a local of its body, so the current pointer must not carry it
        // into the next test.
        ITerrainModelHost::SetCurrent(nullptr);
        if (m_bStartedHere)
            NiMainShutdown();
    }
    // Call it once per test, after the files are written: the lists are read here, and TearDown
    // deletes the one database the pointer holds.
    CData& Load()
    {
        m_pData = new CData;
        m_pData->Load();
        return *m_pData;
    }
    void Write(const std::string& rel, const std::string& content) { m_Dir.Write(rel, content); }
    // A texture table of n rows "tN.dds" in the folder "base".
    void WriteTextures(int n)
    {
        std::string table = "file\tsize\ttype\tdetail\n";
        for (int i = 1; i <= n; ++i)
        {
            // Sizes are 100 times the row number, so a size tells which texture it came from:
            // t2.dds has 200.
            table += "t" + std::to_string(i) + ".dds\t" + std::to_string(100 * i) + "\tground\tdet\n";
            // One byte is enough: the tests look at the file's name and place, not at its pixels.
            Write("data/terrain/textures/base/t" + std::to_string(i) + ".dds", "x");
        }
        Write("data/db/terrain/textures.tsv", table);
    }
    // A cache entry for a ".nif" file: a node over a triangle with a
    // texturing property (an RGBA 4 x 2 image and a controller) and,
    // when named, a shader.
    TModelData* InjectModel(const char* pszFile, const char* pszShader)
    {
        // Both arrays are handed to the shape and not freed here. The shape gets no colours, so
        // colours found later were added by the terrain loading.
        Point3* pkVertex = NewSceneArray<Point3>(3);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (int i = 0; i < 3; ++i)
        {
            pkVertex[i] = Point3(float(i), 0.0f, 0.0f);
            pusList[i] = uint16_t(i);
        }
        NiTriShape* pkShape = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
        NiTexturingProperty* pkTexturing = new NiTexturingProperty;
        // 4 x 2 pixels of 4 bytes make 32 bytes, the figure that the memory count is compared
        // with.
        pkTexturing->SetBaseTexture(NiSourceTexture::Create(TexturePrefs(), new NiPixelData(4, 2, NiPixelLayout::RGBA32)));
        NiUVController* pkController = new NiUVController;
        // Sets all eight low bits, so the ones that loading clears can be seen.
        pkController->SetFlags(0xFF);
        pkTexturing->AddController(pkController);
        pkShape->AttachProperty(pkTexturing);
        if (pszShader)
        {
            NiShader* pkShader = new NiShader;
            pkShader->SetName(pszShader);
            pkShape->SetShader(pkShader);
        }
        NiNode* pkRoot = new NiNode;
        pkRoot->AttachChild(pkShape);
        TModelData* pEntry = new TModelData;
        pEntry->m_strFileName = pszFile;
        pEntry->SetRoot(pkRoot);
        // Flag, pool and map entry are set by hand because this entry does not come through
        // GetModel. The key has to be the lower-case path under which the texture asks for its
        // model.
        pEntry->m_uFlags |= TModelData::FLAG_CACHED;
        pEntry->m_pPool = new TModelData::TPool;
        m_pData->GetModelCache()[pszFile] = pEntry;
        return pEntry;
    }
    // Returns null when there is no model, no root, or a first child that is not a geometry, so
    // callers can test one pointer.
    static NiGeometry* FirstGeometry(TTerrainTexture& texture)
    {
        NiNode* pkRoot = texture.m_pModel ? texture.m_pModel->GetRoot() : nullptr;
        return pkRoot ? DynamicCast<NiGeometry>(pkRoot->GetAt(0)) : nullptr;
    }
    // Gives a null texture a printable text, so a failed comparison shows it instead of crashing.
    static std::string File(const TTerrainTexture* pTexture) { return pTexture ? pTexture->m_sFile.GetText() : "<none>"; }

    TestTempDir m_Dir{"terrainset"};
    CQFiles m_Files;
    CData* m_pData = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    OSMessageBoxHook m_pOldHook = nullptr;
    bool m_bStartedHere = false;
};

// Records what the map's set-up was given.
class CRecordingModelHost : public ITerrainModelHost
{
public:
    void InitShadowShaderGlobals(NiAVObject* pkRoot) override { m_Roots.push_back(pkRoot); }
    int ShaderConstantCallback(NiAVObject*) override
    {
        // Counts the objects visited. For a flat square that is the node and the shape below it.
        ++m_nWalked;
        return 1;
    }
    std::vector<NiAVObject*> m_Roots;
    int m_nWalked = 0;
};
}  // namespace

//---------------------------------------------------------------- the database's lists

TEST_F(TerrainSetTest, TableFileNamingOnlyAFileResolvesToItsFolder)
{
    // On disk the name has capitals and in the table it has none. The search ignores case, and the
    // stored path takes the spelling of the disk.
    Write("data/terrain/textures/grass/Meadow.DDS", "x");
    Write("data/terrain/textures/rock/cliff.dds", "x");
    Write("data/db/terrain/textures.tsv",
          "file\tsize\ttype\tdetail\nmeadow.dds\t128\tgrass\td1\nrock/cliff.dds\t64\trock\t\n\t5\tnone\t\n");
    CData& data = Load();
    ASSERT_EQ(data.GetTerrainTextures().size(), 2u);   // the row without a file is rejected
    const TTerrainTexture* pMeadow = data.GetTerrainTextures()[0];
    EXPECT_EQ(File(pMeadow), "Data/Terrain/Textures/grass/Meadow.DDS");
    EXPECT_EQ(pMeadow->m_iSize, 128);
    // Both sizes start from the table's one column. They part later, when a set changes m_iSize
    // and m_iBaseSize keeps the original.
    EXPECT_EQ(pMeadow->m_iBaseSize, 128);
    EXPECT_EQ(pMeadow->m_kType, CQSID("grass", true));
    EXPECT_STREQ(pMeadow->m_sDetail.GetText(), "d1");
    // Reading the table loads no model: the texture waits until a set or a direct call needs it.
    EXPECT_TRUE(pMeadow->m_bPending);
    EXPECT_FALSE(pMeadow->m_bHasLayerNodes);
    EXPECT_EQ(pMeadow->m_pModel, nullptr);
    EXPECT_EQ(File(data.GetTerrainTextures()[1]), "Data/Terrain/Textures/rock/cliff.dds");
    EXPECT_TRUE(g_TerrainBoxes.empty());
}

TEST_F(TerrainSetTest, FoldersBeginningWithABangAreNotSearched)
{
    // Both copies lie in folders that the search leaves out, the second one for its leading dot.
    // The table's name thus finds no folder.
    Write("data/terrain/textures/!old/hidden.dds", "x");
    Write("data/terrain/textures/.svn/hidden.dds", "x");
    Write("data/db/terrain/textures.tsv", "file\tsize\nhidden.dds\t1\n");
    CData& data = Load();
    // A file that was not found does not cost the row. It stays with a path directly under the
    // texture folder.
    ASSERT_EQ(data.GetTerrainTextures().size(), 1u);
    EXPECT_EQ(File(data.GetTerrainTextures()[0]), "Data/Terrain/Textures/hidden.dds");
}

TEST_F(TerrainSetTest, WithoutSetFilesOnlyTheBlankSetExists)
{
    WriteTextures(2);
    CData& data = Load();
    ASSERT_EQ(data.GetTerrainSets().size(), 1u);
    const CTerrainSet* pBlank = data.GetTerrainSets()[0];
    EXPECT_STREQ(pBlank->m_sName.GetText(), " ");
    EXPECT_EQ(pBlank->m_iKind, CTerrainSet::KIND_BLANK);
    ASSERT_EQ(pBlank->m_lstLayers.size(), 24u);
    // Layers count from 1 and the vector from 0, so index 23 holds number 24.
    EXPECT_EQ(pBlank->m_lstLayers[23].m_iNumber, 24);
    EXPECT_EQ(pBlank->m_lstLayers[23].m_pTexture, data.GetFirstTerrainTexture());
    // Loading the sets chooses none of them; that takes ApplyTerrainSet.
    EXPECT_EQ(data.GetCurrentTerrainSet(), nullptr);
    EXPECT_TRUE(g_TerrainBoxes.empty());
}

TEST_F(TerrainSetTest, SetsOfTheDataAndTheLocalFolderLoadWithTheirKinds)
{
    WriteTextures(3);
    // There is no id inside this file, so the set takes its name from the file, in lower case. The
    // next file has an id, which wins and keeps its capitals.
    Write("data/db/terrain/sets/Desert.ini", "[terrain]\n  a = str: t2.dds\n[/]\n");
    Write("local/Cfg/terrain/sets/Mine.ini", "[general]\n  id = str: My Own\n[/]\n");
    CData& data = Load();
    // The order is the blank set, then the data folder, then the local folder.
    ASSERT_EQ(data.GetTerrainSets().size(), 3u);
    const CTerrainSet* pDesert = data.GetTerrainSets()[1];
    EXPECT_STREQ(pDesert->m_sName.GetText(), "desert");
    EXPECT_EQ(pDesert->m_iKind, CTerrainSet::KIND_DATA);
    ASSERT_EQ(pDesert->m_lstLayers.size(), 24u);
    EXPECT_EQ(File(pDesert->m_lstLayers[0].m_pTexture), "Data/Terrain/Textures/base/t2.dds");
    // The file names one texture. The other 23 layers are filled with the first texture of the
    // table.
    EXPECT_EQ(pDesert->m_lstLayers[1].m_pTexture, data.GetFirstTerrainTexture());
    const CTerrainSet* pMine = data.GetTerrainSets()[2];
    EXPECT_STREQ(pMine->m_sName.GetText(), "My Own");
    EXPECT_EQ(pMine->m_iKind, CTerrainSet::KIND_LOCAL);
}

TEST_F(TerrainSetTest, FindForAKindThatIsMissingFallsBackToKindOne)
{
    WriteTextures(1);
    CData& data = Load();
    CTerrainSet* pLocal = new CTerrainSet;
    // With a null path nothing is read; the set just gets its name and kind and the default
    // layers.
    pLocal->Load("Jungle", CTerrainSet::KIND_LOCAL, nullptr);
    // Added before the data set on purpose of the fallback: a search that took the first matching
    // name would return this one.
    data.AddTerrainSet(pLocal);
    CTerrainSet* pData = new CTerrainSet;
    pData->Load("jungle", CTerrainSet::KIND_DATA, nullptr);
    data.AddTerrainSet(pData);

    // There is no map set of that name, so kind one answers. The names match without regard to
    // case.
    EXPECT_EQ(data.FindTerrainSet("JUNGLE", CTerrainSet::KIND_MAP), pData);
    EXPECT_EQ(data.FindTerrainSet("jungle", CTerrainSet::KIND_LOCAL), pLocal);
    // The fallback changes the kind and not the name, so an unknown name gives null.
    EXPECT_EQ(data.FindTerrainSet("swamp", CTerrainSet::KIND_DATA), nullptr);
    // An empty name matches every set: the blank set is the first of kind 3.
    EXPECT_EQ(data.FindTerrainSet("", CTerrainSet::KIND_BLANK), data.GetTerrainSets()[0]);
    EXPECT_EQ(FindTerrainSet("Jungle", CTerrainSet::KIND_DATA), pData);
}

TEST_F(TerrainSetTest, ApplyWithAnEmptyNameSucceedsWithNoCurrentSet)
{
    WriteTextures(1);
    CData& data = Load();
    // The blank set is named with one space, which is not the same as the empty name used below.
    ASSERT_TRUE(data.ApplyTerrainSet(CTerrainSet::KIND_BLANK, " "));
    EXPECT_EQ(data.GetCurrentTerrainSet(), data.GetTerrainSets()[0]);
    // An empty name is a valid request for no set: it clears the current one, succeeds and shows
    // no box.
    EXPECT_TRUE(data.ApplyTerrainSet(CTerrainSet::KIND_DATA, ""));
    EXPECT_EQ(data.GetCurrentTerrainSet(), nullptr);
    EXPECT_TRUE(g_TerrainBoxes.empty());
}

TEST_F(TerrainSetTest, ApplyOfAMissingSetReportsOnceAndTakesTheFirstSet)
{
    WriteTextures(1);
    CData& data = Load();
    // The call still returns true, because a substitute was applied. The return value alone does
    // not tell whether the wanted set was found.
    EXPECT_TRUE(data.ApplyTerrainSet(CTerrainSet::KIND_DATA, "Nowhere"));
    EXPECT_EQ(data.GetCurrentTerrainSet(), data.GetTerrainSets()[0]);
    ASSERT_EQ(g_TerrainBoxes.size(), 1u);
    // A single problem is written in the singular and without "the first:", unlike the message for
    // several.
    EXPECT_EQ(g_TerrainBoxes[0], "MESSAGE|1 data problem (see the log):\n\nTerrain set not found: Nowhere");
    EXPECT_EQ(data.GetProblemCount(), 1);
}

TEST_F(TerrainSetTest, ReloadDropsTheMapSetsAndAppliesTheFirstSet)
{
    WriteTextures(1);
    CData& data = Load();
    CTerrainSet* pCopy = data.GetTerrainSets()[0]->Clone();
    pCopy->m_sName = "map copy";
    pCopy->m_iKind = CTerrainSet::KIND_MAP;
    data.AddTerrainSet(pCopy);
    ASSERT_TRUE(data.ApplyTerrainSet(CTerrainSet::KIND_MAP, "map copy"));
    EXPECT_EQ(data.GetCurrentTerrainSet(), pCopy);
    // Drops pCopy while it is the current set, so the pointer must not be used from here on; the
    // checks below ask the database again.
    data.ReloadTerrainSets();
    ASSERT_EQ(data.GetTerrainSets().size(), 1u);
    EXPECT_EQ(data.GetCurrentTerrainSet(), data.GetTerrainSets()[0]);
}

TEST_F(TerrainSetTest, AMapBindsItsEmbeddedSetAsKindTwoAndSavesItBack)
{
    // What the map's binding and saving do with the database's sets.
    WriteTextures(3);
    CData& data = Load();
    CQVarObjectPtr spMapFile(CQIni::Create("LOCAL/unused.ini"));
    // The ini object serves as a container in memory. Without automatic saving it does not write
    // the file it is named after.
    static_cast<CQIni*>(spMapFile.Get())->SetAutoSave(false);
    static_cast<CQIni*>(spMapFile.Get())->ParseText(
        "[general]\n  id = str: Dunes\n[/]\n[terrain]\n  1 = str: t3.dds\n[/]\n[rocks]\n  rocks = int: 1\n[/]\n");
    // A map looks for the set first and adds its own copy only when there is none.
    ASSERT_EQ(data.FindTerrainSet("Dunes", CTerrainSet::KIND_MAP), nullptr);
    CTerrainSet* pSet = new CTerrainSet;
    // LoadVars is given no kind, unlike Load, so the kind is set by hand. The lookup below depends
    // on it.
    pSet->m_iKind = CTerrainSet::KIND_MAP;
    pSet->LoadVars(*spMapFile);
    data.AddTerrainSet(pSet);
    ASSERT_EQ(data.FindTerrainSet("dunes", CTerrainSet::KIND_MAP), pSet);
    ASSERT_TRUE(data.ApplyTerrainSet(CTerrainSet::KIND_MAP, "Dunes"));
    ASSERT_EQ(data.GetCurrentTerrainSet(), pSet);
    // LoadVars keeps to the layers in the text: one here, where a set loaded from a file is filled
    // up to 24.
    ASSERT_EQ(pSet->m_lstLayers.size(), 1u);
    EXPECT_EQ(pSet->m_lstLayers[0].m_iNumber, 1);
    EXPECT_EQ(File(pSet->m_lstLayers[0].m_pTexture), "Data/Terrain/Textures/base/t3.dds");
    // Applying the set is what loaded the texture's model.
    EXPECT_NE(pSet->m_lstLayers[0].m_pTexture->m_pModel, nullptr);

    // Saved into the map's object: layer names are the numbers, the files
    // lower-case without folders.
    CQVarObjectPtr spSaved(new CQVarList);
    data.GetCurrentTerrainSet()->SaveToVars(*spSaved);
    CQString text;
    // The layer's key is its number turned into an id, which is why it is read with FromNumber and
    // not by a text.
    ASSERT_TRUE(spSaved->GetChild(CQSID("terrain", true), false)->GetStr(text, CQSID::FromNumber(1)));
    EXPECT_STREQ(text.GetText(), "t3.dds");
    ASSERT_TRUE(spSaved->GetChild(CQSID("general", true), false)->GetStr(text, CQSID("id", true)));
    EXPECT_STREQ(text.GetText(), "Dunes");
    // Map sets do not survive a reload, so pSet is no longer valid after this line.
    data.ReloadTerrainSets();
    EXPECT_EQ(data.FindTerrainSet("Dunes", CTerrainSet::KIND_MAP), nullptr);
    EXPECT_TRUE(g_TerrainBoxes.empty());
}

//---------------------------------------------------------------- the set class

TEST_F(TerrainSetTest, ThirtyTexturesGiveTwentyFourLayersAndNoneGiveTheFirstTexture)
{
    WriteTextures(30);
    std::string many = "[terrain]\n";
    // Written from 30 down to 1, so the result shows that layers follow the order in the file and
    // not the names.
    for (int i = 30; i >= 1; --i)
        many += "  l" + std::to_string(i) + " = str: t" + std::to_string(i) + ".dds\n";
    many += "[/]\n";
    Write("data/db/terrain/sets/many.ini", many);
    Write("data/db/terrain/sets/none.ini", "[terrain]\n[/]\n");
    Write("data/db/terrain/sets/unknown.ini", "[terrain]\n  a = str: t5.dds\n  b = str: nothere.dds\n[/]\n");
    CData& data = Load();
    CTerrainSet* pMany = data.FindTerrainSet("many", CTerrainSet::KIND_DATA);
    ASSERT_NE(pMany, nullptr);
    ASSERT_EQ(pMany->m_lstLayers.size(), 24u);
    EXPECT_EQ(File(pMany->m_lstLayers[0].m_pTexture), "Data/Terrain/Textures/base/t30.dds");
    // Index 0 is t30, so index 23 is t(30 - 23) = t7. The last six textures, t6 to t1, find no
    // room.
    EXPECT_EQ(File(pMany->m_lstLayers[23].m_pTexture), "Data/Terrain/Textures/base/t7.dds");
    CTerrainSet* pNone = data.FindTerrainSet("none", CTerrainSet::KIND_DATA);
    ASSERT_NE(pNone, nullptr);
    ASSERT_EQ(pNone->m_lstLayers.size(), 24u);
    for (const CTerrainSet::TLayer& layer : pNone->m_lstLayers)
        EXPECT_EQ(layer.m_pTexture, data.GetFirstTerrainTexture());
    CTerrainSet* pUnknown = data.FindTerrainSet("unknown", CTerrainSet::KIND_DATA);
    ASSERT_NE(pUnknown, nullptr);
    EXPECT_EQ(File(pUnknown->m_lstLayers[0].m_pTexture), "Data/Terrain/Textures/base/t5.dds");
    // An unknown file does not close the gap: layer 2 keeps its place and number and gets the
    // first texture, so later layers do not shift.
    EXPECT_EQ(pUnknown->m_lstLayers[1].m_pTexture, data.GetFirstTerrainTexture());
    EXPECT_EQ(pUnknown->m_lstLayers[1].m_iNumber, 2);
}

TEST_F(TerrainSetTest, AnUnstretchedCliffGetsANegativeSizeAndResetNegatesTheBaseSize)
{
    WriteTextures(3);
    // The cliffs value is a layer number counted from 1, so 2 means layer b with t2.dds. The key
    // "streched" is part of the file format and has to stay spelled this way.
    Write("data/db/terrain/sets/c.ini",
          "[terrain]\n  a = str: t1.dds\n  b = str: t2.dds\n[/]\n[cliffs]\n  cliffs = int: 2\n  streched = char: 0\n[/]\n");
    CData& data = Load();
    TTerrainTexture* pCliff = data.GetTerrainTextures()[1];
    ASSERT_TRUE(data.ApplyTerrainSet(CTerrainSet::KIND_DATA, "c"));
    // The sign carries the setting: the table's 200 becomes -200 when the cliff is not stretched.
    EXPECT_EQ(pCliff->m_iSize, -200);
    EXPECT_NE(pCliff->m_pModel, nullptr);
    // Now differs from the current size of 200, so the reset shows which of the two it starts
    // from.
    pCliff->m_iBaseSize = 250;
    data.GetCurrentTerrainSet()->ResetLayerSizes();
    EXPECT_EQ(pCliff->m_iSize, -250);
    data.GetCurrentTerrainSet()->m_bStretched = true;
    data.GetCurrentTerrainSet()->ApplyCliffStretch();
    // With stretching on the sign turns positive again, and the amount stays 250.
    EXPECT_EQ(pCliff->m_iSize, 250);
}

TEST_F(TerrainSetTest, ASavedSetLoadsBackTheSame)
{
    WriteTextures(4);
    CData& data = Load();
    CTerrainSet set;
    // The set lies on the stack. A reference of its own keeps the count above zero when other code
    // takes one and gives it back.
    set.AddRef();
    set.m_sName = "Round";
    set.m_lstLayers = {{1, data.GetTerrainTextures()[3]}, {2, data.GetTerrainTextures()[1]}};
    set.m_iCliffsLayer = 2;
    set.m_bStretched = true;
    set.m_iRocksLayer = 1;
    set.SetVar(CQSID("water_level", true), int_(7));
    set.SetVar(CQSID("sky", true), str(CQString("dusk")));
    ASSERT_TRUE(set.SaveToFile("LOCAL/Cfg/terrain/sets/round.ini"));
    // The temporary file beside the target must be gone once the save has succeeded.
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path("local/Cfg/terrain/sets/round.ini.tmp")));

    CTerrainSet loaded;
    loaded.AddRef();
    // The name passed in is used only when the file has no id; this file has one, "Round".
    ASSERT_TRUE(loaded.Load("file name", CTerrainSet::KIND_LOCAL, "LOCAL/Cfg/terrain/sets/round.ini"));
    EXPECT_STREQ(loaded.m_sName.GetText(), "Round");
    // Two layers were saved, and loading fills the set up to 24 again. The first two still hold
    // their own textures.
    ASSERT_EQ(loaded.m_lstLayers.size(), 24u);
    EXPECT_EQ(loaded.m_lstLayers[0].m_pTexture, data.GetTerrainTextures()[3]);
    EXPECT_EQ(loaded.m_lstLayers[1].m_pTexture, data.GetTerrainTextures()[1]);
    EXPECT_EQ(loaded.m_iCliffsLayer, 2);
    EXPECT_TRUE(loaded.m_bStretched);
    EXPECT_EQ(loaded.m_iRocksLayer, 1);
    // Settings without a member of their own are kept as variables and come back with their type,
    // a number here and a text below.
    EXPECT_EQ(loaded.GetIntDefault(CQSID("water_level", true), 0), 7);
    CQString sky;
    EXPECT_TRUE(loaded.GetStr(sky, CQSID("sky", true)));
    EXPECT_STREQ(sky.GetText(), "dusk");
}

TEST_F(TerrainSetTest, CloneAndCopyKeepLayersAndSettings)
{
    WriteTextures(2);
    CData& data = Load();
    CTerrainSet set;
    set.AddRef();
    set.Load("Source", CTerrainSet::KIND_DATA, nullptr);
    // Makes layer 0 differ from the default filling, so the clone must have copied it and not
    // built it anew.
    set.m_lstLayers[0].m_pTexture = data.GetTerrainTextures()[1];
    set.m_iCliffsLayer = 3;
    set.SetVar(CQSID("fog", true), int_(2));
    CTerrainSet* pClone = set.Clone();
    // The test takes its own reference to the clone and gives it back at the end, which frees the
    // clone.
    pClone->AddRef();
    EXPECT_STREQ(pClone->m_sName.GetText(), "Source");
    EXPECT_EQ(pClone->m_iKind, CTerrainSet::KIND_DATA);
    EXPECT_EQ(pClone->m_lstLayers.size(), 24u);
    EXPECT_EQ(pClone->m_lstLayers[0].m_pTexture, data.GetTerrainTextures()[1]);
    EXPECT_EQ(pClone->m_iCliffsLayer, 3);
    EXPECT_EQ(pClone->GetIntDefault(CQSID("fog", true), 0), 2);

    CTerrainSet other;
    other.AddRef();
    other.m_sName = "Kept";
    other.m_iKind = CTerrainSet::KIND_MAP;
    // Called with true, CopyTo brings over layers and settings but leaves the target's name and
    // kind alone.
    set.CopyTo(other, true);
    EXPECT_STREQ(other.m_sName.GetText(), "Kept");
    EXPECT_EQ(other.m_iKind, CTerrainSet::KIND_MAP);
    EXPECT_EQ(other.m_iCliffsLayer, 3);
    pClone->Release();
}

//---------------------------------------------------------------- texture models

TEST_F(TerrainSetTest, AnImageTextureGetsAFlatSquareOnce)
{
    WriteTextures(1);
    CData& data = Load();
    CRecordingModelHost host;
    // Must be in place before the texture loads, since the host is called during the load.
    ITerrainModelHost::SetCurrent(&host);
    TTerrainTexture* pTexture = data.GetFirstTerrainTexture();
    ASSERT_TRUE(LoadTerrainTexture(pTexture));
    ASSERT_NE(pTexture->m_pModel, nullptr);
    TModelData* pModel = pTexture->m_pModel;
    EXPECT_STREQ(pTexture->m_sMaterial.GetText(), "_Terrain");
    EXPECT_EQ(pTexture->m_pMaterialData, nullptr);
    EXPECT_EQ(pTexture->m_hBitmap, nullptr);
    NiTriShape* pkShape = DynamicCast<NiTriShape>(FirstGeometry(*pTexture));
    ASSERT_NE(pkShape, nullptr);
    NiGeometryData* pkData = pkShape->GetModelData();
    ASSERT_EQ(pkData->GetVertexCount(), 4);
    // The square reaches from -50 to 50, so it is 100 wide and centred on the origin.
    EXPECT_EQ(pkData->GetVertices()[2].x, 50.0f);
    EXPECT_EQ(pkData->GetVertices()[0].y, -50.0f);
    EXPECT_EQ(pkData->GetColors()[1].r, 1.0f);
    EXPECT_EQ(pkData->GetColors()[1].b, 1.0f);
    EXPECT_EQ(pkData->GetColors()[1].a, 0.0f);
    auto* pkTexturing = static_cast<NiTexturingProperty*>(pkShape->GetPropertyByType(NiProperty::TEXTURING));
    ASSERT_NE(pkTexturing, nullptr);
    EXPECT_EQ(pkTexturing->GetApplyMode(), 2u);
    ASSERT_EQ(host.m_Roots.size(), 1u);
    EXPECT_EQ(host.m_Roots[0], pModel->GetRoot());
    EXPECT_EQ(host.m_nWalked, 2);   // the node and the shape
    // The second call succeeds at once: same model, and no further call to the host.
    EXPECT_TRUE(LoadTerrainTexture(pTexture));
    EXPECT_EQ(pTexture->m_pModel, pModel);
    EXPECT_EQ(host.m_Roots.size(), 1u);
}

TEST_F(TerrainSetTest, AModelTextureTakesItsShaderLoopsItsControllersAndCountsItsMemory)
{
    Write("data/db/terrain/textures.tsv", "file\tsize\nwater.nif\t10\nplain.nif\t10\n");
    CData& data = Load();
    // Comes after Load, which creates the cache, and before LoadTerrainTexture, which would
    // otherwise look for a file that is not there.
    InjectModel("data/terrain/textures/water.nif", "WaterShader");
    InjectModel("data/terrain/textures/plain.nif", nullptr);
    TTerrainTexture* pWater = data.GetTerrainTextures()[0];
    ASSERT_TRUE(LoadTerrainTexture(pWater));
    EXPECT_FALSE(pWater->m_bPending);
    EXPECT_STREQ(pWater->m_sMaterial.GetText(), "WaterShader");
    EXPECT_NE(pWater->m_pMaterialData, nullptr);
    EXPECT_TRUE(pWater->m_bHasLayerNodes);
    // Width 4 times height 2 times 4 bytes per pixel: 32.
    EXPECT_EQ(pWater->m_iMemory, 4 * 2 * 4);
    NiGeometry* pkGeometry = FirstGeometry(*pWater);
    ASSERT_NE(pkGeometry, nullptr);
    NiGeometryData* pkData = pkGeometry->GetModelData();
    // The shape was made without colours, so loading must have added them.
    ASSERT_NE(pkData->GetColors(), nullptr);
    EXPECT_EQ(pkData->GetColors()[2].g, 0.0f);
    EXPECT_EQ(pkData->GetColors()[2].a, 1.0f);
    EXPECT_EQ(pkData->GetKeepFlags(), 4);
    NiProperty* pkProperty = pkGeometry->GetPropertyByType(NiProperty::TEXTURING);
    ASSERT_NE(pkProperty->GetControllers(), nullptr);
    // Bits 2 and 4 are cleared and the others stay: 0xFF becomes 0xF9.
    EXPECT_EQ(pkProperty->GetControllers()->GetFlags(), 0xFF & ~6);

    TTerrainTexture* pPlain = data.GetTerrainTextures()[1];
    ASSERT_TRUE(LoadTerrainTexture(pPlain));
    // Without a shader the model falls back to the material of plain images and has no material
    // data.
    EXPECT_STREQ(pPlain->m_sMaterial.GetText(), "_Terrain");
    EXPECT_EQ(pPlain->m_pMaterialData, nullptr);
    // The instance goes back and is destroyed, never onto the free list.
    ReleaseTerrainTextureModel(pPlain);
    EXPECT_EQ(pPlain->m_pModel, nullptr);
    EXPECT_TRUE(data.GetModelCache()["data/terrain/textures/plain.nif"]->m_pPool->empty());
    EXPECT_TRUE(g_TerrainBoxes.empty());
}

TEST_F(TerrainSetTest, AModelTextureKeepsItsCacheEntryThroughAFlush)
{
    Write("data/db/terrain/textures.tsv", "file\tsize\nwater.nif\t10\n");
    CData& data = Load();
    TModelData* pEntry = InjectModel("data/terrain/textures/water.nif", "WaterShader");
    // Attached before the texture loads, because the instance takes over the pointer when it is
    // made.
    pEntry->m_pAttachPoints = new TAttachPointList(1);
    (*pEntry->m_pAttachPoints)[0].m_strName = "pt_foam";
    TTerrainTexture* pWater = data.GetTerrainTextures()[0];
    ASSERT_TRUE(LoadTerrainTexture(pWater));
    ASSERT_NE(pWater->m_pModel, nullptr);

    // The set keeps its instance across maps; the instance shares the
    // entry's attach points.
    data.FlushModelCache();
    // An entry with an instance still in use survives the flush. If it went, the instance would
    // point to a freed list.
    ASSERT_EQ(data.GetModelCache().count("data/terrain/textures/water.nif"), 1u);
    ASSERT_EQ(pWater->m_pModel->m_pAttachPoints, pEntry->m_pAttachPoints);
    EXPECT_STREQ((*pWater->m_pModel->m_pAttachPoints)[0].m_strName.GetText(), "pt_foam");

    // Once the instance is back nothing holds the entry, and the next flush removes it.
    ReleaseTerrainTextureModel(pWater);
    data.FlushModelCache();
    EXPECT_EQ(data.GetModelCache().count("data/terrain/textures/water.nif"), 0u);
}

TEST_F(TerrainSetTest, MissingModelFilesOfOneActivationEndInOneBox)
{
    Write("data/db/terrain/textures.tsv", "file\tsize\ngone.nif\t10\nlost.nif\t10\n");
    Write("data/db/terrain/sets/broken.ini", "[terrain]\n  a = str: gone.nif\n  b = str: lost.nif\n[/]\n");
    CData& data = Load();
    // Reading the table and the set does not open the model files, so nothing has been reported
    // yet.
    EXPECT_TRUE(g_TerrainBoxes.empty());
    // Missing textures do not make the activation fail.
    EXPECT_TRUE(data.ApplyTerrainSet(CTerrainSet::KIND_DATA, "broken"));
    // Every layer that asks is reported: the 22 filled with the first
    // texture too.
    EXPECT_EQ(data.GetProblemCount(), 24);
    // Problems are collected during the activation and shown together at its end. The box quotes
    // the first, gone.nif, which is both layer a and the filling texture.
    ASSERT_EQ(g_TerrainBoxes.size(), 1u);
    EXPECT_EQ(g_TerrainBoxes[0],
              "MESSAGE|24 data problems (see the log); the first:\n\nTerrain texture not found: "
              "Data/Terrain/Textures/gone.nif");
    // Asked for again, the texture is reported again.
    EXPECT_FALSE(LoadTerrainTexture(data.GetTerrainTextures()[1]));
    ASSERT_EQ(g_TerrainBoxes.size(), 2u);
    EXPECT_EQ(g_TerrainBoxes[1],
              "MESSAGE|1 data problem (see the log):\n\nTerrain texture not found: Data/Terrain/Textures/lost.nif");
}
