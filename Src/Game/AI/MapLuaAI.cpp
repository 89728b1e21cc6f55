// The script module "map": what the computer players' scripts ask of the
// game: build lists and the next unit to build, production orders, free
// workers, technicians, deposits and building spots, the safety of a place,
// the assignment of units to the registry's regions and bomber runs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/AI/AIRegistry.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "Src/Game/Buildings/Xenolite.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Script/MapLua.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"

namespace MapLuaAI
{
using namespace MapLua;

// Marks "no limit given". Code that takes a limit compares with it before doing arithmetic on it,
// so the marker has to reach those comparisons unchanged.
const TFixp kAIUnset = FixpFromBits(0x7F7FFFFFu);

CQSID AIKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Hands the number out through riFaction and the faction as the result. The number is written even
// when the result is null, so callers test the pointer before they use either.
CFaction* AIFactionArg(lua_State* L, int iIndex, int& riFaction)
{
    CBaseFaction* pFaction = nullptr;
    riFaction = ReadFactionIndex(L, iIndex, pFaction);
    return CFaction::DynamicCast(pFaction);
}

// The range test comes before the narrowing to 8 bits; without it a number such as 257 would wrap
// to 1 and pick a real faction.
CFaction* AIFactionOf(BaseMap* pMap, int iFaction)
{
    return pMap && iFaction >= 1 && iFaction <= 12 ? CFaction::DynamicCast(pMap->GetFaction(static_cast<uint8_t>(iFaction)))
                                                   : nullptr;
}

// A point argument: a point value or a table of three numbers.
bool AIReadPoint(lua_State* L, int iIndex, Vec3& rkOut)
{
    // Every failing path leaves rkOut as it was, so a caller can read into a spare point and keep
    // its default.
    if (lua_isuserdata(L, iIndex)) {
        xpoint3 kPoint;
        if (!kPoint.FromLua(L, iIndex))
            return false;
        rkOut = Vec3{kPoint.m_axValues[0], kPoint.m_axValues[1], kPoint.m_axValues[2]};
        return true;
    }
    if (!lua_istable(L, iIndex))
        return false;
    // Filled apart from rkOut so that a table with a bad second or third entry does not leave a
    // half-written point behind.
    TFixp ax[3];
    for (int k = 0; k < 3; k++) {
        lua_rawgeti(L, iIndex, k + 1);
        // Tests the type itself, which refuses numeric strings such as "5" that lua_isnumber would
        // accept.
        const bool bNumber = lua_type(L, -1) == LUA_TNUMBER;
        ax[k] = bNumber ? ScriptNumberToFixp(lua_tonumber(L, -1)) : TFixp{};
        // Popped before the test so that the failing return also leaves the stack balanced, and so
        // that a negative iIndex still names the same table on the next round.
        lua_pop(L, 1);
        if (!bNumber)
            return false;
    }
    rkOut = Vec3{ax[0], ax[1], ax[2]};
    return true;
}

void AIPushPoint(lua_State* L, const Vec3& p)
{
    xpoint3(p.x, p.y, p.z).ToLua(L);
}

// Pushes exactly one value in both cases, so callers can return a fixed number of results.
void AIPushActor(lua_State* L, Actor* pActor)
{
    if (pActor)
        PushActorTable(L, pActor);
    else
        lua_pushnil(L);
}

CObjectDef* AIDefinition(const CQSID& sidDef, int iFaction)
{
    // Null without loaded data, for an empty id or for an id the lookup does not find; each caller
    // has to test the result.
    return g_Data && !sidDef.IsNull() ? g_Data->GetObjectDef(sidDef, iFaction) : nullptr;
}

bool AIIsOfficer(const CObjectDef& kDef)
{
    // A definition without the variable is no officer. A value that reads as an integer counts
    // when it is not 0; anything else counts only when its text is exactly "true", so "True" does
    // not.
    const CQVariant* pValue = kDef.FindVar(AIKey("officer"));
    int iValue = 0;
    if (!pValue)
        return false;
    if (pValue->GetInt(&iValue))
        return iValue != 0;
    const CQString strText = pValue->ToValueText();
    return std::strcmp(strText.GetText(), "true") == 0;
}

// Does not return null: an unknown race is logged and treated like race 3, so callers can build a
// key from the result untested.
const char* AICommanderOfRace(int iRace, int iFaction)
{
    switch (iRace) {
    case 1: return "Commander";
    case 2: return "HighPriest";
    case 3: return "Master";
    default:
    {
        CQString strText;
        strText.Format("Unknown race for faction %d\n", iFaction);
        DebugText(strText.GetText());
        return "Master";
    }
    }
}

bool AILivingCommander(CFaction& kFaction)
{
    Unit* pCommander = kFaction.GetCommander();
    return pCommander && !pCommander->IsDead();
}

// The integers of a build-list value: "2,5" or "2, 5" two, "3" one; -1 for
// anything else.
int AIParseCounts(const char* psz, int64_t aiOut[2])
{
    // On -1 the output may already hold a first number, so the caller has to drop the whole value.
    int n = 0;
    const char* p = psz;
    while (true) {
        while (*p == ' ' || *p == '\t')
            p++;
        char* pEnd = nullptr;
        const long long iValue = std::strtoll(p, &pEnd, 10);
        // Rejects a missing number as well as a third one: the empty text and "2," find no digits
        // here, and "2,5,7" arrives with n already at 2.
        if (pEnd == p || n == 2)
            return -1;
        // Keeps both ends in 32-bit range, so the caller's 64-bit differences between a bound and
        // a count cannot overflow.
        aiOut[n++] = std::clamp<long long>(iValue, INT32_MIN, INT32_MAX);
        p = pEnd;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == 0)
            return n;
        if (*p != ',')
            return -1;
        p++;
    }
}

// The single way to a random number in this file, labelled with the caller's source line. As every
// machine runs the same script, whether a draw happens should depend only on state the machines
// share.
uint32_t AIDraw(BaseMap& kMap, int iLine)
{
    return kMap.GetRandom(RANDOM_TAG, iLine);
}

