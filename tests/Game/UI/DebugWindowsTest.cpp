// The developer windows: the table of what the view draws by kind of object,
// counted over a small scene of hand-built nodes, and the graph window.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Src/Common/App/CBaseDesktop.h"
#include "Src/Game/UI/DebugWindows.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQTexts.h"
#include "library/shell/CQInput.h"
#include "library/ui/CQBtnUI.h"
#include "library/ui/CQListUI.h"
#include "library/ui/CQScrollUI.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
// A shape of the given triangles over 3 vertices each.
NiTriShape* DebugInfoShape(uint16_t usTriangles)
{
    // No vertex is shared, so 100 triangles have 300 vertices. The count has 16 bits, which limits
    // a shape to 21845 triangles.
    const uint16_t usVertices = static_cast<uint16_t>(3 * usTriangles);
    // Both arrays come from the engine's container allocator and are handed to the shape data.
    // They are not freed here.
    Point3* pkVertices = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usVertices));
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * usVertices));
    for (uint16_t i = 0; i < usVertices; ++i)
    {
        // The points all lie on the x axis and the indices simply count up, because the tests look
        // at numbers of triangles and vertices, not at shapes.
        pkVertices[i] = Point3(float(i), 0.0f, 0.0f);
        pusList[i] = i;
    }
    return new NiTriShape(new NiTriShapeData(usVertices, pkVertices, nullptr, nullptr, nullptr, 0, 0, usTriangles,
                                             pusList));
}

void DebugInfoTexture(NiAVObject* pObject, const char* pszFile, uint32_t uWidth, uint32_t uHeight, bool bAlpha)
{
    TexturePrefs kPrefs;
    // The layout decides the bytes per pixel in the expected sizes: 4 for RGBA32 and 3 for RGB24.
    NiPixelData* pPixels = NiPixelData::Create(uWidth, uHeight, bAlpha ? NiPixelLayout::RGBA32 : NiPixelLayout::RGB24);
    NiSourceTexture* pTexture =
        pszFile ? NiSourceTexture::CreateFromFile(pszFile, kPrefs) : NiSourceTexture::Create(kPrefs, pPixels);
    ASSERT_NE(pTexture, nullptr);
    // The pixels are set by hand, so the size and layout come from the arguments and not from a
    // file on disk.
    pTexture->SetPixelData(pPixels);
    NiTexturingProperty* pTexturing = new NiTexturingProperty;
    pTexturing->SetBaseTexture(pTexture);
    pObject->AttachProperty(pTexturing);
}

// A scene described by plain tables: an object is in view unless it is listed in m_Outside, and it
// belongs to a row if it or an ancestor is in m_Owners. The roots for decals and terrain are null
// until a test sets them.
class FakeDebugInfoScene : public IDebugInfoScene
{
public:
    bool IsInView(NiAVObject* pObject) override { return m_Outside.count(pObject) == 0; }
    int GetWorldObjectRow(NiAVObject* pObject) override
    {
        // A node belongs to the object of its nearest owned ancestor.
        for (NiAVObject* p = pObject; p; p = p->GetParent())
        {
            auto it = m_Owners.find(p);
            if (it != m_Owners.end())
                return it->second;
        }
        // -1 means that the object has no owner. The row then depends on the decal and terrain
        // roots, and what lies under neither goes to the others.
        return -1;
    }
    NiNode* GetDecalRoot() override { return m_pDecals; }
    NiNode* GetTerrainRoot() override { return m_pTerrain; }

    std::set<NiAVObject*> m_Outside;
    std::map<NiAVObject*, int> m_Owners;
    NiNode* m_pDecals = nullptr;
    NiNode* m_pTerrain = nullptr;
};

// Keeps the order of the row's texture container, so the expected lists have to be in that order
// too.
std::vector<std::string> DebugInfoNames(const TDebugInfoCounters& kRow)
{
    std::vector<std::string> names;
    for (const CQString& name : kRow.m_kTextures)
        names.push_back(name.GetText());
    return names;
}
}  // namespace

