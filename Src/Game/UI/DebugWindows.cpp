/*
 * Holds two developer windows: one tabulates what the scene contains, the other plots a function.
 * For the table, Refresh chooses the scene to ask, CountDebugInfo clears the rows, walks the
 * roots, counts bones and sums the kinds, and DebugInfoRowTexts turns each row into the columns of
 * one list line. The counting reaches the game only through IDebugInfoScene, so another scene can
 * take its place. The graph stores points in function coordinates and maps them at drawing time,
 * so zooming or shifting needs no new points. Both windows delete themselves on "close"; nothing
 * may touch them afterwards.
 */
#include "Src/Game/UI/DebugWindows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "library/foundation/CQFormatCheck.h"
#include "library/foundation/CQTexts.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/ui/CQBtnUI.h"
#include "library/ui/CQListUI.h"
#include "library/ui/CQScrollUI.h"

namespace
{
// Indexed by EDebugInfoRow, so the order must follow the enum. The keys are looked up exactly as
// spelled here.
const char* const s_apszDebugInfoRowLabels[DEBUGINFO_ROWS] = {
    "dev_debuginfouitotal",          "dev_debuginfouiterrain", "dev_debuginfouitrees", "dev_debuginfouiactors",
    "dev_debuginfouiembelishments", "dev_debuginfouidecals",  "dev_debuginfouiothers",
};

// Climbs the parent chain starting with the object itself, so a root counts as being under itself.
// A null root contains nothing.
bool DebugInfoIsUnder(NiAVObject* pObject, NiNode* pRoot)
{
    if (!pRoot)
        return false;
    for (NiAVObject* p = pObject; p; p = p->GetParent())
        if (p == pRoot)
            return true;
    return false;
}

// The owning world object decides first, so a tree that hangs below the terrain root still counts
// as a tree. Only a node without an owner is sorted by root, and decals are tested before terrain
// so that they win if one root lies inside the other.
int DebugInfoNodeRow(IDebugInfoScene& kScene, NiNode* pNode)
{
    const int iRow = kScene.GetWorldObjectRow(pNode);
    if (iRow >= 0)
        return iRow;
    if (DebugInfoIsUnder(pNode, kScene.GetDecalRoot()))
        return DEBUGINFO_DECALS;
    if (DebugInfoIsUnder(pNode, kScene.GetTerrainRoot()))
        return DEBUGINFO_TERRAIN;
    return DEBUGINFO_OTHERS;
}

bool DebugInfoHasAlpha(const NiPixelLayout& kLayout)
{
    switch (kLayout.m_eKind)
    {
    case NiPixelLayout::LAYOUT_RGBA:
    case NiPixelLayout::LAYOUT_PALA:
    case NiPixelLayout::LAYOUT_DXT3:
    case NiPixelLayout::LAYOUT_DXT5:
        return true;
    default:
        return false;
    }
}

// Adds in 64 bits and stops at the top of the 32-bit range: 2147483647 plus 1 stays 2147483647
// instead of overflowing.
void DebugInfoAddInt(int32_t& iCounter, int64_t iValue)
{
    const int64_t iSum = int64_t(iCounter) + iValue;
    iCounter = static_cast<int32_t>(std::min<int64_t>(iSum, INT32_MAX));
}

void DebugInfoCountGeometry(NiGeometry* pGeometry, TDebugInfoCounters& kRow)
{
    NiGeometryData* pData = pGeometry->GetModelData();
    if (pData)
    {
        DebugInfoAddInt(kRow.m_iVertices, pData->GetVertexCount());
        // Data that is not triangle based adds its vertices but no triangles.
        if (NiTriBasedGeomData* pTris = DynamicCast<NiTriBasedGeomData>(pData))
        {
            DebugInfoAddInt(kRow.m_iTriangles, pTris->GetTriangleCount());
            DebugInfoAddInt(kRow.m_iDrawnTriangles, pTris->GetActiveTriangleCount());
        }
    }
    DebugInfoAddInt(kRow.m_iGeometries, 1);

    NiTexturingProperty* pTexturing =
        DynamicCast<NiTexturingProperty>(pGeometry->GetPropertyByType(NiProperty::TEXTURING));
    NiTexture* pTexture = pTexturing ? pTexturing->GetBaseTexture() : nullptr;
    if (!pTexture)
        return;
    NiSourceTexture* pSource = DynamicCast<NiSourceTexture>(pTexture);
    const char* pszFile = pSource ? pSource->GetFileName() : nullptr;
    // Base textures without a file name share this one name, so a row lists them as a single
    // entry.
    const CQString name(pszFile && *pszFile ? pszFile : "unknown file");
    // Returning here also skips the size below, so a texture used by fifty geometries of one row
    // adds its bytes once.
    for (const CQString& known : kRow.m_kTextures)
        if (known.Equals(name.GetText()))
            return;
    kRow.m_kTextures.push_back(name);
    NiPixelData* pPixels = pSource ? pSource->GetPixelData() : nullptr;
    if (pPixels)
    {
        // Multiplying as doubles keeps large dimensions from overflowing an integer. A 512 x 256
        // texture counts 524288 bytes with alpha and 393216 without.
        const double dBytes = double(pPixels->GetWidth()) * double(pPixels->GetHeight()) *
                              (DebugInfoHasAlpha(pPixels->GetLayout()) ? 4.0 : 3.0);
        kRow.m_fTextureBytes += static_cast<float>(dBytes);
    }
}

// Geometry is counted in iRow, the row of the node directly above it, while each child node gets a
// row of its own and does not inherit iRow. The node passed in is neither tested for visibility
// nor counted, which matters for the roots.
void DebugInfoWalk(IDebugInfoScene& kScene, NiNode* pNode, int iRow, TDebugInfoCounters* aRows)
{
    for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
    {
        // Child slots can be empty. Skipping a culled or out-of-view child drops everything below
        // it too.
        NiAVObject* pChild = pNode->GetAt(i);
        if (!pChild || pChild->GetAppCulled() || !kScene.IsInView(pChild))
            continue;
        if (NiNode* pChildNode = DynamicCast<NiNode>(pChild))
        {
            const int iChildRow = DebugInfoNodeRow(kScene, pChildNode);
            DebugInfoWalk(kScene, pChildNode, iChildRow, aRows);
            // Adds the node's number of children, not 1: a node with three children raises its row
            // by 3.
            DebugInfoAddInt(aRows[iChildRow].m_iNodes, pChildNode->GetChildCount());
        }
        else if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pChild))
        {
            DebugInfoCountGeometry(pGeometry, aRows[iRow]);
        }
    }
}

