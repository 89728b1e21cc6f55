#pragma once
// One box of a boxes pile: a small actor that can be destroyed by itself.
// Ending it lets the boxes above it drop by one box height (the pile's
// work). Neither the cursor nor an attacker targets it.
#include <list>

#include "Src/Game/Actors/Actor.h"

class CBoxesPile;

class BoxesPileItem : public Actor
{
    QCLASS_DECLARE(BoxesPileItem)

public:
    using TBoxList = std::list<BoxesPileItem*>;

    BoxesPileItem();
    ~BoxesPileItem() override = default;

    // Answers as a plain game object, not with the actor's variables.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    using Actor::GetVar;
    void Done() override;
    CMapObject* GetOwnerObject(bool bSecond) override;
    bool IsTargetable() override { return false; }
    void DumpChecksum(CQVarObject& kOut, bool bVerbose) override;

    // Every entry of the box goes from the above list.
    void ForgetItem(BoxesPileItem* pItem);

    TBoxList& GetAbove() { return m_lstAbove; }
    CBoxesPile* GetPile() const { return m_pPile; }
    void SetPile(CBoxesPile* pPile) { m_pPile = pPile; }

protected:
    TBoxList m_lstAbove;            // not owned
    CBoxesPile* m_pPile = nullptr;  // not owned
};
