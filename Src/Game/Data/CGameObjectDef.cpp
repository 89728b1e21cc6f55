/*
 * Builds a game definition from its tree, with the optional placement record on the heap and the
 * named sounds in a list. InitFromTree lets the base read first and then replaces both; Clone
 * copies both before PostLoad runs on the copy. PostLoad goes on only if the base step succeeds,
 * then gives a faction-slot variant the cost found under slot 0 in g_Data.
 */
#include "Src/Game/Data/CGameObjectDef.h"

#include "Src/Common/Data/CData.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

CGameObjectDef::~CGameObjectDef()
{
    delete m_pPlace;
}

bool CGameObjectDef::ReadPlaceInfo(CQVarTree* pTree, TPlaceInfo& out)
{
    static const CQSID s_sidPlace("place", true);
    TVarTreeItem* pPlace = pTree ? pTree->FindChild(s_sidPlace) : nullptr;
    if (!pPlace || !pPlace->m_pSubtree)
        return false;
    CQVarTree& place = *pPlace->m_pSubtree;
    // Reset first, so a field the tree leaves out gets its default; on a false return the caller's
    // record is untouched.
    out = TPlaceInfo();
    CQString placeOn;
    if (place.GetStr(placeOn, CQSID("place_on_id", true)) && !placeOn.IsEmpty())
        out.m_sidPlaceOnId = CQSID(placeOn.GetText(), true);
    place.GetFixp(CQSID("sticky_radius", true), out.m_kStickyRadius);
    int iNeutral = 0;
    if (place.GetInt(CQSID("neutral_only", true), iNeutral))
        out.m_bNeutralOnly = iNeutral != 0;
    return true;
}

bool CGameObjectDef::InitFromTree(TVarTreeItem* pEntry)
{
    if (!CObjectDef::InitFromTree(pEntry))
        return false;
    // Old data goes before the new tree is read, so a tree without "place" leaves null and not a
    // stale record.
    delete m_pPlace;
    m_pPlace = nullptr;
    m_lstSounds.clear();
    if (!m_spTree)
        return true;
    TPlaceInfo kPlace;
    if (ReadPlaceInfo(m_spTree, kPlace))
        m_pPlace = new TPlaceInfo(kPlace);
    m_lstSounds = ReadSounds(m_spTree);
    return true;
}

CGameObjectDef::TSoundList CGameObjectDef::ReadSounds(CQVarTree* pTree)
{
    static const CQSID s_sidSounds("sounds", true);
    TSoundList lstSounds;
    TVarTreeItem* pSounds = pTree ? pTree->FindChild(s_sidSounds) : nullptr;
    if (!pSounds || !pSounds->m_pSubtree)
        return lstSounds;
    CQVarTree& sounds = *pSounds->m_pSubtree;
    for (int i = 0; i < sounds.GetItemCount(); ++i) {
        TVarTreeItem* pItem = sounds.GetItem(i);
        if (!pItem || pItem->m_sidName.IsNull())
            continue;
        const str* pText = pItem->m_pValue ? str::DynamicCast(pItem->m_pValue) : nullptr;
        const CQString text = pText ? pText->m_Text : (pItem->m_pValue ? pItem->m_pValue->ToValueText() : CQString());
        lstSounds.push_back({pItem->m_sidName, text});
    }
    return lstSounds;
}

CGameObjectDef::TSoundList CGameObjectDef::SoundsOf(const CObjectDef* pDef)
{
    if (const CGameObjectDef* pGameDef = CGameObjectDef::DynamicCast(pDef))
        return pGameDef->GetSounds();
    return pDef ? ReadSounds(pDef->m_spTree) : TSoundList();
}

CObjectDef* CGameObjectDef::Clone(bool bPostLoad)
{
    // The base copy skips its post-load, which has to wait until the copy has its place and
    // sounds. The placement gets its own allocation because each definition deletes its own.
    CGameObjectDef* pCopy = DynamicCast(CObjectDef::Clone(false));
    if (!pCopy)
        return nullptr;
    if (m_pPlace)
        pCopy->m_pPlace = new TPlaceInfo(*m_pPlace);
    pCopy->m_lstSounds = m_lstSounds;
    if (bPostLoad && pCopy->m_spTree)
        pCopy->PostLoad();
    return pCopy;
}

bool CGameObjectDef::PostLoad()
{
    if (!CObjectDef::PostLoad())
        return false;
    // Slot 0 is the generic definition and keeps its own cost.
    if (m_ucFactionSlot != 0 && g_Data) {
        if (CObjectDef* pGeneric = g_Data->GetObjectDef(m_kId, 0); pGeneric && pGeneric != this)
            m_kCost = pGeneric->m_kCost;
    }
    return true;
}

QCLASS_REGISTER(CGameObjectDef, CObjectDef)
