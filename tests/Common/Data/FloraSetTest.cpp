// Flora sets of the database: the set folder, the default set, the lookups,
// the current set and the set's categories.
#include "Src/Common/Data/CFloraSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSDebug.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Global because the message box hook is a plain function and carries no pointer to the test.
// SetUp empties it for each test.
std::vector<std::string> g_FloraBoxes;

// Takes the place of the message box, so no test waits for a click. Keeps "caption|text", with a
// null string kept as empty.
int RecordFloraBox(const char* pszText, const char* pszCaption, uint32_t)
{
    g_FloraBoxes.push_back(std::string(pszCaption ? pszCaption : "") + "|" + (pszText ? pszText : ""));
    return 1;
}

class FloraSetTest : public testing::Test
{
protected:
    // Replaces the global file system by one that has just the two temporary folders. The folders
    // are made first, then mounted as "LOCAL/" and "DATA/".
    void SetUp() override
    {
        g_FloraBoxes.clear();
        m_pOldHook = OSSetMessageBoxHook(&RecordFloraBox);
        m_pOldFiles = g_Files;
        g_Files = &m_Files;
        std::filesystem::create_directories(m_Dir.Path("data"));
        std::filesystem::create_directories(m_Dir.Path("local/cache"));
        m_Files.AddContainer(new CQWinContainer("LOCAL/", m_Dir.Folder("local").c_str()));
        m_Files.AddContainer(new CQWinContainer("DATA/", m_Dir.Folder("data").c_str()));
    }
    void TearDown() override
    {
        // Deleted while g_Files still points to the test's file system. In a test that never
        // loads, the pointer is null and this does nothing.
        delete m_pData;
        g_Files = m_pOldFiles;
        OSSetMessageBoxHook(m_pOldHook);
    }
    // Set files have to be written before this call, which reads them. Call it once per test:
    // TearDown deletes just the last database.
    CData& Load()
    {
        m_pData = new CData;
        m_pData->Load();
        return *m_pData;
    }
    void Write(const std::string& rel, const std::string& content) { m_Dir.Write(rel, content); }
    // One line for a whole set: its name, then each category with its flora, every flora followed
    // by a comma, as in "swamp Bushes(Reed,)". Order and spelling are kept, so comparing strings
    // checks both.
    static std::string Describe(CFloraSet& set)
    {
        std::string text = set.m_sName.GetText();
        for (const TFloraCategory& category : set.m_lstCategories)
        {
            text += std::string(" ") + category.m_sName.GetText() + "(";
            for (const CQString& flora : category.m_lstFlora)
                text += std::string(flora.GetText()) + ",";
            text += ")";
        }
        return text;
    }

    TestTempDir m_Dir{"floraset"};
    CQFiles m_Files;
    CData* m_pData = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    OSMessageBoxHook m_pOldHook = nullptr;
};
}  // namespace

TEST_F(FloraSetTest, WithoutSetFilesTheDefaultSetIsCurrent)
{
    CData& data = Load();
    // Must stop the test if the list is empty, as the next line takes its first element.
    ASSERT_EQ(data.GetFloraSets().size(), 1u);
    CFloraSet* pSet = data.GetFloraSets()[0];
    EXPECT_EQ(data.GetCurrentFloraSet(), pSet);
    EXPECT_EQ(Describe(*pSet), "dev_default_floraset Trees() Bushes() Grass()");
    EXPECT_TRUE(g_FloraBoxes.empty());
}

TEST_F(FloraSetTest, SetFilesGiveCategoriesOfTheEntriesThatHoldObjects)
{
    // Mixes plain values with sections at both levels. "density" must not become a category, nor
    // "note" a flora of Trees; "Oak" counts though it holds a value of its own.
    Write("data/db/terrain/flora/sets/Forest.ini",
          "density = int: 3\n"
          "[Trees]\n  [Pine]\n  [/]\n  [Oak]\n    size = int: 2\n  [/]\n  note = str: a value only\n[/]\n"
          "[Grass]\n  [Tall]\n  [/]\n[/]\n");
    Write("data/db/terrain/flora/sets/Swamp.ini", "[Bushes]\n  [Reed]\n  [/]\n[/]\n");
    CData& data = Load();
    ASSERT_EQ(data.GetFloraSets().size(), 2u);
    // The set is named after its file, in lower case, while categories and flora keep their
    // spelling. The first set becomes the current one.
    EXPECT_EQ(Describe(*data.GetFloraSets()[0]), "forest Trees(Pine,Oak,) Grass(Tall,)");
    EXPECT_EQ(Describe(*data.GetFloraSets()[1]), "swamp Bushes(Reed,)");
    EXPECT_EQ(data.GetCurrentFloraSet(), data.GetFloraSets()[0]);
}