// The match is case-sensitive and looks only at the start: "Bone07" and "Bip01 Spine" pass,
// "bone07" does not. An object without a name is no bone.
bool DebugInfoIsBoneName(const char* pszName)
{
    return pszName && (std::strncmp(pszName, "Bone", 4) == 0 || std::strncmp(pszName, "Bip01", 5) == 0);
}

// Unlike DebugInfoWalk this ignores culling and the view, so bones of hidden objects count as
// well. It starts with the object itself, and a bone without an owning world object goes to the
// others.
void DebugInfoCountBones(IDebugInfoScene& kScene, NiAVObject* pObject, TDebugInfoCounters* aRows)
{
    if (DebugInfoIsBoneName(pObject->GetName()))
    {
        const int iRow = kScene.GetWorldObjectRow(pObject);
        DebugInfoAddInt(aRows[iRow >= 0 ? iRow : DEBUGINFO_OTHERS].m_iBones, 1);
    }
    if (NiNode* pNode = DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
            if (NiAVObject* pChild = pNode->GetAt(i))
                DebugInfoCountBones(kScene, pChild, aRows);
}

CQStringW DebugInfoText(const char* pszKey)
{
    CQStringW strText;
    if (g_Texts)
        g_Texts->GetText(strText, pszKey, 0);
    return strText;
}

CQStringW DebugInfoIntText(const char* pszKey, int32_t iValue)
{
    const CQStringW strFormat = DebugInfoText(pszKey);
    CQStringW strText;
    // The format comes from the text table, so its specifiers are checked against the single
    // integer before use; a mismatch in printf-style formatting would be undefined behaviour.
    if (FormatFitsArguments(strFormat.GetText(), "i"))
        strText.Format(strFormat.GetText(), iValue);
    else
        strText.Format(u"%d", iValue);
    return strText;
}

// The game's view: the main camera and the current map.
class CDebugInfoGameScene : public IDebugInfoScene
{
public:
    bool IsInView(NiAVObject* pObject) override
    {
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        const SphereBound& kBound = pObject->GetWorldBound();
        // Without an application there is no camera to ask, and everything counts as visible.
        return !pApp || CBaseApp::IsSphereInView(pApp->GetCamera(), kBound.m_kCenter, kBound.m_fRadius);
    }
    int GetWorldObjectRow(NiAVObject* pObject) override
    {
        CWorldObject* pOwner = FindWorldObjectForNode(pObject, false);
        if (!pOwner)
            return -1;
        const struct
        {
            const char* pszClass;
            int iRow;
        } aKinds[] = {{"CTreeST", DEBUGINFO_TREES},
                      {"CActor", DEBUGINFO_ACTORS},
                      {"CEmbelishment", DEBUGINFO_EMBELLISHMENTS}};
        // The classes are looked up by name, and one that is not registered is passed over.
        // Derived classes match too, and the first match wins.
        for (const auto& kind : aKinds)
        {
            const TClassRecord* pRecord = FindClassByName(kind.pszClass);
            if (pRecord && IsClassDerivedFrom(pOwner->GetClass(), pRecord))
                return kind.iRow;
        }
        // An owner of another kind gives the others row, not -1, so DebugInfoNodeRow does not go
        // on to try the decal and terrain roots.
        return DEBUGINFO_OTHERS;
    }
    NiNode* GetDecalRoot() override { return MapRoot(BaseMap::ROOT_DECAL); }
    NiNode* GetTerrainRoot() override { return MapRoot(BaseMap::ROOT_TERRAIN); }

    static NiNode* MapRoot(BaseMap::ESceneRoot eRoot)
    {
        IMapHost* pHost = IMapHost::GetCurrent();
        BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
        return pMap ? pMap->GetSceneRoot(eRoot) : nullptr;
    }
};
}  // namespace