// The scene: a tree with one textured shape of 2 triangles; an actor with a
// shape of the same texture, an untextured one and a "Bip01" node; decals
// under the decal root with a texture of no file; a shape straight under the
// root; a huge shape outside the view, a culled one and a "Bone01" node.
TEST(DebugInfoTest, TheViewIsCountedByKindAndSummedIntoTheTotal)
{
    // The smart pointer keeps the root alive for the whole test. The nodes attached below are held
    // by their parents, so the raw pointers stay valid as long as the tree does.
    NiNodePtr spRoot = new NiNode;
    FakeDebugInfoScene scene;

    NiNode* pTree = new NiNode;
    NiTriShape* pTrunk = DebugInfoShape(2);
    DebugInfoTexture(pTrunk, "data/textures/bark.dds", 4, 2, true);
    pTree->AttachChild(pTrunk);
    spRoot->AttachChild(pTree);
    // Only the tree's node is registered. Its trunk is found through the search up the parents.
    scene.m_Owners[pTree] = DEBUGINFO_TREES;

    NiNode* pActor = new NiNode;
    NiTriShape* pBody = DebugInfoShape(1);
    DebugInfoTexture(pBody, "data/textures/bark.dds", 4, 2, true);
    pActor->AttachChild(pBody);
    // Has no texture, so it adds to the triangles and geometries of the actors but not to their
    // textures or bytes.
    pActor->AttachChild(DebugInfoShape(1));
    NiNode* pBip = new NiNode;
    pBip->SetName("Bip01 Spine");
    pActor->AttachChild(pBip);
    spRoot->AttachChild(pActor);
    scene.m_Owners[pActor] = DEBUGINFO_ACTORS;

    NiNode* pDecals = new NiNode;
    NiNode* pDecal = new NiNode;
    NiTriShape* pMark = DebugInfoShape(1);
    DebugInfoTexture(pMark, nullptr, 3, 3, false);
    pDecal->AttachChild(pMark);
    pDecals->AttachChild(pDecal);
    spRoot->AttachChild(pDecals);
    // The decals have no owner in the scene's table. They are recognised only by lying under this
    // root.
    scene.m_pDecals = pDecals;

    spRoot->AttachChild(DebugInfoShape(1));

    NiNode* pFar = new NiNode;
    NiTriShape* pHuge = DebugInfoShape(100);
    DebugInfoTexture(pHuge, "data/textures/huge.dds", 1024, 1024, true);
    pFar->AttachChild(pHuge);
    pFar->AttachChild(new NiNode);
    spRoot->AttachChild(pFar);
    // Only the parent is listed as outside, while its children would answer that they are in view.
    // The count is right only if the whole branch is skipped with its parent.
    scene.m_Outside.insert(pFar);
    NiTriShape* pCulled = DebugInfoShape(50);
    // This shape counts as in view, so the culled flag alone has to keep its 50 triangles out of
    // the others.
    pCulled->SetAppCulled(true);
    spRoot->AttachChild(pCulled);
    NiNode* pBone = new NiNode;
    pBone->SetName("Bone01");
    spRoot->AttachChild(pBone);

    TDebugInfoCounters aRows[DEBUGINFO_ROWS];
    // The last node argument is the one that bones are counted under. The second call below passes
    // null there and expects the actors to have none.
    CountDebugInfo(scene, {spRoot}, spRoot, aRows);

    // The total adds up the rows: 2 + 2 + 1 + 1 = 6 triangles, 32 + 32 + 27 = 91 bytes. The bark
    // is listed and charged twice there, once for the trees and once for the actors. The node
    // column fits the number of children: the actor has three, two shapes and "Bip01 Spine", so 3,
    // and the childless "Bone01" adds 0.
    struct TExpected
    {
        int iRow;
        int32_t iTriangles, iVertices, iNodes, iGeometries, iBones;
        std::vector<std::string> textures;
        float fBytes;
    };
    // Bytes: 4 x 2 x 4 = 32 for the bark (alpha), 3 x 3 x 3 = 27 for the decal.
    const TExpected aExpected[] = {
        {DEBUGINFO_TREES, 2, 6, 1, 1, 0, {"data/textures/bark.dds"}, 32.0f},
        {DEBUGINFO_ACTORS, 2, 6, 3, 2, 1, {"data/textures/bark.dds"}, 32.0f},
        {DEBUGINFO_DECALS, 1, 3, 2, 1, 0, {"unknown file"}, 27.0f},
        {DEBUGINFO_OTHERS, 1, 3, 0, 1, 1, {}, 0.0f},
        {DEBUGINFO_TERRAIN, 0, 0, 0, 0, 0, {}, 0.0f},
        {DEBUGINFO_EMBELLISHMENTS, 0, 0, 0, 0, 0, {}, 0.0f},
        {DEBUGINFO_TOTAL, 6, 18, 6, 5, 2,
         {"data/textures/bark.dds", "data/textures/bark.dds", "unknown file"}, 91.0f},
    };
    for (const TExpected& e : aExpected)
    {
        const TDebugInfoCounters& kRow = aRows[e.iRow];
        EXPECT_EQ(kRow.m_iTriangles, e.iTriangles) << e.iRow;
        EXPECT_EQ(kRow.m_iDrawnTriangles, e.iTriangles) << e.iRow;
        EXPECT_EQ(kRow.m_iVertices, e.iVertices) << e.iRow;
        EXPECT_EQ(kRow.m_iNodes, e.iNodes) << e.iRow;
        EXPECT_EQ(kRow.m_iGeometries, e.iGeometries) << e.iRow;
        EXPECT_EQ(kRow.m_iBones, e.iBones) << e.iRow;
        EXPECT_EQ(DebugInfoNames(kRow), e.textures) << e.iRow;
        // Compared exactly, which is fine because whole numbers this small have an exact float
        // value.
        EXPECT_EQ(kRow.m_fTextureBytes, e.fBytes) << e.iRow;
    }

    // A terrain root takes the nodes under it that belong to no object.
    scene.m_pTerrain = pDecal;
    // With the decal root gone, pDecals falls to the others, while its child pDecal, now the
    // terrain root, takes the mark's single triangle with it.
    scene.m_pDecals = nullptr;
    // aRows still holds the first count, so these numbers only come out if the call clears the
    // rows. The actors' bones, 1 before, have to be 0 now.
    CountDebugInfo(scene, {spRoot}, nullptr, aRows);
    EXPECT_EQ(aRows[DEBUGINFO_TERRAIN].m_iTriangles, 1);
    EXPECT_EQ(aRows[DEBUGINFO_TERRAIN].m_iNodes, 1);
    EXPECT_EQ(aRows[DEBUGINFO_OTHERS].m_iNodes, 1);
    EXPECT_EQ(aRows[DEBUGINFO_ACTORS].m_iBones, 0);
}