// lo + (n mod 1000001) / 1000000 x (hi - lo); lo without a draw when equal.
TFixp AIRandomRange(BaseMap& kMap, TFixp xLow, TFixp xHigh, int iLine)
{
    if (xLow == xHigh)
        return xLow;
    const uint32_t uDraw = AIDraw(kMap, iLine);
    // The remainder runs from 0 to 1000000, so both ends can come out. With bounds 0 and 400, a
    // remainder of 500000 gives the fraction 0.5 and the result 200.
    const TFixp xFraction = FixpFromInt(static_cast<int>(uDraw % 1000001u)) / FixpFromInt(1000000);
    return xLow + xFraction * (xHigh - xLow);
}

CQVarTree* AISection(const char* pszName)
{
    if (!g_Data || !g_Data->GetRoot())
        return nullptr;
    // An entry that exists but has no subtree gives null, the same as a missing one.
    TVarTreeItem* pItem = g_Data->GetRoot()->FindChild(AIKey(pszName));
    return pItem ? pItem->m_pSubtree : nullptr;
}

// Lets the build-list choice drop lists that hold nothing but hidden entries.
int AIVisibleCount(const CQVarTree& kTree)
{
    int n = 0;
    for (int i = 0; i < kTree.GetItemCount(); i++)
        if (TVarTreeItem* pItem = kTree.GetItem(i); pItem && !CQVarIterator::IsHiddenName(pItem->m_sidName))
            n++;
    return n;
}

TVarTreeItem* AIChild(CQVarTree* pTree, const char* pszName)
{
    // Accepts a null tree, so a lookup can be chained onto AISection without a test in between.
    return pTree ? pTree->FindChild(AIKey(pszName)) : nullptr;
}

// ------------------------------------------------------------ AISpawn

int ScriptAISpawn(lua_State* L)
{
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    BaseMap* pMap = CurrentMap();
    // Needs a build list on the faction, such as AIPickBuildList stores; until then the call does
    // nothing.
    if (!pFaction || !pMap || !pFaction->GetAIBuildList())
        return 0;
    pMap->SpawnList(*pFaction->GetAIBuildList(), pFaction->GetStartPos(), static_cast<uint8_t>(iFaction), nullptr);
    return 0;
}

// ------------------------------------------------------- build lists

