#pragma once
// The action panel's candidates while it is rebuilt from the selection: one
// per action id, ordered by the rank of the action's owner (commander 100,
// officer 10, others 0; descending, stable), then dealt to the 30 places:
// submenu actions from place 21, staying on place 30 once there, the others
// from place 1.
#include <array>
#include <vector>

#include "library/foundation/CQSID.h"

class CAction;

struct TActionCandidate
{
    CQSID m_sidId;
    int m_iRank = 0;
    bool m_bSubmenu = false;
    CAction* m_pAction = nullptr;
};

class CActionCandidates
{
public:
    enum : int
    {
        PLACES = 30,
        FIRST_SUBMENU_PLACE = 21,   // 1-based
        RANK_COMMANDER = 100,
        RANK_OFFICER = 10,
    };
    using TPlaces = std::array<CAction*, PLACES>;

    // False when a candidate of that id is already taken; otherwise it goes
    // before the first candidate of lower rank, else at the end.
    bool Add(const TActionCandidate& kCandidate);
    // The action of each place (index 0 is place 1), null where none was
    // dealt. A later candidate dealt to a place replaces the earlier one;
    // dealing stops after 30 candidates without the submenu flag.
    TPlaces Deal() const;

    const std::vector<TActionCandidate>& GetList() const { return m_List; }
    void Clear() { m_List.clear(); }

private:
    std::vector<TActionCandidate> m_List;
};