TEST(DebugInfoTest, RowTextsGoThroughTheirCheckedFormats)
{
    // The global table is swapped for a local one and put back before the checks. It must not stay
    // in place, because the local table is gone when the test returns.
    CQTexts* pOld = g_Texts;
    CQTexts texts;
    g_Texts = &texts;
    texts.Add("dev_debuginfouitrees", CQStringW(u"Trees"));
    texts.Add("dev_debuginfouititle", CQStringW(u"== %s =="));
    texts.Add("dev_debuginfouitrtot", CQStringW(u"tri %d"));
    texts.Add("dev_debuginfouitrreal", CQStringW(u"drawn %s"));  // reads a text: refused
    texts.Add("dev_debuginfouivertcs", CQStringW(u"v %05d"));
    texts.Add("dev_debuginfouinodes", CQStringW(u"n %d %d"));    // two values: refused
    texts.Add("dev_debuginfouigeometr", CQStringW(u"g %n"));     // writes: refused
    texts.Add("dev_debuginfouitexcnt", CQStringW(u"tex %d"));
    texts.Add("dev_debuginfouitexsz", CQStringW(u"%.1f bytes"));
    // Has no place for a value and is accepted as it stands, so the 7 does not appear in the
    // result.
    texts.Add("dev_debuginfouibonescnt", CQStringW(u"bones"));
    TDebugInfoCounters kRow;
    kRow.m_iTriangles = 12;
    kRow.m_iDrawnTriangles = 11;
    kRow.m_iVertices = 36;
    kRow.m_iNodes = 4;
    kRow.m_iGeometries = 3;
    // The row shows how many textures there are, not their names, so two entries give "tex 2".
    kRow.m_kTextures = {CQString("a"), CQString("b")};
    kRow.m_fTextureBytes = 91.0f;
    kRow.m_iBones = 7;
    std::vector<std::string> shown;
    for (const CQStringW& text : DebugInfoRowTexts(DEBUGINFO_TREES, kRow))
        shown.push_back(CQString::FromWide(text.GetText()).GetText());
    g_Texts = pOld;
    // Where a format is refused, the bare number takes its place: "11" for the drawn triangles,
    // "4" for the nodes and "3" for the geometries. An accepted "%05d" turns 36 into "00036".
    EXPECT_EQ(shown, (std::vector<std::string>{"== Trees ==", "tri 12", "11", "v 00036", "4", "3", "tex 2",
                                               "91.0 bytes", "bones"}));
    // A row past the last one gives an empty list.
    EXPECT_TRUE(DebugInfoRowTexts(DEBUGINFO_ROWS, kRow).empty());
}