int ScriptAIPickBuildList(lua_State* L)
{
    // Works in two stages: a weighted draw picks one of the race's lists, then repeated passes
    // over that list add random counts until officer slots and points are used up or a pass adds
    // nothing. The result is kept on the faction, where AISpawn and AIPickUnitToBuild read it; the
    // script gets no return value.
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    const bool bPractice = lua_toboolean(L, 2) != 0;
    BaseMap* pMap = CurrentMap();
    if (!pFaction || !pMap)
        return 0;
    TVarTreeItem* pForces = AIChild(AISection("ai"), "forces");
    if (!pForces || !pForces->m_pSubtree)
        return 0;
    const int iRace = pFaction->GetRace();
    // The order follows the race numbers 1 to 3, as the lookup below uses iRace - 1 as index. The
    // range test has to stay ahead of that lookup.
    static const char* const s_apszRaces[] = {"humans", "mutants", "aliens"};
    if (iRace < 1 || iRace > 3) {
        CQString strText;
        strText.Format("Unknown race for faction %d\n", iFaction);
        DebugText(strText.GetText());
        return 0;
    }
    TVarTreeItem* pRace = AIChild(pForces->m_pSubtree, s_apszRaces[iRace - 1]);
    if (!pRace || !pRace->m_pSubtree)
        return 0;

    // Weights in 64 bits: a sum of many large weights does not wrap.
    struct TCandidate
    {
        TVarTreeItem* pItem;
        int64_t iWeight;
    };
    std::vector<TCandidate> vecCandidates;
    uint64_t uTotal = 0;
    CQVarTree& kRace = *pRace->m_pSubtree;
    for (int i = 0; i < kRace.GetItemCount(); i++) {
        TVarTreeItem* pItem = kRace.GetItem(i);
        if (!pItem || CQVarIterator::IsHiddenName(pItem->m_sidName) || !pItem->m_pSubtree ||
            AIVisibleCount(*pItem->m_pSubtree) == 0)
            continue;
        // A list without a weight counts as 100. A weight that is no integer becomes 0 and drops
        // the list, as does any weight below 1.
        int iWeight = 100;
        if (pItem->m_pValue && !pItem->m_pValue->GetInt(&iWeight))
            iWeight = 0;
        if (iWeight < 1)
            continue;
        vecCandidates.push_back({pItem, iWeight});
        uTotal += static_cast<uint64_t>(iWeight);
    }
    // Leaves before anything is stored, so the faction keeps the build list it had. Past this
    // point there is at least one candidate, which the call to back() below depends on.
    if (uTotal == 0)
        return 0;
    const uint64_t uDraw = AIDraw(*pMap, __LINE__);
    // The pick runs from 0 to the total inclusive, and each list that is passed takes its weight
    // off it. With weights 100 and 50, picks 0 to 100 take the first list; a pick of 120 leaves 20
    // and takes the second.
    uint64_t uPick = uDraw % (uTotal + 1);
    TVarTreeItem* pChosen = vecCandidates.back().pItem;
    for (const TCandidate& c : vecCandidates) {
        if (static_cast<uint64_t>(c.iWeight) >= uPick) {
            pChosen = c.pItem;
            break;
        }
        uPick -= static_cast<uint64_t>(c.iWeight);
    }

    // The local reference covers the handover. After the release the list is only borrowed: the
    // filling below works on it in place and relies on the faction keeping it alive.
    CQVarTree* pList = new CQVarTree;
    pList->AddRef();
    pFaction->SetAIBuildList(pList);
    pList->Release();

    int64_t iOfficers = pFaction->GetMaxOfficerSlots();
    int64_t iPoints = pFaction->GetMaxPoints();
    if (bPractice) {
        // Practice games start from half of both limits. Each of the two settings then replaces
        // its own limit independently, so one may be set while the other stays halved.
        iOfficers /= 2;
        iPoints /= 2;
        if (CQVarTree* pPractice = AISection("gt_practice")) {
            int iValue = 0;
            if (pPractice->GetInt(AIKey("max_officers"), iValue))
                iOfficers = iValue;
            if (pPractice->GetInt(AIKey("recr_points"), iValue))
                iPoints = iValue;
        }
    }

    // The counts are kept as 32-bit values: no room beyond them, none below 0.
    iOfficers = std::clamp<int64_t>(iOfficers, 0, INT32_MAX);
    iPoints = std::clamp<int64_t>(iPoints, 0, INT32_MAX);
    CQVarTree& kChosen = *pChosen->m_pSubtree;
    int64_t iUsedOfficers = 0;
    int64_t iUsedPoints = 0;
    // Goes on while either budget has room. A list that can use only one of the two therefore ends
    // through the pass without progress, not through this condition.
    while (iUsedOfficers < iOfficers || iUsedPoints < iPoints) {
        bool bProgress = false;
        for (int i = 0; i < kChosen.GetItemCount(); i++) {
            TVarTreeItem* pItem = kChosen.GetItem(i);
            if (!pItem || CQVarIterator::IsHiddenName(pItem->m_sidName))
                continue;
            // An entry without a value asks for the whole points budget. Low and high are then
            // equal, so it takes what the room allows, up to that number, without a draw.
            int64_t aiRange[2] = {iPoints, iPoints};
            if (pItem->m_pValue) {
                const CQString strValue = pItem->m_pValue->ToValueText();
                const int n = AIParseCounts(strValue.GetText(), aiRange);
                if (n < 1)
                    continue;
                // A single number is an exact goal: "3" becomes the range 3 to 3.
                if (n == 1)
                    aiRange[1] = aiRange[0];
                // A minimum above the maximum is no range: its draw would
                // have no width.
                if (aiRange[0] > aiRange[1])
                    continue;
            }
            // What earlier passes have already put into the list. The range limits the sum over
            // all passes, not the count of one pass.
            int iHave = 0;
            pList->GetInt(pItem->m_sidName, iHave);
            if (iHave >= aiRange[1])
                continue;
            // With "2,5" and 3 already listed, low becomes 0 instead of -1 and high becomes 2.
            int64_t iLow = std::max<int64_t>(aiRange[0] - iHave, 0);
            int64_t iHigh = aiRange[1] - iHave;
            CObjectDef* pDef = AIDefinition(pItem->m_sidName, iFaction);
            if (!pDef)
                continue;
            const bool bOfficer = AIIsOfficer(*pDef);
            // Counting a free unit as one point avoids a division by zero and makes such units use
            // up the budget too.
            const int64_t iUnitPoints = std::max(pDef->m_kCost.m_iPoints, 1);
            // Officers are limited by slots alone, other units by points alone. With 25 points
            // left and a cost of 10 the room is 2, and the last 5 points stay for cheaper entries.
            const int64_t iRoom = bOfficer ? iOfficers - iUsedOfficers : (iPoints - iUsedPoints) / iUnitPoints;
            if (iRoom <= 0)
                continue;
            // Both ends give way to the room, so the listed minimum is a wish: "4,6" with room for
            // 3 becomes exactly 3.
            iLow = std::min(iLow, iRoom);
            iHigh = std::min(iHigh, iRoom);
            int64_t iCount = iLow;
            // Draws only when there is a choice. Both ends are included: low 1 and high 3 give a
            // remainder of 0 to 2 and so a count of 1 to 3.
            if (iLow != iHigh) {
                const uint64_t uCountDraw = AIDraw(*pMap, __LINE__);
                iCount = iLow + static_cast<int64_t>(uCountDraw % static_cast<uint64_t>(iHigh - iLow + 1));
            }
            if (iCount == 0)
                continue;
            // A pass counts as progress only when it added units: one that
            // drew nothing but zeros would otherwise go round for ever.
            bProgress = true;
            // The sum fits 32 bits because it cannot exceed the upper bound, which is itself held
            // in that range.
            pList->SetVar(pItem->m_sidName, int_(static_cast<int32_t>(iHave + iCount)));
            if (bOfficer)
                iUsedOfficers += iCount;
            else
                iUsedPoints += iCount * iUnitPoints;
        }
        // Not necessarily an error: a list without officers ends here as long as slots are open.
        // What has been added so far stays in the list.
        if (!bProgress) {
            DebugText("Could not maximize pop with AI build list!\n");
            break;
        }
    }
    CQString strText;
    const CQString strRace = pRace->m_sidName.GetText();
    const CQString strChosen = pChosen->m_sidName.GetText();
    strText.Format("AI(%d) build list %s.%s:\n", iFaction, strRace.GetText(), strChosen.GetText());
    DebugText(strText.GetText());
    for (int i = 0; i < pList->GetItemCount(); i++) {
        TVarTreeItem* pItem = pList->GetItem(i);
        int iCount = 0;
        if (pItem && pItem->m_pValue && pItem->m_pValue->GetInt(&iCount)) {
            const CQString strName = pItem->m_sidName.GetText();
            strText.Format("  %s: %d\n", strName.GetText(), iCount);
            DebugText(strText.GetText());
        }
    }
    return 0;
}