void CountDebugInfo(IDebugInfoScene& kScene, const std::vector<NiNode*>& roots, NiNode* pBoneRoot,
                    TDebugInfoCounters aRows[DEBUGINFO_ROWS])
{
    // The caller's rows are reused from one refresh to the next, so without clearing them the
    // counts would pile up.
    for (int i = 0; i < DEBUGINFO_ROWS; ++i)
        aRows[i] = TDebugInfoCounters();
    // Geometry directly below a root lands in the others row, since no node in between gives it a
    // kind.
    for (NiNode* pRoot : roots)
        if (pRoot)
            DebugInfoWalk(kScene, pRoot, DEBUGINFO_OTHERS, aRows);
    if (pBoneRoot)
        DebugInfoCountBones(kScene, pBoneRoot, aRows);
    TDebugInfoCounters& kTotal = aRows[DEBUGINFO_TOTAL];
    // Starts after the total's own row, so the total never adds itself. This relies on
    // DEBUGINFO_TOTAL being the first row of the enum.
    for (int i = DEBUGINFO_TOTAL + 1; i < DEBUGINFO_ROWS; ++i)
    {
        const TDebugInfoCounters& kRow = aRows[i];
        DebugInfoAddInt(kTotal.m_iTriangles, kRow.m_iTriangles);
        DebugInfoAddInt(kTotal.m_iDrawnTriangles, kRow.m_iDrawnTriangles);
        DebugInfoAddInt(kTotal.m_iVertices, kRow.m_iVertices);
        DebugInfoAddInt(kTotal.m_iNodes, kRow.m_iNodes);
        DebugInfoAddInt(kTotal.m_iGeometries, kRow.m_iGeometries);
        DebugInfoAddInt(kTotal.m_iBones, kRow.m_iBones);
        // Lists are joined without removing repeats: a file used by both trees and actors appears
        // twice in the total, and its bytes are likewise added twice.
        kTotal.m_kTextures.insert(kTotal.m_kTextures.end(), kRow.m_kTextures.begin(), kRow.m_kTextures.end());
        kTotal.m_fTextureBytes += kRow.m_fTextureBytes;
    }
}

