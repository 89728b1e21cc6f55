/*
 * Keeps boxes in a grid of columns, each ordered from bottom to top, beside a flat list of all
 * boxes in the pile. Start fills an empty pile from its definition, and AddItem enters a box in
 * both places. RemoveItem takes it out of both and lowers the boxes above it. The pile owns its
 * boxes: Done finishes and deletes them before the pile itself ends.
 */
#include "Src/Game/Missions/BoxesPile.h"

#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Missions/BoxesPileItem.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
const char* const kPileFile = "Src/Game/BoxesPile.cpp";

// A definition asking for more is malformed.
const int kMaxPileColumns = 64;
const int kMaxPileBoxesPerColumn = 64;

// "a,b;c" as {{"a", "b"}, {"c"}}, blanks around names dropped.
std::vector<std::vector<std::string>> PileColumnNames(const char* pszText)
{
    // Starting with one column keeps vec.back() valid; an empty text therefore gives one empty
    // column. An empty part, as in "a;;b", keeps its place as an empty column.
    std::vector<std::vector<std::string>> vec(1);
    std::string strName;
    auto EndName = [&]() {
        const size_t b = strName.find_first_not_of(" \t");
        const size_t e = strName.find_last_not_of(" \t");
        // A name of nothing but blanks is dropped; blanks inside a name stay.
        if (b != std::string::npos)
            vec.back().push_back(strName.substr(b, e - b + 1));
        strName.clear();
    };
    for (const char* p = pszText; p && *p; ++p) {
        if (*p == ',') {
            EndName();
        } else if (*p == ';') {
            EndName();
            vec.emplace_back();
        } else {
            strName += *p;
        }
    }
    // The last name has no separator after it.
    EndName();
    return vec;
}
}  // namespace

CBoxesPile::TColumn* CBoxesPile::GetColumn(int i, int j)
{
    if (m_vecColumns.empty() || i < 0 || j < 0 || i >= m_aiCellCounts[0] || j >= m_aiCellCounts[1])
        return nullptr;
    // Cells are stored row by row: in a grid 4 wide, cell (1, 2) is at 1 + 2 * 4 = 9.
    return &m_vecColumns[static_cast<size_t>(i + j * m_aiCellCounts[0])];
}

void CBoxesPile::SetGrid(int iCountX, int iCountY, const Vec3& kBoxSize)
{
    m_aiCellCounts[0] = iCountX;
    m_aiCellCounts[1] = iCountY;
    m_kBoxSize = kBoxSize;
    m_vecColumns.assign(static_cast<size_t>(iCountX * iCountY), TColumn());
}

bool CBoxesPile::AddItem(BoxesPileItem* pItem, int i, int j)
{
    TColumn* pColumn = GetColumn(i, j);
    if (!pItem || !pColumn)
        return false;
    // Only the box directly underneath records the new one as above it. This must happen before
    // the push, while back() is still that box.
    if (!pColumn->empty())
        pColumn->back()->GetAbove().push_back(pItem);
    pColumn->push_back(pItem);
    m_lstItems.push_back(pItem);
    pItem->SetPile(this);
    return true;
}

void CBoxesPile::RemoveItem(BoxesPileItem* pItem)
{
    for (auto it = m_lstItems.begin(); it != m_lstItems.end();) {
        BoxesPileItem* pEntry = *it;
        // Taken before the erase, which invalidates the current iterator.
        auto itNext = std::next(it);
        if (pEntry == pItem) {
            pItem->SetPile(nullptr);
            m_lstItems.erase(it);
        } else {
            // The remaining boxes drop their own references to the leaving one, so none keeps a
            // pointer to a box about to be deleted.
            pEntry->ForgetItem(pItem);
        }
        it = itNext;
    }
    BaseMap* pMap = GetMap();
    const bool bTearingDown = pMap && pMap->IsTearingDown();
    for (int i = 0; i < m_aiCellCounts[0]; ++i) {
        for (int j = 0; j < m_aiCellCounts[1]; ++j) {
            TColumn* pColumn = GetColumn(i, j);
            if (!pColumn)
                continue;
            size_t k = 0;
            while (k < pColumn->size() && (*pColumn)[k] != pItem)
                ++k;
            if (k == pColumn->size())
                continue;
            // Boxes above the gap move down one slot. Removing A from A, B, C gives B, C, C, with
            // B and C each lowered by one box height; pop_back then drops the spare C.
            for (size_t p = k; p + 1 < pColumn->size(); ++p) {
                (*pColumn)[p] = (*pColumn)[p + 1];
                // A closing map leaves the boxes where they are.
                if (bTearingDown)
                    continue;
                Vec3 kPos = (*pColumn)[p]->GetPosition();
                kPos.z = kPos.z - m_kBoxSize.z;
                (*pColumn)[p]->SetPos(kPos);
            }
            pColumn->pop_back();
        }
    }
}