int ScriptAIPickUnitToBuild(lua_State* L)
{
    // Collects what the faction still lacks from its build list and picks one entry at random,
    // each with the same chance however many units it lacks. The script gets the definition's name
    // and the wanted total, or nothing when the list is met.
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    BaseMap* pMap = CurrentMap();
    if (!pFaction || !pMap || !pFaction->GetAIBuildList())
        return 0;
    struct TPick
    {
        CQSID sidDef;
        int iHave;
        int iWanted;
    };
    std::vector<TPick> vecCandidates;
    const char* pszCommander = nullptr;
    // A missing commander joins the candidates without being on the list. It gets no precedence
    // here and competes with the other entries in the draw.
    if (!AILivingCommander(*pFaction)) {
        pszCommander = AICommanderOfRace(pFaction->GetRace(), iFaction);
        vecCandidates.push_back({AIKey(pszCommander), 0, 1});
    }
    CQVarTree& kList = *pFaction->GetAIBuildList();
    for (int i = 0; i < kList.GetItemCount(); i++) {
        TVarTreeItem* pItem = kList.GetItem(i);
        int iWanted = 0;
        if (!pItem || CQVarIterator::IsHiddenName(pItem->m_sidName) || !pItem->m_pValue ||
            !pItem->m_pValue->GetInt(&iWanted) || iWanted <= 0)
            continue;
        // Counted anew on each call, so units lost since the last call make their entry a
        // candidate again.
        const int iHave = pFaction->CountUnitsOfDef(pItem->m_sidName);
        if (iHave < iWanted)
            vecCandidates.push_back({pItem->m_sidName, iHave, iWanted});
    }
    if (vecCandidates.empty())
        return 0;
    size_t uIndex = 0;
    // A lone candidate costs no draw. Otherwise the remainder is the index: a draw of 7 over three
    // candidates gives index 1.
    if (vecCandidates.size() > 1) {
        const uint32_t uDraw = AIDraw(*pMap, __LINE__);
        uIndex = uDraw % vecCandidates.size();
    }
    TPick kPick = vecCandidates[uIndex];
    CObjectDef* pDef = AIDefinition(kPick.sidDef, iFaction);
    if (!pDef)
        return 0;
    // AIFindProductionAction refuses officers while no commander lives, so an officer picked now
    // is exchanged for the commander who has to come first.
    if (AIIsOfficer(*pDef) && !AILivingCommander(*pFaction)) {
        if (!pszCommander)
            pszCommander = AICommanderOfRace(pFaction->GetRace(), iFaction);
        kPick = {AIKey(pszCommander), 0, 1};
    }
    const CQString strName = kPick.sidDef.GetText();
    lua_pushstring(L, strName.GetText());
    // The total to reach, not the number missing: with 3 of 5 units present the script receives 5.
    lua_pushinteger(L, kPick.iWanted);
    return 2;
}

// --------------------------------------------------------- production

bool AIActionUsable(CAction& kAction)
{
    if (!kAction.IsVisible(true))
        return false;
    // The enabled flag is a stored state, so it is refreshed before it is read. Hidden actions
    // leave earlier and are not refreshed.
    kAction.UpdateEnabledState();
    return kAction.IsEnabled();
}

CQSID AITemplateId(const CAction& kAction)
{
    // An action without a template gives an empty id, which spares callers a null test before they
    // compare.
    return kAction.GetTemplate() ? kAction.GetTemplate()->m_sidName : CQSID();
}

// Whether the commander can call in an officer now: alive, able to pay, with no enemy in the
// target list, and idle or merely moving. A true result also promises a commander that is not
// null.
bool AICommanderReady(CFaction& kFaction, const CObjectDef& kDef)
{
    Unit* pCommander = kFaction.GetCommander();
    if (!pCommander || pCommander->IsDead())
        return false;
    // Costs of 0 or below are not compared at all, so a free officer is not held up by the
    // faction's balance. Having exactly the cost is enough.
    if (kDef.m_kCost.m_iRes > 0 && kFaction.GetRes().m_iRes < kDef.m_kCost.m_iRes)
        return false;
    if (kDef.m_kCost.m_iPoints > 0 && kFaction.GetRes().m_iPoints < kDef.m_kCost.m_iPoints)
        return false;
    if (CTargetList* pEnemies = pCommander->GetTargetList(false); pEnemies && !pEnemies->GetEnemies().empty())
        return false;
    // A commander without a controller, or with a controller that has no current state, passes as
    // ready.
    if (CLuaController* pController = pCommander->GetLuaController(false)) {
        if (CActorState* pState = pController->GetCurrentState()) {
            const CQSID sidState = pState->GetName();
            if (sidState != AIKey("idle") && sidState != AIKey("move"))
                return false;
        }
    }
    return true;
}

// Officers come from the commander's teleport action, all other units from a produce action of one
// of the faction's units. The first match in list order is returned without testing whether it can
// be used; AIProduce does that.
CAction* AIFindProductionAction(CFaction& kFaction, int iFaction, const CQSID& sidDef)
{
    CObjectDef* pDef = AIDefinition(sidDef, iFaction);
    if (!pDef)
        return nullptr;
    if (AIIsOfficer(*pDef)) {
        if (!AICommanderReady(kFaction, *pDef))
            return nullptr;
        // The commander needs no null test here because AICommanderReady has just refused a
        // missing one.
        for (CAction* pAction : kFaction.GetCommander()->GetActions())
            if (pAction && AITemplateId(*pAction) == AIKey("TeleportOfficerAction"))
                return pAction;
        return nullptr;
    }
    for (CQObject* pObject : kFaction.GetUnits()) {
        Actor* pActor = CastToActor(pObject);
        if (!pActor)
            continue;
        for (CAction* pAction : pActor->GetActions()) {
            CProduceAction* pProduce = CProduceAction::DynamicCast(pAction);
            if (pProduce && pProduce->GetUnit() == sidDef)
                return pAction;
        }
    }
    return nullptr;
}

