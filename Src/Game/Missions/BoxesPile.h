#pragma once
// A stack of boxes made of separate box actors. The pile keeps them in
// columns from the bottom up, lowers the boxes above one that ends, hands a
// change of faction on to them and ends them all when it ends itself. It
// fills itself once at start from its definition: "box_height" and the
// "columns" block, one entry a column, each a comma-separated list of box
// definitions from the bottom up.
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Game/Actors/Actor.h"

class BoxesPileItem;

class CBoxesPile : public Actor
{
    QCLASS_DECLARE(CBoxesPile)

public:
    using TColumn = std::vector<BoxesPileItem*>;

    CBoxesPile() = default;
    ~CBoxesPile() override = default;

    bool Start() override;
    void Done() override;
    bool IsTargetable() override { return false; }
    void DumpChecksum(CQVarObject& kOut, bool bVerbose) override;
    bool SetFaction(int iIndex) override;

    // Null outside the grid or before the columns exist.
    TColumn* GetColumn(int i, int j);
    void RemoveItem(BoxesPileItem* pItem);
    bool IsEmpty() const { return m_lstItems.empty(); }

    // Sets up a grid of count x by count y empty columns.
    void SetGrid(int iCountX, int iCountY, const Vec3& kBoxSize);
    // Puts the box on top of column (i, j) and into the item list.
    bool AddItem(BoxesPileItem* pItem, int i, int j);

    const std::list<BoxesPileItem*>& GetItems() const { return m_lstItems; }
    const Vec3& GetBoxSize() const { return m_kBoxSize; }

protected:
    // The boxes the definition names, made above the pile's place.
    void FillFromDefinition();

    std::list<BoxesPileItem*> m_lstItems;
    int32_t m_aiCellCounts[3] = {1, 1, 1};
    Vec3 m_kBoxSize{FixpFromInt(1), FixpFromInt(1), FixpFromInt(1)};
    std::vector<TColumn> m_vecColumns;   // empty until the grid is set
};
