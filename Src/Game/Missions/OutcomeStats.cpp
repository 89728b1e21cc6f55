/*
 * Sums one kind of statistic for each player slot and, on request, ranks the slots by it. A total
 * joins the counts kept in the object definitions with the counters of the slot's faction on the
 * map, when a map is given. Slots not held by a human stay at 0 but still take part in the
 * ranking. Slot i matches definition entry and faction i + 1.
 */
#include "Src/Game/Missions/OutcomeStats.h"

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Profiles/PlayerForce.h"

namespace
{
int64_t OutcomeCounterOfKind(const CObjectDef::TTotals& kTotals, int iKind)
{
    switch (iKind) {
    case 1:
        return kTotals.m_iDamageDone;
    case 2:
        return kTotals.m_iHealingDone;
    case 3:
        return kTotals.m_iKills;
    case 4:
        return kTotals.m_iDeaths;
    case 6:
        return kTotals.m_iDamageTaken;
    default:
        return 0;
    }
}

// The counter c0 to c5 a kind sums; -1 for none.
int OutcomeCounterIndex(int iKind)
{
    // Indexed by kind: kind 3 reads counter 4 and kind 6 reads counter 1, while kinds 0 and 5 have
    // none.
    static const int s_aiCounters[7] = {-1, 0, 2, 4, 5, -1, 1};
    return iKind >= 0 && iKind <= 6 ? s_aiCounters[iKind] : -1;
}
}  // namespace

bool IsOutcomeHumanSlot(CPlayerForce* pForce)
{
    if (!pForce || pForce->GetName().IsEmpty())
        return false;
    CBaseFaction* pFaction = pForce->GetFaction();
    return pFaction && !pFaction->IsAIEnabled(true);
}

void ComputeOutcomeStats(int iKind, CPlayerForce* const apForces[OUTCOME_SLOTS], BaseMap* pMap,
                         int64_t aiValues[OUTCOME_SLOTS], int* piOrder)
{
    bool abHuman[OUTCOME_SLOTS];
    for (int i = 0; i < OUTCOME_SLOTS; ++i) {
        aiValues[i] = 0;
        if (piOrder)
            piOrder[i] = i;
        abHuman[i] = IsOutcomeHumanSlot(apForces[i]);
    }
    if (g_Data) {
        for (CData::ObjDefSet* pSet : g_Data->GetDefSets()) {
            if (!pSet)
                continue;
            for (int i = 0; i < OUTCOME_SLOTS; ++i)
                if (abHuman[i] && pSet->m_apDefs[i + 1])
                    aiValues[i] += OutcomeCounterOfKind(pSet->m_apDefs[i + 1]->m_kTotals, iKind);
        }
    }
    for (int i = 0; pMap && i < OUTCOME_SLOTS; ++i) {
        CFaction* pFaction = abHuman[i] ? CFaction::DynamicCast(pMap->GetFaction(static_cast<uint8_t>(i + 1))) : nullptr;
        if (!pFaction)
            continue;
        if (iKind == OUTCOME_KIND_COMMANDS) {
            aiValues[i] += pFaction->m_uCommandCount;
            continue;
        }
        const int iCounter = OutcomeCounterIndex(iKind);
        for (int b = 0; iCounter >= 0 && b < CFaction::OUTCOME_BLOCKS; ++b)
            aiValues[i] += pFaction->m_aiOutcomeCounters[b][iCounter];
    }
    // Without an order array the values stay in slot order.
    if (!piOrder)
        return;
    // Sorts largest first, moving values and slot numbers together, so aiValues[p] then belongs to
    // slot piOrder[p]. Values 10, 30, 20 become 30, 20, 10 with order 1, 2, 0. Equal values may
    // change places: 5, 5, 9 gives order 2, 1, 0.
    for (int p = 0; p < OUTCOME_SLOTS - 1; ++p)
        for (int q = p + 1; q < OUTCOME_SLOTS; ++q)
            if (aiValues[p] < aiValues[q]) {
                const int64_t iValue = aiValues[p];
                aiValues[p] = aiValues[q];
                aiValues[q] = iValue;
                const int iSlot = piOrder[p];
                piOrder[p] = piOrder[q];
                piOrder[q] = iSlot;
            }
}