// Gives nine texts for a valid row, the title and eight columns, and none for a row out of range.
// Refresh joins them in this order, so the order here is the order of the columns.
std::vector<CQStringW> DebugInfoRowTexts(int iRow, const TDebugInfoCounters& kRow)
{
    std::vector<CQStringW> texts;
    if (iRow < 0 || iRow >= DEBUGINFO_ROWS)
        return texts;
    const CQStringW strLabel = DebugInfoText(s_apszDebugInfoRowLabels[iRow]);
    const CQStringW strTitle = DebugInfoText("dev_debuginfouititle");
    CQStringW strText;
    if (FormatFitsArguments(strTitle.GetText(), "s"))
        strText.Format(strTitle.GetText(), strLabel.GetText());
    else
        strText = strLabel;
    texts.push_back(strText);
    texts.push_back(DebugInfoIntText("dev_debuginfouitrtot", kRow.m_iTriangles));
    texts.push_back(DebugInfoIntText("dev_debuginfouitrreal", kRow.m_iDrawnTriangles));
    texts.push_back(DebugInfoIntText("dev_debuginfouivertcs", kRow.m_iVertices));
    texts.push_back(DebugInfoIntText("dev_debuginfouinodes", kRow.m_iNodes));
    texts.push_back(DebugInfoIntText("dev_debuginfouigeometr", kRow.m_iGeometries));
    texts.push_back(DebugInfoIntText("dev_debuginfouitexcnt", static_cast<int32_t>(kRow.m_kTextures.size())));
    const CQStringW strBytes = DebugInfoText("dev_debuginfouitexsz");
    CQStringW strSize;
    // The size is passed as a double because that is what "%f" and "%g" read from a variable
    // argument list.
    if (FormatFitsArguments(strBytes.GetText(), "f"))
        strSize.Format(strBytes.GetText(), double(kRow.m_fTextureBytes));
    else
        strSize.Format(u"%g", double(kRow.m_fTextureBytes));
    texts.push_back(strSize);
    texts.push_back(DebugInfoIntText("dev_debuginfouibonescnt", kRow.m_iBones));
    return texts;
}

//----------------------------------------------------------------------------
// CDebugInfoUI

bool CDebugInfoUI::ChildrenReady()
{
    if (!CQWndUI::ChildrenReady())
        return false;
    CQUIDesktop* pDesktop = GetDesktop();
    // Either pointer stays null when the layout lacks the control or it has another class; Refresh
    // and ScrollTo then do nothing.
    m_pScroll = pDesktop ? CQScrollUI::DynamicCast(pDesktop->FindWindowById(SCROLL_ID)) : nullptr;
    m_pList = pDesktop ? CQListUI::DynamicCast(pDesktop->FindWindowById(LIST_ID)) : nullptr;
    if (m_pList)
        m_pList->SetEnabled(false);
    Refresh();
    return true;
}

void CDebugInfoUI::Refresh()
{
    if (!m_pList || !m_pScroll)
        return;
    // The loop ends only because deleting an item takes it out of the list, which brings the next
    // one to index 0.
    while (CQListUI::CItemUI* pItem = m_pList->ItemAt(0))
        delete pItem;

    CDebugInfoGameScene kGame;
    // A scene set through SetScene replaces only the questions about view, owner and roots; the
    // trees walked below still come from the application and the current map. kGame lives on the
    // stack, so the reference must not outlast this call.
    IDebugInfoScene& kScene = m_pScene ? *m_pScene : kGame;
    std::vector<NiNode*> roots;
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    NiNode* pAppRoot = pApp ? pApp->GetSceneRoot() : nullptr;
    // May be null; CountDebugInfo skips null roots.
    roots.push_back(pAppRoot);
    // The map's own root, unless the application's tree holds it already.
    NiNode* pMapRoot = CDebugInfoGameScene::MapRoot(BaseMap::ROOT_MAP);
    // Without an application root the test is false, so the map's root is then walked alone.
    if (pMapRoot && !DebugInfoIsUnder(pMapRoot, pAppRoot))
        roots.push_back(pMapRoot);
    CountDebugInfo(kScene, roots, pAppRoot, m_aRows);

    for (int iRow = 0; iRow < DEBUGINFO_ROWS; ++iRow)
    {
        const std::vector<CQStringW> texts = DebugInfoRowTexts(iRow, m_aRows[iRow]);
        CQStringW strLine;
        for (size_t i = 0; i < texts.size(); ++i)
        {
            if (i > 0)
                strLine.AppendString(CQStringW(u"  "));
            strLine.AppendString(texts[i]);
        }
        // The item is not kept here; the loop at the top of the next Refresh finds it through the
        // list and deletes it.
        CQListUI::CItemUI* pItem = new CQListUI::CItemUI;
        pItem->Create(m_pList, 20, iRow);
        pItem->SetText(strLine);
    }
    // Bar positions are row indices, so seven rows give a range of 6.
    m_pScroll->SetRange(DEBUGINFO_ROWS - 1);
    ScrollTo(0);
}

void CDebugInfoUI::ScrollTo(int32_t iPos)
{
    if (!m_pScroll || !m_pList)
        return;
    m_pScroll->SetPos(iPos);
    // Reads the position back from the bar instead of using iPos, so the list follows what the bar
    // accepted.
    if (CQListUI::CItemUI* pItem = m_pList->ItemAt(m_pScroll->GetPos()))
        m_pList->ScrollToItem(pItem);
}

