// Feeds the input as a "stat_modifiers" value of an actor (with its
// duration) and as an aura's stat change (without), then lets the changes
// lapse and removes them: the statistics must stay readable throughout.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const char* const s_apszStats[] = {"armor", "hull", "battery", "power", "hp_gen", "healing_taken_mod"};
    if (uSize == 0)
        return 0;
    const CQSID sidStat(s_apszStats[pData[0] % 6], true);
    const std::string strText(reinterpret_cast<const char*>(pData + 1), uSize - 1);
    const CQSID sidSource("fuzz", true);

    Actor* pActor = new Actor;
    pActor->AddRef();
    pActor->CreateController(&CTempStatsController::s_ClassRecord);

    CQVarList* pSet = new CQVarList;
    pSet->AddRef();
    pSet->SetVar(sidStat, str(CQString(strText.c_str())));
    pActor->ApplyStatModifiers(sidSource, pSet);
    pSet->Release();

    TStatChange kChange;
    if (ParseStatChange(strText.c_str(), false, kChange))
        pActor->AddTempStat(sidStat, kChange.m_xPercent, kChange.m_xAmount, CQSID("aura", true), FixpFromInt(1), true);

    fixp kValue;
    pActor->GetVar(sidStat, kValue);
    if (CTempStatsController* pStats = pActor->GetTempStats()) {
        pStats->UpdatePhase2(std::bit_cast<float>(FixpFromInt(2).m_uBits));
        pActor->GetVar(sidStat, kValue);
    }
    pActor->RemoveStatModifiers(sidSource, CQSID());
    pActor->GetVar(sidStat, kValue);
    pActor->Done();
    pActor->Release();
    return 0;
}