TEST_F(FloraSetTest, LookupsAndApplying)
{
    Write("data/db/terrain/flora/sets/Forest.ini", "[Trees]\n  [Pine]\n  [/]\n[/]\n");
    Write("data/db/terrain/flora/sets/Steppe.ini", "[Grass]\n  [Short]\n  [/]\n[/]\n");
    CData& data = Load();
    // Gives the name a capital letter, so finding it as "forest" proves that set lookups ignore
    // case. Category lookups don't: "trees" isn't found.
    data.GetFloraSets()[0]->m_sName = "Forest";
    CFloraSet* pForest = data.FindFloraSet("forest");
    ASSERT_EQ(pForest, data.GetFloraSets()[0]);
    EXPECT_EQ(pForest->FindCategory("trees", false), nullptr);
    EXPECT_NE(pForest->FindCategory("Trees", false), nullptr);

    EXPECT_TRUE(data.ApplyFloraSet("STEPPE"));
    EXPECT_EQ(data.GetCurrentFloraSet(), data.GetFloraSets()[1]);
    // An empty name is a valid choice: it clears the current set and reports nothing.
    EXPECT_TRUE(data.ApplyFloraSet(""));
    EXPECT_EQ(data.GetCurrentFloraSet(), nullptr);
    EXPECT_TRUE(g_FloraBoxes.empty());
    // An unknown name also returns true, but makes the first set current and reports the problem
    // in one message box. The return value alone doesn't tell that the name was found.
    EXPECT_TRUE(data.ApplyFloraSet("Tundra"));
    EXPECT_EQ(data.GetCurrentFloraSet(), pForest);
    ASSERT_EQ(g_FloraBoxes.size(), 1u);
    EXPECT_EQ(g_FloraBoxes[0], "MESSAGE|1 data problem (see the log):\n\nFlora set not found: Tundra");
}

TEST_F(FloraSetTest, CategoriesAndFloraAreAddedOnceAndCopiedInOrder)
{
    CFloraSet* pSet = CreateDefaultFloraSet();
    pSet->AddRef();
    pSet->m_sName = "Mine";
    // The default set already has Trees. A name that is taken gives null and leaves the set
    // unchanged.
    EXPECT_EQ(pSet->AddCategory("Trees"), nullptr);
    EXPECT_EQ(Describe(*pSet), "Mine Trees() Bushes() Grass()");
    TFloraCategory* pTrees = pSet->FindCategory("Trees", false);
    ASSERT_NE(pTrees, nullptr);
    EXPECT_NE(CFloraSet::AddFlora(*pTrees, "Pine"), nullptr);
    // The same name twice is refused, but "pine" differs from "Pine" and is added.
    EXPECT_EQ(CFloraSet::AddFlora(*pTrees, "Pine"), nullptr);
    EXPECT_NE(CFloraSet::AddFlora(*pTrees, "pine"), nullptr);
    // With true as second argument a missing category is made and put at the end; with false the
    // answer would be null.
    EXPECT_NE(pSet->FindCategory("Rocks", true), nullptr);
    pSet->RemoveCategoryByName("Bushes");
    // Null is accepted and removes nothing.
    pSet->RemoveCategory(nullptr);
    const CQString grass("Grass");
    pSet->RemoveCategory(&grass);
    EXPECT_EQ(Describe(*pSet), "Mine Trees(Pine,pine,) Rocks()");

    CFloraSet* pClone = pSet->Clone();
    pClone->AddRef();
    // The clone has the name as well as the categories.
    EXPECT_EQ(Describe(*pClone), "Mine Trees(Pine,pine,) Rocks()");
    CFloraSet other;
    other.AddRef();
    other.m_sName = "Other";
    other.AddCategory("Old");
    // Replaces the categories, so "Old" is gone, but the target keeps its own name.
    pSet->CopyTo(other, true);
    EXPECT_EQ(Describe(other), "Other Trees(Pine,pine,) Rocks()");
    pClone->Release();
    pSet->Release();
}