// The produce action runs here, outside the event queue: every machine runs
// the same script in the same step.
int ScriptAIProduce(lua_State* L)
{
    // Returns nothing when no order could be tried, and a boolean once one was tried, where false
    // means that the action itself refused.
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    const CQSID sidDef = ReadExistingId(L, 2);
    if (!pFaction || sidDef.IsNull())
        return 0;
    CAction* pAction = AIFindProductionAction(*pFaction, iFaction, sidDef);
    if (!pAction || !AIActionUsable(*pAction))
        return 0;
    Actor* pOwner = pAction->GetActorOwner();
    // A unit already waiting in the owner's queue is not ordered again, so a script may repeat the
    // call without piling up orders.
    if (pOwner) {
        IProductionQueue* pQueue = IWorkSubjects::Get().FindProductionQueue(*pOwner, false);
        if (pQueue && pQueue->Contains(sidDef))
            return 0;
    }
    // The reference taken here keeps the arguments alive across all three action calls and is
    // given back once, whether they succeeded or not.
    CQVarList* pArgs = new CQVarList;
    pArgs->AddRef();
    // One teleport action serves every officer kind, so the wanted definition has to travel in the
    // arguments. A produce action already knows its unit.
    if (AITemplateId(*pAction) == AIKey("TeleportOfficerAction")) {
        pArgs->SetVar(AIKey("int"), int_(-1));
        pArgs->SetVar(AIKey("str"), str(CQString(sidDef.GetText())));
    }
    bool bDone = false;
    // The order matters: Execute runs only after PreExec has agreed, and AfterExecute only after
    // Execute has succeeded.
    if (pAction->PreExec(pArgs) && pAction->Execute(pArgs)) {
        pAction->AfterExecute(pArgs);
        bDone = true;
    }
    pArgs->Release();
    lua_pushboolean(L, bDone);
    return 1;
}

int ScriptAIAssignUnits(lua_State* L)
{
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    // The registry is asked for only when the faction is valid. Without either of them the call
    // quietly does nothing.
    if (GAI* pRegistry = pFaction ? GAI::Get() : nullptr)
        pRegistry->AssignUnits(iFaction);
    return 0;
}

// -------------------------------------------------- deposits and safety

void AIFriendlyAndHostile(const GAI& kRegistry, const GIRL& kRegion, int iFaction, TFixp& rxFriendly,
                          TFixp& rxHostile)
{
    TForces kEnemies, kOwn, kE2, kO2;
    kRegistry.EvaluateForces(kRegion, iFaction, kEnemies, kOwn, kE2, kO2);
    // Entries 2 and 3 are military units and towers; civilians and plain buildings add nothing to
    // either side. The second pair of forces is requested only because EvaluateForces fills it,
    // and is ignored.
    rxFriendly = kOwn.aEntries[2].xStrength + kOwn.aEntries[3].xStrength;
    rxHostile = kEnemies.aEntries[2].xStrength + kEnemies.aEntries[3].xStrength;
}

int ScriptFindNearestXenolite(lua_State* L)
{
    Vec3 kPoint{};
    if (!AIReadPoint(L, 1, kPoint))
        return 0;
    // An absent limit means any distance, but a limit that is present and unreadable ends the call
    // without a result.
    TFixp xMax = kAIUnset;
    if (!IsAbsent(L, 2) && !ReadFixp(L, 2, xMax))
        return 0;
    // Without a faction the number is 0, which switches off the strength test in the loop.
    const int iFaction = IsAbsent(L, 3) ? 0 : ReadTruncated(L, 3);
    if (iFaction < 0 || iFaction > 12)
        return 0;
    GAI* pRegistry = GAI::Get();
    if (!pRegistry)
        return 0;
    // Distances are compared squared, which saves the root: a limit of 300 becomes 90000, and a
    // deposit 400 away with 160000 is out. The marker must not be squared, as it would no longer
    // mean "no limit".
    const TFixp xMaxSquared = xMax == kAIUnset ? kAIUnset : xMax * xMax;
    Actor* pBest = nullptr;
    TFixp xBest{};
    for (const auto& [uId, pRegion] : pRegistry->GetRegions()) {
        // The registry also holds homes and artifacts; the cast sorts them out.
        CXenolite* pDeposit = CXenolite::DynamicCast(ResolveHandle(pRegion->m_kTarget.m_uHandle));
        if (!pDeposit || pDeposit->GetIntDefault(AIKey("construction"), 0) >= 1)
            continue;
        const TFixp xDistance = Vec3SqrLength(Vec3Sub(pDeposit->GetPosition(), kPoint));
        if (xDistance > xMaxSquared)
            continue;
        if (iFaction != 0) {
            TFixp xFriendly{}, xHostile{};
            AIFriendlyAndHostile(*pRegistry, *pRegion, iFaction, xFriendly, xHostile);
            // The faction needs some military or tower strength of its own in the region, and the
            // enemy may match but not exceed it: 50 against 50 passes, 0 against 0 does not.
            if (xFriendly == 0 || xHostile > xFriendly)
                continue;
        }
        // The strict comparison keeps the earlier region on equal distance. As regions come in id
        // order, every machine settles a tie the same way.
        if (!pBest || xDistance < xBest) {
            pBest = pDeposit;
            xBest = xDistance;
        }
    }
    // Gives nil when no deposit qualifies, whereas bad arguments or a missing registry give no
    // value at all.
    AIPushActor(L, pBest);
    return 1;
}