namespace
{
float DebugGraphSquare(float x)
{
    return x * x;
}

// Sends one turn of the wheel with the given flags. The graph returns false for each wheel turn in
// these tests, whether it moves or zooms.
void DebugGraphWheel(CDebugGRFuncUI& graph, const uint32_t* pId, uint32_t uFlags)
{
    CQInput::CEvent event(pId);
    event.m_uFlags = uFlags;
    EXPECT_FALSE(graph.OnEvent(&event));
}
}  // namespace

TEST(DebugGraphTest, WithoutAFunctionTheGraphIsTheDiagonal)
{
    CDebugGRFuncUI graph;
    // The rectangle is given by its edges, left 10, top 20, right 14 and bottom 40, so the graph
    // is 4 pixels wide and 20 high.
    ASSERT_TRUE(graph.Create(nullptr, 10, 20, 14, 40, 1));
    ASSERT_TRUE(graph.ChildrenReady());
    EXPECT_EQ(graph.GetZoom(), 1.0f);
    graph.Recalc();
    // Width 4: the points (0, 0) ... (4, 4) over the view 0..4 x 0..4.
    ASSERT_EQ(graph.GetPoints().size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(graph.GetPoints()[i].x, float(i));
        EXPECT_EQ(graph.GetPoints()[i].y, float(i));
    }
    // The view holds the lowest and highest x, then the lowest and highest y.
    EXPECT_EQ(std::vector<float>(graph.GetView(), graph.GetView() + 4), (std::vector<float>{0, 4, 0, 4}));
    // The first point at the lower left corner, the last at the upper right:
    // each step moves one pixel right and five up.
    const int32_t aiExpected[5][2] = {{10, 40}, {11, 35}, {12, 30}, {13, 25}, {14, 20}};
    for (size_t i = 0; i < 5; ++i)
    {
        int32_t iX = 0, iY = 0;
        // Screen y grows downwards, so the graph's y is taken from the bottom edge: the point (3,
        // 3) lands at x = 10 + 3 * 4 / 4 = 13 and y = 40 - 3 * 20 / 4 = 25.
        graph.MapPoint(graph.GetPoints()[i], iX, iY);
        EXPECT_EQ(iX, aiExpected[i][0]) << i;
        EXPECT_EQ(iY, aiExpected[i][1]) << i;
    }

    graph.SetFunction(&DebugGraphSquare);
    // The points are computed afresh only by Recalc. The last x is 4, so its square, 16, becomes
    // both the last y and the new upper end of the view.
    graph.Recalc();
    EXPECT_EQ(graph.GetPoints().back().y, 16.0f);
    EXPECT_EQ(graph.GetView()[3], 16.0f);
    graph.Reset();
    EXPECT_TRUE(graph.GetPoints().empty());
}