void CBoxesPile::FillFromDefinition()
{
    CQVarObject* pVars = GetDefinitionVars();
    CQString strColumns;
    if (!pVars || !pVars->GetStr(strColumns, CQSID("columns", true)))
        return;
    // The height is 1 unless the definition gives one, and it serves as the box size and the
    // spacing in both directions.
    TFixp xHeight = FixpFromInt(1);
    pVars->GetFixp(CQSID("box_height", true), xHeight);
    const std::vector<std::vector<std::string>> vecNames = PileColumnNames(strColumns.GetText());
    const int iColumns = static_cast<int>(vecNames.size());
    // Both limits are checked before the grid or any box is made, so a malformed definition leaves
    // the pile empty and not half built.
    if (iColumns > kMaxPileColumns)
        return;
    for (const std::vector<std::string>& vec : vecNames)
        if (static_cast<int>(vec.size()) > kMaxPileBoxesPerColumn)
            return;
    SetGrid(iColumns, 1, Vec3{xHeight, xHeight, xHeight});
    const Vec3 kBase = GetPosition();
    for (int i = 0; i < iColumns; ++i) {
        const std::vector<std::string>& vec = vecNames[static_cast<size_t>(i)];
        // The level comes from the place in the text, so a name that yields no box leaves its
        // level free.
        for (size_t k = 0; k < vec.size(); ++k) {
            // With a box height of 2, the third box (k = 2) of the second column (i = 1) stands at
            // x + 2 and z + 4.
            const Vec3 kAt{kBase.x + FixpFromInt(i) * xHeight, kBase.y,
                           kBase.z + FixpFromInt(static_cast<int>(k)) * xHeight};
            CMapObject* pMade =
                CMapObject::Create(CQSID(vec[k].c_str(), true), kAt, GetFaction(), nullptr, "", nullptr, 0);
            // An object of another class stays on the map as it was made.
            if (BoxesPileItem* pBox = pMade ? BoxesPileItem::DynamicCast(pMade) : nullptr)
                AddItem(pBox, i, 0);
        }
    }
}

bool CBoxesPile::Start()
{
    if (!Actor::Start())
        return false;
    // A pile that already has boxes or a grid keeps them and is not filled a second time.
    if (m_lstItems.empty() && m_vecColumns.empty())
        FillFromDefinition();
    return true;
}

void CBoxesPile::Done()
{
    // The front is read anew each round because a box's Done changes the list, which would make a
    // held iterator unsafe.
    while (!m_lstItems.empty()) {
        BoxesPileItem* pBox = m_lstItems.front();
        if (MoveObjectLogOn() && !(pBox->GetStateBits() & 1u))
            LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", kPileFile, __LINE__);
        pBox->Done();
        // Done takes the box out; one that stayed must not stop the walk.
        if (!m_lstItems.empty() && m_lstItems.front() == pBox) {
            pBox->SetPile(nullptr);
            m_lstItems.pop_front();
        }
        delete pBox;
    }
    Actor::Done();
}

bool CBoxesPile::SetFaction(int iIndex)
{
    // The loop below tests the pile's old faction, so the base class may change it only after the
    // boxes are done.
    if (iIndex == GetFaction())
        return true;
    // A pile without a faction leaves its boxes as they are.
    if (GetFaction() != 0)
        for (BoxesPileItem* pBox : m_lstItems)
            pBox->SetFaction(iIndex);
    return Actor::SetFaction(iIndex);
}

void CBoxesPile::DumpChecksum(CQVarObject& kOut, bool bVerbose)
{
    // The number of boxes joins the checksum, so two piles that differ in it give different dumps.
    kOut.SetVar(CQSID("items", true), int_(static_cast<int32_t>(m_lstItems.size())));
    Actor::DumpChecksum(kOut, bVerbose);
}

QCLASS_REGISTER(CBoxesPile, Actor)

// The boxes' class table in the module "actors".
const TScriptRegistrar s_BoxesPileItemClass({"actors", nullptr, "BoxesPileItem", nullptr, nullptr});