int ScriptIsSafe(lua_State* L)
{
    // Answers true or nothing, never false. Nothing can also mean a bad argument, a missing
    // registry or an object without a region.
    const int iFaction = ReadFactionNumber(L, 1);
    Actor* pActor = LuaToActor(L, 2);
    GAI* pRegistry = GAI::Get();
    if (iFaction == 0 || !pActor || !pRegistry)
        return 0;
    GIRL* pRegion = pRegistry->FindGIRLOfObject(*pActor);
    if (!pRegion)
        return 0;
    TFixp xFriendly{}, xHostile{};
    AIFriendlyAndHostile(*pRegistry, *pRegion, iFaction, xFriendly, xHostile);
    // A tie counts as safe, even 0 against 0. FindNearestXenolite is stricter and asks for some
    // strength of the faction's own.
    if (xHostile > xFriendly)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

// ------------------------------------------------- workshops and hands

bool AIIsNamed(Actor& kActor, const char* pszDefinition)
{
    CObjectDef* pDef = kActor.GetDefinition();
    return pDef && pDef->m_kId == AIKey(pszDefinition);
}

int ScriptGetVehicleControl(lua_State* L)
{
    // Looks for the best vehicle workshop: finished and idle, else finished and busy, else one
    // still being built.
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    if (!pFaction)
        return 0;
    Actor* pChoice = nullptr;
    int iChoice = 0;
    for (CQObject* pObject : pFaction->GetUnits()) {
        Actor* pActor = CastToActor(pObject);
        if (!pActor || !AIIsNamed(*pActor, "VehicleControl"))
            continue;
        IProductionQueue* pQueue = IWorkSubjects::Get().FindProductionQueue(*pActor, false);
        const bool bBusy = pQueue && pQueue->GetEntryCount() > 0;
        // A lower rank is better. The step of 256 outweighs the 16, so a finished workshop with a
        // full queue (16) still beats an idle building site (256). On equal rank the first one
        // found stays.
        const int iRank = (CastToConstruction(pActor) ? 256 : 0) + (bBusy ? 16 : 0);
        if (!pChoice || iRank < iChoice) {
            pChoice = pActor;
            iChoice = iRank;
        }
        // Nothing can rank below 0, so the search may stop.
        if (iRank == 0)
            break;
    }
    AIPushActor(L, pChoice);
    // Tells whether the returned workshop is finished; it is false as well when the first result
    // is nil.
    lua_pushboolean(L, pChoice && iChoice < 256);
    return 2;
}

int ScriptIsAnyoneWorkingOn(lua_State* L)
{
    CConstruction* pSite = CastToConstruction(LuaToActor(L, 1));
    // Answers true or nothing; an object that is no building site counts as not being worked on.
    if (!pSite || !pSite->IsAnySpotOccupied())
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int FindSpareHand(lua_State* L, bool bTechnician)
{
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    if (!pFaction)
        return 0;
    // Distances are measured from the faction's start unless the second argument is a readable
    // point. An unreadable one is not an error and leaves the start in place.
    Vec3 kFrom = pFaction->GetStartPos();
    Vec3 kGiven{};
    if (AIReadPoint(L, 2, kGiven))
        kFrom = kGiven;
    Actor* pBest = nullptr;
    TFixp xBest{};
    for (CQObject* pObject : pFaction->GetUnits()) {
        Actor* pActor = CastToActor(pObject);
        if (!pActor || !AIIsNamed(*pActor, bTechnician ? "Technician" : "Worker"))
            continue;
        CLuaController* pController = pActor->GetLuaController(false);
        // An actor without a controller or without a running program is treated as idle.
        const CQSID sidProgram =
            pController && !pController->GetProgram().IsNull() ? pController->GetProgram() : AIKey("PrgIdle");
        TFixp xDistance = DistanceToObject3D(kFrom, *pActor);
        // The empty branch is deliberate in effect: an idle actor is accepted with its distance
        // unchanged, while any program not named in these two branches rules the actor out.
        if (sidProgram == AIKey("PrgIdle")) {
        } else if (bTechnician && sidProgram == AIKey("PrgMine")) {
            // Miners may be called away, but at a handicap: one 300 away counts as 600, so it
            // loses to an idle technician at 500 and wins against one at 700. Workers get no such
            // exception.
            xDistance = FixpFromInt(2) * xDistance;
        } else {
            continue;
        }
        if (!pBest || xDistance < xBest) {
            pBest = pActor;
            xBest = xDistance;
        }
    }
    // Returns no value rather than nil when nobody is free.
    if (!pBest)
        return 0;
    PushActorTable(L, pBest);
    return 1;
}

int ScriptFindSpareTechnician(lua_State* L)
{
    return FindSpareHand(L, true);
}

int ScriptFindSpareWorker(lua_State* L)
{
    return FindSpareHand(L, false);
}

int ScriptFindActorByActionByClass(lua_State* L)
{
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    const char* pszClass = ReadText(L, 2);
    const TClassRecord* pRecord = pszClass ? FindClassByName(pszClass) : nullptr;
    if (!pFaction || !pRecord)
        return 0;
    for (CQObject* pObject : pFaction->GetUnits()) {
        Actor* pActor = CastToActor(pObject);
        if (!pActor)
            continue;
        for (CAction* pAction : pActor->GetActions()) {
            // The class test comes first, so that only matching actions have their enabled state
            // refreshed by AIActionUsable.
            if (!pAction || !CQObject::IsKindOf(pAction, pRecord) || !AIActionUsable(*pAction))
                continue;
            PushActorTable(L, pActor);
            // The script gets the actor together with the template name of the action that
            // matched, since one actor may carry several.
            const CQString strTemplate = AITemplateId(*pAction).GetText();
            lua_pushstring(L, strTemplate.GetText());
            return 2;
        }
    }
    return 0;
}

// ------------------------------------------------------ building spots

int ScriptFindBuildSpot(lua_State* L)
{
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    BaseMap* pMap = CurrentMap();
    if (!pFaction || !pMap)
        return 0;
    // Without a definition the search is for a bare point of radius 0. A definition that is
    // unknown or has no model ends the call, as there would be no size to search with.
    TFixp xRadius{};
    if (!IsAbsent(L, 2)) {
        CObjectDef* pDef = AIDefinition(ReadExistingId(L, 2), iFaction);
        TModelData* pModel = pDef && g_Data && !pDef->m_sModel.IsEmpty() ? g_Data->GetModel(pDef->m_sModel.GetText())
                                                                        : nullptr;
        if (!pModel)
            return 0;
        xRadius = FixpDetail::FromFloat(pModel->m_fRadius);
    }
    Vec3 kCentre = pFaction->GetStartPos();
    Vec3 kGiven{};
    if (AIReadPoint(L, 3, kGiven))
        kCentre = kGiven;
    // The range is meant for the building's edge, so the radius is added to it below: a radius of
    // 600 stretches the default to 20600.
    const int iRange = IsAbsent(L, 4) ? 20000 : ReadTruncated(L, 4);
    Vec3 kPlace{};
    if (!FindFreePlace(*pMap, kCentre, xRadius, kPlace, FixpFromInt(500), FixpFromInt(iRange) + xRadius, TFixp{}, 0,
                       nullptr, nullptr))
        return 0;
    AIPushPoint(L, kPlace);
    return 1;
}

int ScriptSpawnConstruction(lua_State* L)
{
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    const CQSID sidDef = ReadExistingId(L, 2);
    Vec3 kAt{};
    if (!pFaction || sidDef.IsNull() || !AIReadPoint(L, 3, kAt))
        return 0;
    // Returns one value in any case once the arguments are good; a failed creation reaches the
    // script as nil.
    AIPushActor(L, CConstruction::Create(iFaction, kAt, nullptr, sidDef));
    return 1;
}

int ScriptGetCost(lua_State* L)
{
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    // Serves both cost functions in the table at the end: the race in their names plays no part,
    // and the faction argument decides which definition is read.
    CObjectDef* pDef = pFaction ? AIDefinition(ReadExistingId(L, 2), iFaction) : nullptr;
    if (!pDef)
        return 0;
    lua_pushinteger(L, pDef->m_kCost.m_iRes);
    lua_pushinteger(L, pDef->m_kCost.m_iPoints);
    return 2;
}

// ---------------------------------------------------- attacks and runs

int ScriptBroadcastTarget(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    BaseMap* pMap = CurrentMap();
    if (!pActor || !pMap)
        return 0;
    TFixp xRadius = kAIUnset;
    // A negative radius means the same as none given, so the search is not limited.
    if (!IsAbsent(L, 2) && ReadFixp(L, 2, xRadius) && xRadius < 0)
        xRadius = kAIUnset;
    // Actors are gathered first and told afterwards, so that RememberAttacker does not run while
    // the map is still walking its objects.
    std::vector<Actor*> vecFound;
    const Vec3& kPos = pActor->GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z)};
    pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            if (Actor* p = CastToActor(pObject))
                static_cast<std::vector<Actor*>*>(pData)->push_back(p);
            return false;
        },
        &vecFound, afCentre, FixpDetail::ToFloat(xRadius), 255);
    for (Actor* pOther : vecFound)
        if (pOther != pActor && IsEnemy(pOther, pActor))
            pOther->RememberAttacker(pActor, FixpFromInt(500), FixpFromInt(2000), FixpFromInt(5));
    return 0;
}