TEST(DebugGraphTest, TheWheelMovesTheViewOrZoomsAndOtherEventsFollowTheirRule)
{
    CDebugGRFuncUI graph;
    ASSERT_TRUE(graph.Create(nullptr, 0, 0, 100, 100, 1));
    ASSERT_TRUE(graph.ChildrenReady());
    graph.SetView(0, 100, 0, 50);
    // With flag 0x20 the wheel moves the view vertically, and turning down lowers both y limits by
    // 30.
    DebugGraphWheel(graph, &CQInput::MOUSE_WHEEL_DOWN, 0x20);
    EXPECT_EQ(std::vector<float>(graph.GetView(), graph.GetView() + 4), (std::vector<float>{0, 100, -30, 20}));
    // With flag 8 it moves horizontally, and turning up adds 30 to both x limits. The step is the
    // same 30, although the view is 100 wide and 50 high.
    DebugGraphWheel(graph, &CQInput::MOUSE_WHEEL_UP, 8);
    EXPECT_EQ(std::vector<float>(graph.GetView(), graph.GetView() + 4), (std::vector<float>{30, 130, -30, 20}));
    DebugGraphWheel(graph, &CQInput::MOUSE_WHEEL_DOWN, 0x28);  // 0x20 wins
    EXPECT_EQ(graph.GetView()[2], -60.0f);
    // Without either flag the wheel zooms in steps of 0.1: one turn down gives 1.1, then two turns
    // up give 1.0 and 0.9. Steps of 0.1 are not exact in binary, hence the tolerant comparison.
    DebugGraphWheel(graph, &CQInput::MOUSE_WHEEL_DOWN, 0);
    EXPECT_FLOAT_EQ(graph.GetZoom(), 1.1f);
    DebugGraphWheel(graph, &CQInput::MOUSE_WHEEL_UP, 0);
    DebugGraphWheel(graph, &CQInput::MOUSE_WHEEL_UP, 0);
    EXPECT_FLOAT_EQ(graph.GetZoom(), 0.9f);

    CQInput::CEvent move(&CQInput::MOUSE_MOVE);
    EXPECT_FALSE(graph.OnEvent(&move));
    CQInput::CEvent key(&CQInput::KEY_DOWN, 65);
    EXPECT_TRUE(graph.OnEvent(&key));
    // One point is added so that the clicks can be told apart by what is left: a click with an
    // unknown name returns true and keeps it, "reset" returns false and clears it.
    graph.AddPoint(1, 2);
    CQBtnUI::CClickEvent other(5, CQSID("other"));
    EXPECT_TRUE(graph.OnEvent(&other));
    EXPECT_EQ(graph.GetPoints().size(), 1u);
    CQBtnUI::CClickEvent reset(6, CQSID("reset"));
    EXPECT_FALSE(graph.OnEvent(&reset));
    EXPECT_TRUE(graph.GetPoints().empty());
}

namespace
{
// Fixture that starts the application in a 640x480 window, so that the two windows can be loaded
// from their layouts onto a real desktop. The settings are written before InitApp.
class DebugWindowsLayoutTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 640x480\n");
        InitApp();
    }
};

// Sends the click of a button to its window. The number is 0 for each button, so the window has to
// recognise the button by its name. False means that the click was handled.
void DebugWindowsClick(CQWndUI* pWindow, const char* pszButton)
{
    CQBtnUI::CClickEvent click(0, CQSID(pszButton));
    EXPECT_FALSE(pWindow->OnEvent(&click)) << pszButton;
}
}  // namespace

