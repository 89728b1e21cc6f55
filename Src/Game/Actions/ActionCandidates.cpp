/*
 * Collects the candidates of an action panel, one per id and sorted by rank, and deals them to its
 * places.
 */
#include "Src/Game/Actions/ActionCandidates.h"

bool CActionCandidates::Add(const TActionCandidate& kCandidate)
{
    for (const TActionCandidate& kTaken : m_List)
        if (kTaken.m_sidId == kCandidate.m_sidId)
            return false;
    auto it = m_List.begin();
    // Equal ranks are passed over too, so a later candidate lands behind the earlier ones.
    while (it != m_List.end() && it->m_iRank >= kCandidate.m_iRank)
        ++it;
    m_List.insert(it, kCandidate);
    return true;
}

CActionCandidates::TPlaces CActionCandidates::Deal() const
{
    TPlaces aPlaces {};
    int iNext = 0;
    int iSubmenu = FIRST_SUBMENU_PLACE - 1;
    for (const TActionCandidate& kCandidate : m_List) {
        if (kCandidate.m_bSubmenu) {
            aPlaces[iSubmenu] = kCandidate.m_pAction;
            if (iSubmenu < PLACES - 1)
                ++iSubmenu;
            continue;
        }
        aPlaces[iNext++] = kCandidate.m_pAction;
        // Stopping here keeps the next write inside the array.
        if (iNext == PLACES)
            break;
    }
    return aPlaces;
}