int ScriptGetBomberPoints(lua_State* L)
{
    // Logging only; the argument is read again below for the actual work.
    if (NetLogEnabled())
        LogPrintf("NET", "GetBomberPoints Faction: (%d)\r\n", ReadTruncated(L, 1));
    int iFaction = 0;
    CFaction* pFaction = AIFactionArg(L, 1, iFaction);
    // Unlike the other arguments, a missing or non-numeric offset raises a script error here
    // instead of ending the call without a result. Fractions are cut off.
    const int iOffset = FixpToIntTrunc(ScriptNumberToFixp(luaL_checknumber(L, 2)));
    BaseMap* pMap = CurrentMap();
    if (!pFaction || !pMap)
        return 0;
    const TFixp xWidth = FixpFromInt(pMap->GetCellsX() * BaseMap::CELL_SIZE);
    const TFixp xHeight = FixpFromInt(pMap->GetCellsY() * BaseMap::CELL_SIZE);
    struct TCluster
    {
        Vec3 kCentre;
        Actor* pRepresentative;
        TFixp xRepresentative;
        TFixp xWeight;
    };
    std::vector<TCluster> vecClusters;
    TFixp xTotal{};
    // The square of 2000, as the loop below compares squared distances.
    const TFixp xNear = FixpFromInt(4000000);
    for (int iOther = 1; iOther <= 12; iOther++) {
        CBaseFaction* pOther = pMap->GetFaction(static_cast<uint8_t>(iOther));
        if (!IsEnemyFaction(pOther, pFaction))
            continue;
        for (CQObject* pObject : pOther->GetUnits()) {
            Actor* pUnit = CastToActor(pObject);
            if (!pUnit || !pUnit->IsTargetable())
                continue;
            // Units without strength neither form a cluster nor add to one.
            const TFixp xDamage = pUnit->GetStrength();
            if (xDamage == 0)
                continue;
            xTotal += xDamage;
            const Vec3& kAt = pUnit->GetPosition();
            // A unit joins the first cluster that is near enough, not the nearest. A cluster's
            // centre stays at its first unit, so the outcome depends on the order in which
            // factions and units are walked. Height is left out of the distance.
            TCluster* pJoin = nullptr;
            for (TCluster& c : vecClusters) {
                const TFixp dx = kAt.x - c.kCentre.x;
                const TFixp dy = kAt.y - c.kCentre.y;
                if (dx * dx + dy * dy <= xNear) {
                    pJoin = &c;
                    break;
                }
            }
            if (pJoin) {
                pJoin->xWeight += xDamage;
                // The weakest member represents the cluster: strengths 30, 10 and 20 give a weight
                // of 60 and the unit with 10 as the one aimed at.
                if (xDamage < pJoin->xRepresentative) {
                    pJoin->pRepresentative = pUnit;
                    pJoin->xRepresentative = xDamage;
                }
            } else {
                vecClusters.push_back({kAt, pUnit, xDamage, xDamage});
            }
        }
    }
    // Also guards the call to back() below, since a total above 0 means that at least one cluster
    // exists.
    if (!(xTotal > 0))
        return 0;
    // Chooses a cluster in proportion to its summed strength. With weights 60 and 40, a pick of 75
    // passes the first, leaves 15 and takes the second. The last cluster stands if the walk finds
    // none.
    TFixp xPick = AIRandomRange(*pMap, TFixp{}, xTotal, __LINE__);
    const TCluster* pTaken = &vecClusters.back();
    for (const TCluster& c : vecClusters) {
        if (c.xWeight >= xPick) {
            pTaken = &c;
            break;
        }
        xPick -= c.xWeight;
    }
    Actor* pTarget = pTaken->pRepresentative;
    const Vec3 kTarget = pTarget ? pTarget->GetPosition() : pTaken->kCentre;
    const TFixp xHalfWidth = xWidth / FixpFromInt(2);
    const TFixp xHalfHeight = xHeight / FixpFromInt(2);
    TFixp x = AIRandomRange(*pMap, TFixp{}, xHalfWidth, __LINE__);
    TFixp y = AIRandomRange(*pMap, TFixp{}, xHalfHeight, __LINE__);
    // Moves the drawn point to the half of the map opposite the target, on each axis by itself. On
    // a width of 20000 with the target at x 3000, a draw of 4000 becomes 14000.
    if (xHalfWidth > kTarget.x)
        x += xHalfWidth;
    if (xHalfHeight > kTarget.y)
        y += xHalfHeight;
    Vec3 kApproach{x - kTarget.x, y - kTarget.y, TFixp{}};
    // A vector of almost no length has no direction to stretch and is left alone. Any other is set
    // to the longer map side plus 20000, which puts the start that far from the target.
    if (Vec3Length(kApproach) >= FixpFromDouble(0.00001))
        Vec3SetLength(kApproach, nullptr, std::max(xWidth, xHeight) + FixpFromInt(20000));
    const Vec3 kStart = Vec3Add(kTarget, kApproach);
    // Offset 0 flies straight on, so the end mirrors the start across the target. Otherwise the
    // run turns off at a right angle: an approach of (3, 4) becomes (4, -3), multiplied by the
    // offset, whose sign picks the side.
    const Vec3 kEnd = iOffset == 0 ? Vec3Sub(kTarget, kApproach)
                                   : Vec3Add(kTarget, Vec3Mul(Vec3{kApproach.y, TFixp{} - kApproach.x, TFixp{}},
                                                              FixpFromInt(iOffset)));
    if (NetLogEnabled())
        LogPrintf("NET", "GetBomberPoints (%s, %s, %s), (%s, %s, %s), (%s, %s, %s), %d\r\n",
                  FixpToText(kStart.x).GetText(), FixpToText(kStart.y).GetText(), FixpToText(kStart.z).GetText(),
                  FixpToText(kTarget.x).GetText(), FixpToText(kTarget.y).GetText(), FixpToText(kTarget.z).GetText(),
                  FixpToText(kEnd.x).GetText(), FixpToText(kEnd.y).GetText(), FixpToText(kEnd.z).GetText(),
                  pTarget ? static_cast<int>(pTarget->GetHandle()) : 0);
    // The order is what the script unpacks: start, target point, target actor, end.
    AIPushPoint(L, kStart);
    AIPushPoint(L, kTarget);
    AIPushActor(L, pTarget);
    AIPushPoint(L, kEnd);
    return 4;
}