TEST_F(DebugWindowsLayoutTest, BothWindowsComeFromTheirLayoutsByClassName)
{
    CBaseDesktop* pDesktop = m_pApp->GetDesktop();
    ASSERT_NE(pDesktop, nullptr);
    // DynamicCast gives null if the layout built a window of another class, so the assertion
    // checks the class name in the layout as well as the loading.
    CDebugInfoUI* pInfo = CDebugInfoUI::DynamicCast(pDesktop->LoadLayout("debuginfo", true));
    ASSERT_NE(pInfo, nullptr);
    ASSERT_NE(pInfo->GetList(), nullptr);
    ASSERT_NE(pInfo->GetScroll(), nullptr);
    EXPECT_FALSE(pInfo->GetList()->IsEnabled());
    // The last row exists and the next does not, so the list has exactly DEBUGINFO_ROWS entries.
    ASSERT_EQ(pInfo->GetList()->ItemAt(DEBUGINFO_ROWS - 1) != nullptr, true);
    EXPECT_EQ(pInfo->GetList()->ItemAt(DEBUGINFO_ROWS), nullptr);
    const std::string strTotal = CQString::FromWide(pInfo->GetList()->ItemAt(0)->GetText().GetText()).GetText();
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the total is the first row and begins with this text.
    EXPECT_EQ(strTotal.rfind("Total  triangles ", 0), 0u) << strTotal;
    DebugWindowsClick(pInfo, "refresh");
    // Refreshing has to replace the rows. If it added them to the old ones, there would be an item
    // at DEBUGINFO_ROWS.
    EXPECT_NE(pInfo->GetList()->ItemAt(DEBUGINFO_ROWS - 1), nullptr);
    EXPECT_EQ(pInfo->GetList()->ItemAt(DEBUGINFO_ROWS), nullptr);
    // The wheel scrolls the table by one row; the bar stays in its range.
    CQInput::CEvent down(&CQInput::MOUSE_WHEEL_DOWN);
    CQInput::CEvent up(&CQInput::MOUSE_WHEEL_UP);
    // One turn up moves the bar from 0 to 1. Of the two turns down that follow, the first brings
    // it back to 0 and the second has to leave it there.
    EXPECT_FALSE(pInfo->OnEvent(&up));
    EXPECT_EQ(pInfo->GetScroll()->GetPos(), 1);
    EXPECT_FALSE(pInfo->OnEvent(&down));
    EXPECT_FALSE(pInfo->OnEvent(&down));
    EXPECT_EQ(pInfo->GetScroll()->GetPos(), 0);
    DebugWindowsClick(pInfo, "close");
    // The window is found by its id no longer after the click, so pInfo must not be used from here
    // on. The same goes for the graph and its id 90 below.
    EXPECT_EQ(pDesktop->FindWindowById(80), nullptr);

    CDebugGRFuncUI* pGraph = CDebugGRFuncUI::DynamicCast(pDesktop->LoadLayout("debuggraph", true));
    ASSERT_NE(pGraph, nullptr);
    ASSERT_NE(pGraph->FindChild(CQSID("recalc"), false), nullptr);
    // Both buttons start hidden. The reset button has to appear once Recalc has produced points
    // that can be cleared.
    EXPECT_FALSE(pGraph->FindChild(CQSID("recalc"), false)->IsShown());
    EXPECT_FALSE(pGraph->FindChild(CQSID("reset"), false)->IsShown());
    pGraph->Recalc();
    EXPECT_FALSE(pGraph->GetPoints().empty());
    EXPECT_TRUE(pGraph->FindChild(CQSID("reset"), false)->IsShown());
    DebugWindowsClick(pGraph, "close");
    EXPECT_EQ(pDesktop->FindWindowById(90), nullptr);
}