// Returns false for the events it has dealt with and leaves the rest to the base window.
bool CDebugInfoUI::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    if (uId == 0)
        return true;
    if (uId == CQScrollUI::EV_LINE || uId == CQScrollUI::EV_POS || uId == CQScrollUI::EV_PAGE)
    {
        const CQScrollUI::CScrollEvent* pScroll = CQScrollUI::CScrollEvent::DynamicCast(pEvent);
        // Page events are consumed as well but do not scroll.
        if (m_pScroll && pScroll && uId != CQScrollUI::EV_PAGE)
        {
            const int32_t iValue = m_pScroll->IsVertical() ? pScroll->m_iVertical : pScroll->m_iHorizontal;
            // A line event carries a step and a position event a target: from position 2, a value
            // of 1 leads to 3 for the first and to 1 for the second.
            ScrollTo(uId == CQScrollUI::EV_LINE ? m_pScroll->GetPos() + iValue : iValue);
        }
        return false;
    }
    if (uId == CQInput::MOUSE_WHEEL_UP || uId == CQInput::MOUSE_WHEEL_DOWN)
    {
        if (m_pScroll)
            ScrollTo(m_pScroll->GetPos() + (uId == CQInput::MOUSE_WHEEL_UP ? 1 : -1));
        return false;
    }
    if (uId == CQBtnUI::BUTTON_CLICKED)
    {
        const CQBtnUI::CClickEvent* pClick = CQBtnUI::CClickEvent::DynamicCast(pEvent);
        if (pClick && pClick->m_sidButtonName == CQSID("close"))
        {
            // The button's click returns straight after this.
            delete this;
            return false;
        }
        if (pClick && pClick->m_sidButtonName == CQSID("refresh"))
            Refresh();
        return false;
    }
    return CQWndUI::OnEvent(pEvent);
}

//----------------------------------------------------------------------------
// CDebugGRFuncUI

bool CDebugGRFuncUI::ChildrenReady()
{
    // Clears the function pointer, so SetFunction has an effect only when called after this.
    if (!CQWndUI::ChildrenReady())
        return false;
    m_fZoom = 1.0f;
    m_pfnFunction = nullptr;
    ShowButton("recalc", false);
    Reset();
    return true;
}

void CDebugGRFuncUI::ShowButton(const char* pszName, bool bShown)
{
    // A layout without the named button is accepted; the call then does nothing.
    if (CQWndUI* pButton = FindChild(CQSID(pszName), true))
        pButton->SetShown(bShown);
}

// Drops the points only; view, zoom and function stay. The button hides because nothing is left to
// clear, and AddPoint shows it again.
void CDebugGRFuncUI::Reset()
{
    m_kPoints.clear();
    ShowButton("reset", false);
}

void CDebugGRFuncUI::AddPoint(float x, float y)
{
    m_kPoints.push_back({x, y});
    ShowButton("reset", true);
}

void CDebugGRFuncUI::SetView(float fXFrom, float fXTo, float fYFrom, float fYTo)
{
    m_afView[0] = fXFrom;
    m_afView[1] = fXTo;
    m_afView[2] = fYFrom;
    m_afView[3] = fYTo;
}

void CDebugGRFuncUI::Recalc()
{
    // Without this the new points would join on to the old ones.
    Reset();
    TRect rc = GetRect();
    // Turns the window's virtual units into screen pixels, so that the function is sampled once
    // per pixel of width.
    if (CQUIDesktop* pDesktop = GetDesktop())
        pDesktop->VirtualToScreen(rc.iLeft, rc.iTop, rc.iRight, rc.iBottom);
    const int32_t n = std::max(0, rc.Width());
    const float fN = static_cast<float>(n);
    // The y range runs from 0 to the function's value at the right edge, not to its largest value:
    // a squaring function over 100 pixels gives x 0 to 100 and y 0 to 10000. Without a function
    // the graph is y = x.
    SetView(0.0f, fN, 0.0f, m_pfnFunction ? m_pfnFunction(fN) : fN);
    // Both ends are included, so a width of 200 gives 201 points.
    for (int32_t i = 0; i <= n; ++i)
    {
        const float x = static_cast<float>(i);
        AddPoint(x, m_pfnFunction ? m_pfnFunction(x) : x);
    }
}

