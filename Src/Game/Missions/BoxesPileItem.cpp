/*
 * Ties one box to its pile. The pile pointer gives the owner and receives the removal when the box
 * ends, while the above list contributes its size to the checksum.
 */
#include "Src/Game/Missions/BoxesPileItem.h"

#include "Src/Game/Missions/BoxesPile.h"
#include "library/foundation/CQScalarVariants.h"

BoxesPileItem::BoxesPileItem()
{
    // The cursor never picks a box.
    m_iMouseTarget = 1;
}

bool BoxesPileItem::GetVar(CQSID sidName, CQVariant& out)
{
    return CGameObject::GetVar(sidName, out);
}

void BoxesPileItem::ForgetItem(BoxesPileItem* pItem)
{
    m_lstAbove.remove(pItem);
}

void BoxesPileItem::Done()
{
    // The pile is told first, before the base class ends the actor; a box without a pile skips
    // this.
    if (m_pPile)
        m_pPile->RemoveItem(this);
    Actor::Done();
}

CMapObject* BoxesPileItem::GetOwnerObject(bool)
{
    return m_pPile;
}

void BoxesPileItem::DumpChecksum(CQVarObject& kOut, bool bVerbose)
{
    kOut.SetVar(CQSID("above", true), int_(static_cast<int32_t>(m_lstAbove.size())));
    Actor::DumpChecksum(kOut, bVerbose);
}

QCLASS_REGISTER(BoxesPileItem, Actor)