int ScriptDespawnWorkers(lua_State* L)
{
    const int iFaction = ReadFactionNumber(L, 1);
    CFaction* pFaction = AIFactionOf(CurrentMap(), iFaction);
    if (!pFaction)
        return 0;
    // Works on a copy, so the loop stays valid even if starting the program changes the faction's
    // worker list.
    const std::vector<Actor*> vecWorkers(pFaction->GetWorkers().begin(), pFaction->GetWorkers().end());
    for (Actor* pWorker : vecWorkers)
        pWorker->RunProgram(AIKey("PrgDespawn"), nullptr);
    return 0;
}

// Each use defines a static object whose construction enters the function in the "map" module. The
// script name is also part of the variable's name, so names have to be unique while one function
// may serve several of them.
#define MAP_AI_FUNCTION(name, function) \
    const TScriptRegistrar s_MapAI_##name({"map", #name, nullptr, &function, nullptr});

MAP_AI_FUNCTION(AISpawn, ScriptAISpawn)
MAP_AI_FUNCTION(AIPickBuildList, ScriptAIPickBuildList)
MAP_AI_FUNCTION(AIPickUnitToBuild, ScriptAIPickUnitToBuild)
MAP_AI_FUNCTION(AIProduce, ScriptAIProduce)
MAP_AI_FUNCTION(FindNearestXenolite, ScriptFindNearestXenolite)
MAP_AI_FUNCTION(GetVehicleControl, ScriptGetVehicleControl)
MAP_AI_FUNCTION(IsAnyoneWorkingOn, ScriptIsAnyoneWorkingOn)
MAP_AI_FUNCTION(FindSpareTechnician, ScriptFindSpareTechnician)
MAP_AI_FUNCTION(FindSpareWorker, ScriptFindSpareWorker)
MAP_AI_FUNCTION(FindActorByActionByClass, ScriptFindActorByActionByClass)
MAP_AI_FUNCTION(FindBuildSpot, ScriptFindBuildSpot)
MAP_AI_FUNCTION(SpawnConstruction, ScriptSpawnConstruction)
MAP_AI_FUNCTION(GetCostHumans, ScriptGetCost)
MAP_AI_FUNCTION(GetCostMutants, ScriptGetCost)
MAP_AI_FUNCTION(AIAssignUnits, ScriptAIAssignUnits)
MAP_AI_FUNCTION(IsSafe, ScriptIsSafe)
MAP_AI_FUNCTION(BroadcastTarget, ScriptBroadcastTarget)
MAP_AI_FUNCTION(GetBomberPoints, ScriptGetBomberPoints)
MAP_AI_FUNCTION(DespawnWorkers, ScriptDespawnWorkers)
#undef MAP_AI_FUNCTION
} // namespace MapLuaAI

// Opens the point reader to code outside this namespace under the same rules: userdata or a table
// of three numbers, with rkOut untouched on failure.
bool MapLua::ReadPoint(lua_State* L, int iIndex, Vec3& rkOut)
{
    return MapLuaAI::AIReadPoint(L, iIndex, rkOut);
}