// The zoom multiplies the limits of the view, so a larger zoom shows a wider range and a smaller
// graph. With x from 0 to 100, zoom 2 and a window at left 10 and 200 wide, x = 50 is a quarter of
// the range 0 to 200 and lands at 60.
void CDebugGRFuncUI::MapPoint(const TPoint& kPoint, int32_t& iX, int32_t& iY)
{
    const TRect rc = GetRect();
    const float fX0 = m_afView[0] * m_fZoom, fX1 = m_afView[1] * m_fZoom;
    const float fY0 = m_afView[2] * m_fZoom, fY1 = m_afView[3] * m_fZoom;
    // An empty range would divide by zero; its points go to the left or bottom edge instead.
    const float fU = fX1 != fX0 ? (kPoint.x - fX0) / (fX1 - fX0) : 0.0f;
    const float fV = fY1 != fY0 ? (kPoint.y - fY0) / (fY1 - fY0) : 0.0f;
    const double dX = double(rc.iLeft) + double(fU) * rc.Width();
    // Measured up from the bottom, because window coordinates grow downwards and the graph's y
    // grows upwards.
    const double dY = double(rc.iBottom) - double(fV) * rc.Height();
    auto ToPixel = [](double d) {
        // Written as a negated test so that NaN, which fails both comparisons, is caught too. The
        // limit also keeps the rounded value inside 32 bits.
        if (!(d > -1e9 && d < 1e9))
            return int32_t(0);
        return static_cast<int32_t>(std::lround(d));
    };
    iX = ToPixel(dX);
    iY = ToPixel(dY);
}

void CDebugGRFuncUI::DrawText(float fTime)
{
    CQWndUI::DrawText(fTime);
    CDraw* pDraw = GetDraw();
    if (!pDraw)
        return;
    // Each line joins a point to the one before it, so fewer than two points draw nothing.
    for (size_t i = 1; i < m_kPoints.size(); ++i)
    {
        int32_t iX0, iY0, iX1, iY1;
        MapPoint(m_kPoints[i - 1], iX0, iY0);
        MapPoint(m_kPoints[i], iX1, iY1);
        pDraw->DrawLine(iX0, iY0, iX1, iY1, 0.0f, 1.0f, 0.0f, 1.0f, 1);
    }
}

bool CDebugGRFuncUI::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    if (uId == 0)
        return true;
    if (uId == CQBtnUI::BUTTON_CLICKED)
    {
        const CQBtnUI::CClickEvent* pClick = CQBtnUI::CClickEvent::DynamicCast(pEvent);
        // A click event of another type, or from a button not named below, returns true and is not
        // consumed here.
        if (!pClick)
            return true;
        if (pClick->m_sidButtonName == CQSID("reset"))
            Reset();
        else if (pClick->m_sidButtonName == CQSID("recalc"))
            Recalc();
        else if (pClick->m_sidButtonName == CQSID("close"))
        {
            // The button's click returns straight after this.
            delete this;
            return false;
        }
        else
            return true;
        return false;
    }
    if (uId == CQInput::MOUSE_WHEEL_UP || uId == CQInput::MOUSE_WHEEL_DOWN)
    {
        const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
        const uint32_t uFlags = pInput ? pInput->m_uFlags : 0;
        const float fStep = uId == CQInput::MOUSE_WHEEL_UP ? 30.0f : -30.0f;
        // Flag 0x20 shifts the y range and flag 8 the x range, with 0x20 winning when both are
        // set; without either the wheel zooms. Shifts are in view units before the zoom is
        // applied. Wheel up lowers the zoom, so from 1.0 a range of 0 to 100 becomes 0 to 90 and
        // the graph grows.
        if (uFlags & 0x20)
        {
            m_afView[2] += fStep;
            m_afView[3] += fStep;
        }
        else if (uFlags & 8)
        {
            m_afView[0] += fStep;
            m_afView[1] += fStep;
        }
        else
            m_fZoom += uId == CQInput::MOUSE_WHEEL_UP ? -0.1f : 0.1f;
        return false;
    }
    // Compares only the category bits, so it takes every event that shares the category of
    // MOUSE_MOVE. The click and wheel tests stand before it so that it cannot take those.
    if ((uId & EVENT_CATEGORY_MASK) == (CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK))
        return false;
    return CQWndUI::OnEvent(pEvent);
}

QCLASS_REGISTER(CDebugInfoUI, CQWndUI)
QCLASS_REGISTER(CDebugGRFuncUI, CQWndUI)
