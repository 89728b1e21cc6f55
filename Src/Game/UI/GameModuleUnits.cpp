// The script module game's selection and groups, camera, descriptions of
// actors and definitions, costs, sounds, production queue and officers. A
// function whose input is wrong or whose object is missing gives no value.
#include "Src/Game/UI/GameModuleUnits.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/CRes.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/TeleportOfficerAction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/UIActionButton.h"
#include "Src/Game/UI/UITextSupport.h"
#include "Src/Game/UI/UnitsQueueDisplay.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiColorInterpolator.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"

// Gives the interface scripts access to the player's units: which are selected or grouped, what
// things cost, how they are named, and the orders and sounds the interface triggers. Script
// functions resolve the local faction, the game UI or the current selection afresh on each call,
// check their arguments, and then push results or send an order. Costs run through GetObjectCost,
// which tries object definitions before action buttons, and the formatted variant turns each part
// into a text piece and joins the pieces with a localised format. Those formats come from data, so
// FormatFitsArguments compares them with the arguments before they reach FormatText. Selection
// groups are stored as object handles, not pointers, and are pruned of dying actors when they are
// read.
bool FormatFitsArguments(const char* pszFormat, const char* pszKinds)
{
    if (!pszFormat || !pszKinds)
        return false;
    const char* pKind = pszKinds;
    for (const char* p = pszFormat; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // "%%" prints a percent sign and uses no argument, so pKind stays where it is.
        if (*p == '%')
            continue;
        // The test of *p comes first because strchr also finds the terminating zero, and the loop
        // would then run past the end of the format.
        while (*p && std::strchr("-+0 #", *p))
            ++p;
        // A '*' takes its width from an additional int argument that pszKinds does not describe,
        // so the format is refused. The same holds for the precision below.
        if (*p == '*')
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*')
                return false;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        // Marks a length prefix that asks for a wider argument than the int or narrow string that
        // is passed. Such a conversion is refused further down: "%d" fits the kind 'd', "%ld" does
        // not.
        bool bWide = false;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            bWide = true;
            p += 3;
        } else if (p[0] == 'l' && p[1] == 'l') {
            bWide = true;
            p += 2;
        } else if (*p == 'l') {
            bWide = true;
            ++p;
        } else if (*p == 'h' || *p == 'F' || *p == 'L' || *p == 'N') {
            ++p;
        }
        const char cConversion = *p;
        // Refuses a format that ends within a conversion, such as "100%", and one with more
        // conversions than arguments. Leaving here also keeps the loop's ++p from stepping over
        // the terminator.
        if (!cConversion || !*pKind)
            return false;
        const bool bInt = std::strchr("diouxX", cConversion) != nullptr && !bWide;
        const bool bText = cConversion == 's' && !bWide;
        // Only the kinds 'd' and 's' are known; another letter in pszKinds makes the check fail.
        if ((*pKind == 'd' && !bInt) || (*pKind == 's' && !bText) || (*pKind != 'd' && *pKind != 's'))
            return false;
        ++pKind;
    }
    // Arguments left over also count as a misfit. For the kinds "ss", a format with a single "%s"
    // is refused, because the second piece would be lost.
    return *pKind == '\0';
}

namespace
{
CFaction* UnitsLocalFaction()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    // Only slots 1 to 255 are looked up. Slot 0 counts as no player, and a larger number would
    // wrap in the cast to uint8_t and name another faction.
    const int iSlot = IFactionHost::Get().GetLocalPlayerSlot();
    return pMap && iSlot > 0 && iSlot < 256 ? CFaction::DynamicCast(pMap->GetFaction(static_cast<uint8_t>(iSlot)))
                                            : nullptr;
}

CGameUI* UnitsUI()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetGameUI() : nullptr;
}

// The localised text of the name as UTF-8; empty without the table.
std::string UnitsText(const char* pszName)
{
    if (!g_Texts)
        return std::string();
    CQStringW strWide;
    g_Texts->GetText(strWide, pszName, 0);
    const char16_t* pszWide = strWide.GetText();
    // Counts up to the terminating zero; a null text has length 0. The size is then measured by a
    // first conversion without a buffer and filled by a second.
    const size_t uLength = pszWide ? std::char_traits<char16_t>::length(pszWide) : 0;
    std::string strOut(Utf16ToUtf8(pszWide, uLength, nullptr, 0), '\0');
    Utf16ToUtf8(pszWide, uLength, strOut.data(), strOut.size());
    return strOut;
}

// The format applied to one or more pieces, or the pieces joined by blanks
// when the format does not fit them.
std::string UnitsFormatPieces(const std::string& strFormat, const std::vector<std::string>& lstPieces)
{
    // One 's' for each piece, so two pieces require a format with exactly two "%s" conversions.
    const std::string strKinds(lstPieces.size(), 's');
    // FormatText is given three strings below, which sets the limit of three pieces. Otherwise the
    // pieces are joined: "10" and "5" give "10 5".
    if (lstPieces.empty() || lstPieces.size() > 3 || !FormatFitsArguments(strFormat.c_str(), strKinds.c_str())) {
        std::string strJoined;
        for (const std::string& strPiece : lstPieces)
            strJoined += (strJoined.empty() ? "" : " ") + strPiece;
        return strJoined;
    }
    // Missing pieces are passed as empty strings. The check above has made sure that the format
    // reads only as many strings as there are pieces.
    const char* a = lstPieces[0].c_str();
    const char* b = lstPieces.size() > 1 ? lstPieces[1].c_str() : "";
    const char* c = lstPieces.size() > 2 ? lstPieces[2].c_str() : "";
    // The first call only measures. The buffer gets one more byte for the terminator, and the
    // final resize takes that byte off again.
    const int iLength = FormatText(nullptr, 0, strFormat.c_str(), a, b, c);
    if (iLength < 0)
        return std::string();
    std::string strOut(static_cast<size_t>(iLength) + 1, '\0');
    FormatText(strOut.data(), strOut.size(), strFormat.c_str(), a, b, c);
    strOut.resize(static_cast<size_t>(iLength));
    return strOut;
}

// One cost piece: "res_bad" when the amount is short, else "res_ok", with
// the value; the value alone when the format does not fit one integer.
std::string UnitsCostPiece(int iValue, int iAmount, bool& bAffordable)
{
    // An amount equal to the price is enough. bAffordable is only ever cleared, so the caller can
    // pass the same flag for several pieces and one shortage decides the result.
    const bool bBad = iAmount < iValue;
    if (bBad)
        bAffordable = false;
    const std::string strFormat = UnitsText(bBad ? "res_bad" : "res_ok");
    // Also catches a missing text table, because the format is then empty and does not take the
    // integer.
    if (!FormatFitsArguments(strFormat.c_str(), "d"))
        return std::to_string(iValue);
    const int iLength = FormatText(nullptr, 0, strFormat.c_str(), iValue);
    if (iLength < 0)
        return std::to_string(iValue);
    std::string strOut(static_cast<size_t>(iLength) + 1, '\0');
    FormatText(strOut.data(), strOut.size(), strFormat.c_str(), iValue);
    strOut.resize(static_cast<size_t>(iLength));
    return strOut;
}

// The action of the first action (then area) button whose action has the id.
CAction* UnitsButtonAction(const CQSID& sidId, bool bArea)
{
    IActionButtonHost& kHost = IActionButtonHost::Get();
    const int iSlots = bArea ? IActionButtonHost::AREA_SLOTS : IActionButtonHost::ACTION_SLOTS;
    // Button slots count from 1 to iSlots inclusive. Slots without a button or without an action
    // are passed over.
    for (int i = 1; i <= iSlots; ++i)
        if (uiactbtn* pButton = kHost.GetActionButton(i, bArea))
            if (CAction* pAction = pButton->GetAction(); pAction && pAction->GetName() == sidId)
                return pAction;
    return nullptr;
}

Actor* UnitsFirstSelected()
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    return pSelection ? Actor::DynamicCast(pSelection->GetFirst()) : nullptr;
}

void UnitsPushTime(lua_State* L, TFixp xTime)
{
    // Zero stands for no time and becomes nil. One value is pushed in both cases, which the
    // callers rely on when they return a fixed number of results.
    if (xTime == TFixp{})
        lua_pushnil(L);
    else
        lua_pushnumber(L, FixpToDouble(xTime));
}

bool UnitsLive(Actor* pActor)
{
    return pActor && !pActor->IsDead();
}
}  // namespace

bool GetObjectCost(CBaseFaction* pFaction, CRes& kCost, TFixp& xTime, const CQSID& sidId)
{
    // A null faction means the local player's. If there is none either, the index below is 0.
    if (!pFaction)
        pFaction = UnitsLocalFaction();
    if (sidId.IsNull())
        return false;
    const int iIndex = pFaction ? pFaction->GetIndex() : 0;
    if (g_Data)
        if (CObjectDef* pDef = g_Data->GetObjectDef(sidId, iIndex)) {
            kCost = pDef->m_kCost;
            return true;
        }
    // The action slots are searched only when a template with this id exists; the area slots are
    // searched afterwards if that gave nothing.
    CAction* pAction = CAction::FindTemplate(sidId) ? UnitsButtonAction(sidId, false) : nullptr;
    if (!pAction)
        pAction = UnitsButtonAction(sidId, true);
    if (!pAction)
        return false;
    // The outputs are written only once an action has been found, so after a false result kCost
    // and xTime still hold what the caller put there.
    CRes kActionCost;
    pAction->GetCost(kActionCost);
    kCost = kActionCost;
    xTime = pAction->GetCooldown();
    return true;
}

void FillSelectionGroup(CGameUI& kUI, int iGroup, const std::vector<Actor*>& lstActors, CBaseFaction* pFaction)
{
    if (iGroup < 0 || iGroup >= CGameUI::SELECTION_GROUPS)
        return;
    CGameUI::TIdList lstIds;
    for (Actor* pActor : lstActors)
        if (UnitsLive(pActor) && pFaction && pActor->GetFactionObject() == pFaction)
            lstIds.push_back(pActor->CMapObject::GetHandle());
    kUI.SetSelectionGroup(iGroup, lstIds);
}

std::vector<Actor*> ReadSelectionGroup(CGameUI& kUI, int iGroup)
{
    std::vector<Actor*> lstActors;
    if (iGroup < 0 || iGroup >= CGameUI::SELECTION_GROUPS)
        return lstActors;
    CGameUI::TIdList lstKept;
    // Rebuilds the group while reading it: the kept handles are written back at the end, so a read
    // also removes dying actors from the stored group.
    for (uint32_t hId : kUI.GetSelectionGroup(iGroup)) {
        Actor* pActor = CastToActor(FindObjectByID(hId));
        if (pActor && pActor->IsDead())
            continue;   // dying: it leaves the group
        // A handle that finds no actor at the moment stays in the group, although it adds nothing
        // to the returned list.
        lstKept.push_back(hId);
        if (pActor)
            lstActors.push_back(pActor);
    }
    kUI.SetSelectionGroup(iGroup, lstKept);
    return lstActors;
}

bool ReadCameraTarget(lua_State* L, float& fX, float& fY)
{
    const int iType = lua_type(L, 1);
    // Values that may stand for an actor are tried as one first. Tables and userdata go on to the
    // point tests below if that fails, whereas a number or text that names no actor ends with
    // false.
    if (iType == LUA_TNUMBER || (iType == LUA_TSTRING && lua_isnumber(L, 1)) || iType == LUA_TTABLE ||
        iType == LUA_TUSERDATA)
        if (Actor* pActor = LuaToActor(L, 1)) {
            fX = FixpDetail::ToFloat(pActor->GetPosition().x);
            fY = FixpDetail::ToFloat(pActor->GetPosition().y);
            return true;
        }
    if (iType != LUA_TTABLE && iType != LUA_TUSERDATA)
        return false;
    FLOAT2 kPoint2;
    // Two components are tried before three, and a third one is not used. fX and fY are written
    // only on the paths that return true.
    if (kPoint2.FromLua(L, 1)) {
        fX = kPoint2.m_afValues[0];
        fY = kPoint2.m_afValues[1];
        return true;
    }
    FLOAT3 kPoint3;
    if (kPoint3.FromLua(L, 1)) {
        fX = kPoint3.m_afValues[0];
        fY = kPoint3.m_afValues[1];
        return true;
    }
    return false;
}

namespace
{
// ------------------------------------------------------------ selection

int UnitsScriptGetSelection(lua_State* L)
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    std::vector<Actor*> lstActors;
    if (pSelection)
        for (const CSelectionSet::TMember& kMember : pSelection->GetMembers())
            if (Actor* pActor = Actor::DynamicCast(kMember.m_pObject))
                lstActors.push_back(pActor);
    // When no list was pushed an empty table takes its place, so a script can iterate over the
    // result without testing for nil.
    if (!PushActorList(L, &lstActors, nullptr))
        lua_newtable(L);
    return 1;
}

// The actors of the table at the index, in table order.
std::vector<Actor*> UnitsTableActors(lua_State* L, int iIndex)
{
    std::vector<Actor*> lstActors;
    // The loops below push values, which would shift a negative index. With three values on the
    // stack, -1 becomes the fixed index 3.
    const int iTable = iIndex < 0 ? lua_gettop(L) + iIndex + 1 : iIndex;
    const size_t uCount = lua_objlen(L, iTable);
    for (size_t i = 1; i <= uCount; ++i) {
        lua_rawgeti(L, iTable, static_cast<int>(i));
        // Entries that do not resolve to an actor are skipped, so the result can be shorter than
        // the table.
        if (Actor* pActor = LuaToActor(L, -1))
            lstActors.push_back(pActor);
        lua_pop(L, 1);
    }
    // A table keyed by handles (an actor table) gives its keys.
    if (uCount == 0) {
        lua_pushnil(L);
        while (lua_next(L, iTable) != 0) {
            // A copy of the key is handed on because a conversion to text in place would confuse
            // lua_next. The pop of two then removes the copy and the value and leaves the key for
            // the next step.
            lua_pushvalue(L, -2);
            if (Actor* pActor = LuaToActor(L, -1))
                lstActors.push_back(pActor);
            lua_pop(L, 2);
        }
    }
    return lstActors;
}

int UnitsScriptSetSelection(lua_State* L)
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    if (!pSelection || !lua_istable(L, 1))
        return 0;
    // The table is read completely before the selection is touched. Arguments are checked earlier
    // still, so a wrong call leaves the old selection alone.
    const std::vector<Actor*> lstActors = UnitsTableActors(L, 1);
    // Clearing and adding happen between BeginUpdate and EndUpdate. No return may be placed
    // between the two calls, or the update would stay open.
    pSelection->BeginUpdate();
    pSelection->Clear();
    for (Actor* pActor : lstActors)
        if (UnitsLive(pActor))
            pSelection->Add(pActor);
    pSelection->EndUpdate();
    return 0;
}

int UnitsScriptIsSelected(lua_State* L)
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    // An argument that is not a number becomes 0, and 0 counts as no object.
    const uint32_t hObject = lua_isnumber(L, 1) ? static_cast<uint32_t>(lua_tonumber(L, 1)) : 0;
    if (!pSelection || hObject == 0)
        return 0;
    // A match gives true, but a miss gives no value instead of false. A script that tests the
    // result as a condition sees no difference.
    for (const CSelectionSet::TMember& kMember : pSelection->GetMembers())
        if (Actor::DynamicCast(kMember.m_pObject) && kMember.m_pObject->GetHandle() == hObject) {
            lua_pushboolean(L, 1);
            return 1;
        }
    return 0;
}

int UnitsScriptSetSelectionGroup(lua_State* L)
{
    CGameUI* pUI = UnitsUI();
    CFaction* pLocal = UnitsLocalFaction();
    if (!pUI || !lua_isnumber(L, 1) || !lua_istable(L, 2))
        return 0;
    // The table's actors are filtered to living ones of the local faction. Without a local faction
    // the group is emptied, not left as it was.
    FillSelectionGroup(*pUI, static_cast<int>(lua_tonumber(L, 1)), UnitsTableActors(L, 2), pLocal);
    return 0;
}

int UnitsScriptGetSelectionGroup(lua_State* L)
{
    CGameUI* pUI = UnitsUI();
    if (!pUI || !lua_isnumber(L, 1))
        return 0;
    const int iGroup = static_cast<int>(lua_tonumber(L, 1));
    // ReadSelectionGroup would answer a wrong number with an empty list. Checking here as well
    // lets the script receive no value instead.
    if (iGroup < 0 || iGroup >= CGameUI::SELECTION_GROUPS)
        return 0;
    const std::vector<Actor*> lstActors = ReadSelectionGroup(*pUI, iGroup);
    if (!PushActorList(L, &lstActors, nullptr))
        lua_newtable(L);
    return 1;
}

// ------------------------------------------------------------ actors

// The actor (a handle) or the definition (a name, for the local player's
// definition index) of argument 1; false when neither is found.
bool UnitsActorOrDefinition(lua_State* L, Actor*& rpActor, CObjectDef*& rpDef)
{
    rpActor = nullptr;
    rpDef = nullptr;
    // A text that reads as a number is taken for a handle, so "123" looks for an actor and never
    // for a definition of that name.
    if (lua_type(L, 1) == LUA_TNUMBER || (lua_type(L, 1) == LUA_TSTRING && lua_isnumber(L, 1))) {
        rpActor = LuaToActor(L, 1);
        // The result is true as soon as the actor exists, even if it has no definition. Callers
        // therefore test rpDef separately.
        rpDef = rpActor ? rpActor->GetDefinition() : nullptr;
        return rpActor != nullptr;
    }
    if (lua_type(L, 1) != LUA_TSTRING || !g_Data)
        return false;
    const CQSID sidName(lua_tostring(L, 1), false);
    CFaction* pLocal = UnitsLocalFaction();
    rpDef = sidName.IsNull() ? nullptr : g_Data->GetObjectDef(sidName, pLocal ? pLocal->GetIndex() : 0);
    return rpDef != nullptr;
}

int UnitsScriptGetActorIcon(lua_State* L)
{
    Actor* pActor = nullptr;
    CObjectDef* pDef = nullptr;
    if (!UnitsActorOrDefinition(L, pActor, pDef))
        return 0;
    int iCommander = 0;
    int iOfficer = 0;
    int aiIcon[2] = {0, 0};
    bool bIcon = false;
    // The definition's values are read first and the actor's own afterwards, so that a value set
    // on the actor replaces the general one.
    if (pDef && pDef->m_spTree) {
        pDef->m_spTree->GetInt(CQSID("commander", true), iCommander);
        pDef->m_spTree->GetInt(CQSID("officer", true), iOfficer);
    }
    if (pActor) {
        pActor->GetInt(CQSID("commander", true), iCommander);
        pActor->GetInt(CQSID("officer", true), iOfficer);
        bIcon = pActor->GetInt2(CQSID("icon", true), aiIcon);
    }
    // The definition's icon is used only when the actor has none or when the argument was a name.
    if (!bIcon && pDef && pDef->m_spTree)
        bIcon = pDef->m_spTree->GetInt2(CQSID("icon", true), aiIcon);
    if (bIcon) {
        lua_newtable(L);
        lua_pushnumber(L, aiIcon[0]);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, aiIcon[1]);
        lua_rawseti(L, -2, 2);
    }
    // "commander" wins if both marks are set, and "unit" is the answer when neither is.
    lua_pushstring(L, iCommander != 0 ? "commander" : iOfficer != 0 ? "officer" : "unit");
    // With an icon the results are the icon table and the kind. Without one the kind is the first
    // and only result, so a script has to look at the type of the first value.
    return bIcon ? 2 : 1;
}

// ------------------------------------------------------------ costs

int UnitsScriptGetCost(lua_State* L)
{
    // Returns the cost, whether the local player can pay it, the constant 1 and the time or nil.
    // Only real strings are accepted; a number is not converted to an id.
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    const CQSID sidId(lua_tostring(L, 1), false);
    CFaction* pLocal = UnitsLocalFaction();
    CRes kCost;
    TFixp xTime{};
    if (!GetObjectCost(pLocal, kCost, xTime, sidId))
        return 0;
    kCost.PushToScript(L);
    bool bAffordable = true;
    // Without a local faction there is nothing to compare with and the cost counts as affordable.
    // A part that is zero cannot block, and the power part is not compared here.
    if (pLocal) {
        if (kCost.m_iRes != 0 && kCost.m_iRes > pLocal->GetRes().m_iRes)
            bAffordable = false;
        if (kCost.m_iPoints != 0 && kCost.m_iPoints > pLocal->GetRes().m_iPoints)
            bAffordable = false;
    }
    lua_pushboolean(L, bAffordable);
    lua_pushnumber(L, 1);
    UnitsPushTime(L, xTime);
    return 4;
}

int UnitsScriptGetFmtCost(lua_State* L)
{
    CFaction* pLocal = UnitsLocalFaction();
    CRes kCost;
    TFixp xTime{};
    CQSID sidId;
    // A cost table has no id and no time. Its time result is therefore nil, and no action can be
    // found for its power part.
    if (lua_istable(L, 1)) {
        if (!kCost.ReadFromScript(L))
            return 0;
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        sidId = CQSID(lua_tostring(L, 1), false);
        if (!GetObjectCost(pLocal, kCost, xTime, sidId))
            return 0;
    } else {
        return 0;
    }
    // Without a local faction the stocks count as 0, so a positive cost is shown as short.
    // UnitsScriptGetCost reports it as affordable in the same situation.
    const int iRes = pLocal ? pLocal->GetRes().m_iRes : 0;
    const int iPoints = pLocal ? pLocal->GetRes().m_iPoints : 0;
    std::vector<std::string> lstPieces;
    bool bAffordable = true;
    // Parts that are zero give no piece. The order of pieces is resources, points, power, and the
    // format must expect them in that order.
    if (kCost.m_iRes != 0)
        lstPieces.push_back(UnitsCostPiece(kCost.m_iRes, iRes, bAffordable));
    if (kCost.m_iPoints != 0)
        lstPieces.push_back(UnitsCostPiece(kCost.m_iPoints, iPoints, bAffordable));
    if (kCost.m_iPower != 0 && lstPieces.size() < 3) {
        // Power is taken from the actor that owns the button's action, and only action slots are
        // searched, not area slots. If no owner is found the power is 0 and a positive cost
        // appears as short.
        CAction* pAction = sidId.IsNull() ? nullptr : UnitsButtonAction(sidId, false);
        Actor* pOwner = pAction ? pAction->GetActorOwner() : nullptr;
        // The fraction is cut off, so a power of 9.8 counts as 9 and does not cover a cost of 10.
        const int iPower = pOwner ? FixpToIntTrunc(pOwner->GetCurPower()) : 0;
        lstPieces.push_back(UnitsCostPiece(kCost.m_iPower, iPower, bAffordable));
    }
    // A cost without any nonzero part gives nil as the text, while the other three results are
    // still returned.
    if (lstPieces.empty()) {
        lua_pushnil(L);
    } else {
        const char* const apszFormats[] = {"cost_1", "cost_2", "cost_3"};
        // The number of pieces selects the format: two pieces use "cost_2", whichever two parts
        // they come from.
        const std::string strText = UnitsFormatPieces(UnitsText(apszFormats[lstPieces.size() - 1]), lstPieces);
        lua_pushstring(L, strText.c_str());
    }
    lua_pushboolean(L, bAffordable);
    lua_pushnumber(L, 1);
    UnitsPushTime(L, xTime);
    return 4;
}

// ------------------------------------------------------------ sounds

int UnitsScriptPlaySnd(lua_State* L)
{
    CGameUI* pUI = UnitsUI();
    if (!pUI || lua_type(L, 1) != LUA_TSTRING)
        return 0;
    // The sound counter shows whether PlaySound started anything. If it has not moved, the
    // returned id is not passed on and the script gets no value. A missing second argument is
    // passed as 0.
    const int iBefore = pUI->GetSoundCounter();
    const int iId = pUI->PlaySound(lua_tostring(L, 1), static_cast<int>(lua_tonumber(L, 2)));
    if (pUI->GetSoundCounter() == iBefore)
        return 0;
    lua_pushnumber(L, iId);
    return 1;
}

int UnitsScriptStopSnd(lua_State* L)
{
    if (CGameUI* pUI = UnitsUI())
        pUI->StopSound(static_cast<int>(lua_tonumber(L, 1)));
    return 0;
}

int UnitsScriptSetSoundVolume(lua_State* L)
{
    if (CGameUI* pUI = UnitsUI())
        pUI->SetSoundVolume(static_cast<int>(lua_tonumber(L, 1)), static_cast<int>(lua_tonumber(L, 2)));
    return 0;
}

int UnitsScriptGetSoundVolume(lua_State* L)
{
    CGameUI* pUI = UnitsUI();
    if (!pUI)
        return 0;
    lua_pushnumber(L, pUI->GetSoundVolume(static_cast<int>(lua_tonumber(L, 1))));
    return 1;
}

int UnitsScriptPlayConvSnd(lua_State* L)
{
    CGameUI* pUI = UnitsUI();
    // The sound's name is taken from the last argument, whatever comes before it. The type test is
    // strict, so a number in that place is ignored.
    const int iLast = lua_gettop(L);
    if (pUI && iLast > 0 && lua_type(L, iLast) == LUA_TSTRING)
        pUI->PlayConversationSound(lua_tostring(L, iLast));
    return 0;
}

int UnitsScriptStopConvSnd(lua_State*)
{
    if (CGameUI* pUI = UnitsUI())
        pUI->StopConversationSound();
    return 0;
}

int UnitsScriptIsConvSndPlaying(lua_State* L)
{
    CGameUI* pUI = UnitsUI();
    lua_pushboolean(L, pUI && pUI->IsConversationSoundPlaying());
    return 1;
}

// ------------------------------------------------------------ production

int UnitsScriptGetUnitProdQueue(lua_State* L)
{
    // The production functions all act on the first selected object, so their target changes with
    // the selection.
    return PushUnitProdQueue(L, UnitsFirstSelected()) ? 1 : 0;
}

int UnitsScriptCancelUnitProduction(lua_State* L)
{
    if (lua_isnumber(L, 1))
        SendCancelUnitProduction(UnitsFirstSelected(), static_cast<int>(lua_tonumber(L, 1)));
    return 0;
}

int UnitsScriptSetProdQueueRepeat(lua_State* L)
{
    SendProdQueueRepeat(UnitsFirstSelected(), lua_toboolean(L, 1) != 0);
    return 0;
}

int UnitsScriptGetProdQueueRepeat(lua_State* L)
{
    const int iRepeat = GetProdQueueRepeat(UnitsFirstSelected());
    // A negative answer means there is no state to report and gives no value, so a script can tell
    // nil from a repeat that is switched off.
    if (iRepeat < 0)
        return 0;
    lua_pushboolean(L, iRepeat);
    return 1;
}

// ------------------------------------------------------------ officers

int UnitsScriptTeleportOfficer(lua_State* L)
{
    CFaction* pLocal = UnitsLocalFaction();
    Actor* pCommander = pLocal ? pLocal->GetCommander() : nullptr;
    if (!pCommander || !lua_isnumber(L, 1) || lua_type(L, 2) != LUA_TSTRING)
        return 0;
    const double dSlot = lua_tonumber(L, 1);
    // Valid slots are 1 to 10. Testing the double before the cast also stops NaN and values too
    // large for an int; 10.9 passes and is cut to 10.
    if (!(dSlot >= 1.0 && dSlot < 11.0))
        return 0;
    // Scripts count slots from 1, the action from 0: slot 1 becomes 0 and slot 10 becomes 9.
    const int iSlot = static_cast<int>(dSlot) - 1;
    const char* pszName = lua_tostring(L, 2);
    const CQSID sidName(pszName, false);
    if (sidName.IsNull())
        return 0;
    CRes kCost;
    TFixp xTime{};
    // Only a cost that was found can refuse the order; an id without a known cost goes on. This is
    // also the only refusal that is announced to the player.
    if (GetObjectCost(pLocal, kCost, xTime, sidName) &&
        ((kCost.m_iRes > 0 && kCost.m_iRes > pLocal->GetRes().m_iRes) ||
         (kCost.m_iPoints > 0 && kCost.m_iPoints > pLocal->GetRes().m_iPoints))) {
        NotifyNotEnoughRes();
        return 0;
    }
    if (pLocal->GetOfficerCount() >= pLocal->GetMaxOfficerSlots())
        return 0;
    // The order is carried by an action that the commander must own. If the action is missing, the
    // call ends without a value.
    CTeleportOfficerAction* pAction =
        CastToTeleportOfficerAction(pCommander->FindAction(CQSID("TeleportOfficerAction", true)));
    if (!pAction)
        return 0;
    // The slot and the name have to be stored in the action before it is issued.
    pAction->SetArgument(iSlot);
    pAction->SetText(pszName);
    IssueActionEvent(*pAction);
    // True tells the script that the order was issued, not that the officer has arrived.
    lua_pushboolean(L, 1);
    return 1;
}

// ------------------------------------------------------------ camera and resources

int UnitsScriptGetUnitsByType(lua_State* L)
{
    CFaction* pLocal = UnitsLocalFaction();
    const uint32_t hObject = lua_isnumber(L, 1) ? static_cast<uint32_t>(lua_tonumber(L, 1)) : 0u;
    // The sample may be any world object with a definition and need not belong to the local
    // player. The units returned are the local faction's alone.
    CWorldObject* pObject = hObject ? dynamic_cast<CWorldObject*>(FindObjectByID(hObject)) : nullptr;
    CObjectDef* pDef = pObject ? pObject->GetDefinition() : nullptr;
    if (!pLocal || !pDef)
        return 0;
    std::vector<Actor*> lstActors;
    for (CQObject* pUnit : pLocal->GetUnits()) {
        Actor* pActor = CastToActor(pUnit);
        // Definitions are compared by id and not by pointer, since the same id can be looked up at
        // different faction indices.
        if (UnitsLive(pActor) && pActor->GetDefinition() && pActor->GetDefinition()->m_kId == pDef->m_kId)
            lstActors.push_back(pActor);
    }
    if (!PushActorList(L, &lstActors, nullptr))
        lua_newtable(L);
    return 1;
}

int UnitsScriptSetCameraPos(lua_State* L)
{
    float fX = 0.0f;
    float fY = 0.0f;
    CGameApp* pApp = CGameApp::GetGameApp();
    CCameraController* pCamera = pApp ? pApp->GetGameCameraController() : nullptr;
    // The camera is moved only after a target was read; the ground position is passed with a
    // height of 0.
    if (pCamera && ReadCameraTarget(L, fX, fY))
        pCamera->Move(Point3(fX, fY, 0.0f));
    return 0;
}

int UnitsScriptGetResources(lua_State* L)
{
    CFaction* pLocal = UnitsLocalFaction();
    if (!pLocal)
        return 0;
    pLocal->PushResources(L);
    return 1;
}

// ------------------------------------------------------------ descriptions

// The localised text of the name, empty when the table has none.
std::string UnitsTextOrEmpty(const std::string& strName)
{
    if (!g_Texts)
        return std::string();
    CQStringW strWide;
    g_Texts->GetText(strWide, strName.c_str(), 0);
    const char16_t* pszWide = strWide.GetText();
    return pszWide && *pszWide ? UnitsText(strName.c_str()) : std::string();
}

int UnitsScriptGetActorName(lua_State* L)
{
    Actor* pActor = nullptr;
    CObjectDef* pDef = nullptr;
    // An actor can be found without a definition, and the name needs one, so pDef is tested as
    // well.
    if (!UnitsActorOrDefinition(L, pActor, pDef) || !pDef)
        return 0;
    const std::string strId = pDef->GetIdText().GetText() ? pDef->GetIdText().GetText() : "";
    const CQSID sidNameVar("name_var", true);
    CQString strVar;
    // The actor's own "name_var" is asked first and the definition's only if the actor has none.
    const bool bVar = (pActor && pActor->GetStr(strVar, sidNameVar)) ||
                      (pDef->m_spTree && pDef->m_spTree->GetStr(strVar, sidNameVar));
    std::string strName;
    if (!bVar) {
        strName = UnitsText((strId + ".name").c_str());
    } else {
        const std::string strValue = strVar.GetText() ? strVar.GetText() : "";
        // Tries three names in turn. For the id "Tank" with the variable "elite" these are the
        // text "Tank.elite", then the text "elite.name", and finally the plain word "elite".
        strName = UnitsTextOrEmpty(strId + "." + strValue);
        if (strName.empty())
            strName = UnitsTextOrEmpty(strValue + ".name");
        if (strName.empty())
            strName = strValue;
    }
    lua_pushstring(L, strName.c_str());
    return 1;
}

int UnitsScriptGetActorBriefInfo(lua_State* L)
{
    Actor* pActor = lua_type(L, 1) == LUA_TNUMBER || lua_type(L, 1) == LUA_TSTRING ? LuaToActor(L, 1) : nullptr;
    if (!pActor)
        return 0;
    // Four whole numbers in a fixed order: current hull, hull, current power and maximum power.
    // Fractions are cut off, so a hull of 0.5 is reported as 0.
    lua_pushnumber(L, FixpToIntTrunc(pActor->GetCurHull()));
    lua_pushnumber(L, FixpToIntTrunc(pActor->GetHull()));
    lua_pushnumber(L, FixpToIntTrunc(pActor->GetCurPower()));
    lua_pushnumber(L, FixpToIntTrunc(pActor->GetMaxPower()));
    return 4;
}

int UnitsScriptGetUnitSlots(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING || !g_Data)
        return 0;
    const CQSID sidName(lua_tostring(L, 1), false);
    // Slots are read from the definition at index 0, not from the local player's.
    CObjectDef* pDef = sidName.IsNull() ? nullptr : g_Data->GetObjectDef(sidName, 0);
    if (!pDef || !pDef->m_spTree)
        return 0;
    TVarTreeItem* pSlots = pDef->m_spTree->FindChild(CQSID("slots", true));
    CQVarTree* pTree = pSlots ? pSlots->m_pSubtree : nullptr;
    if (!pTree)
        return 0;
    const CQSID sidPos("pos", true);
    const CQSID sidIdx("idx", true);
    lua_newtable(L);
    for (int i = 0; i < pTree->GetItemCount(); ++i) {
        TVarTreeItem* pItem = pTree->GetItem(i);
        CQVarTree* pSlot = pItem ? pItem->m_pSubtree : nullptr;
        int aiPos[2] = {0, 0};
        // pSlot is tested first because a valid pSlot implies a valid pItem, whose name is read
        // next. Hidden entries and entries without a position are skipped.
        if (!pSlot || CQVarIterator::IsHiddenName(pItem->m_sidName) || !pSlot->GetInt2(sidPos, aiPos))
            continue;
        int iIdx = 1;
        pSlot->GetInt(sidIdx, iIdx);
        // The position forms the key, so a slot at 2, 3 is found under "2_3". If two slots share a
        // position, the later one replaces the earlier.
        const std::string strKey = std::to_string(aiPos[0]) + "_" + std::to_string(aiPos[1]);
        lua_newtable(L);
        lua_pushstring(L, pItem->m_sidName.GetTextPointer());
        lua_setfield(L, -2, "type");
        lua_pushnumber(L, iIdx);
        lua_setfield(L, -2, "idx");
        lua_setfield(L, -2, strKey.c_str());
    }
    return 1;
}

// The statistic's name, empty without one.
const char* UnitsStatName(const TStatRecord* pStat)
{
    // Never returns null. A name that is not empty also proves that the record and its item exist,
    // and the caller relies on this when it reads both.
    const char* pszName = pStat && pStat->m_pItem ? pStat->m_pItem->m_sidName.GetTextPointer() : nullptr;
    return pszName ? pszName : "";
}

int UnitsScriptGetUnitStats(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING || !g_Data)
        return 0;
    const CQSID sidName(lua_tostring(L, 1), false);
    if (sidName.IsNull())
        return 0;
    CFaction* pLocal = UnitsLocalFaction();
    CObjectDef* pOwn = g_Data->GetObjectDef(sidName, pLocal ? pLocal->GetIndex() : 0);
    // The definition at index 0 supplies the base values, the one at the local player's index the
    // current ones. Without a local faction both lookups use index 0.
    CObjectDef* pGeneric = g_Data->GetObjectDef(sidName, 0);
    if (!pOwn || !pGeneric || pOwn->m_lstStats.empty())
        return 0;
    lua_newtable(L);
    int iCount = 0;
    for (const TStatRecord* pStat : pOwn->m_lstStats) {
        const char* pszStat = UnitsStatName(pStat);
        // The test uses the whole part, so a value such as 0.9 counts as zero and is left out. The
        // base value is held to the same rule.
        if (!*pszStat || FixpToIntTrunc(pStat->m_kValue.m_xValue) == 0)
            continue;
        const TStatRecord* pBase = pGeneric->FindStat(pStat->m_pItem->m_sidName);
        if (!pBase || FixpToIntTrunc(pBase->m_kValue.m_xValue) == 0)
            continue;
        lua_newtable(L);
        lua_pushstring(L, pszStat);
        lua_setfield(L, -2, "id");
        // "origvalue" is the base and "value" the local player's figure. Both are passed with
        // their fractions, although the tests above cut them off.
        lua_pushnumber(L, FixpToDouble(pBase->m_kValue.m_xValue));
        lua_setfield(L, -2, "origvalue");
        lua_pushnumber(L, FixpToDouble(pStat->m_kValue.m_xValue));
        lua_setfield(L, -2, "value");
        lua_rawseti(L, -2, ++iCount);
    }
    return 1;
}

int UnitsScriptGetCommander(lua_State* L)
{
    CFaction* pLocal = UnitsLocalFaction();
    Actor* pCommander = pLocal ? pLocal->GetCommander() : nullptr;
    if (!pCommander)
        return 0;
    // The script receives the handle as a number, the form in which other functions here accept an
    // actor.
    lua_pushnumber(L, pCommander->CMapObject::GetHandle());
    return 1;
}

int UnitsScriptGetCommanderXP(lua_State* L)
{
    CFaction* pLocal = UnitsLocalFaction();
    Actor* pCommander = pLocal ? pLocal->GetCommander() : nullptr;
    if (!pCommander)
        return 0;
    // Passed with its fraction, unlike the hull and power values of the brief info.
    lua_pushnumber(L, FixpToDouble(pCommander->GetXP()));
    return 1;
}

int UnitsScriptGetOfficer(lua_State* L)
{
    CFaction* pLocal = UnitsLocalFaction();
    const double dSlot = lua_isnumber(L, 1) ? lua_tonumber(L, 1) : 0.0;
    // The same slot range as for the teleport order. An argument that is not a number became 0.0
    // above and fails here.
    if (!pLocal || !(dSlot >= 1.0 && dSlot < 11.0))
        return 0;
    Actor* pOfficer = pLocal->GetOfficer(static_cast<int>(dSlot) - 1);
    if (!pOfficer)
        return 0;
    lua_pushnumber(L, pOfficer->CMapObject::GetHandle());
    return 1;
}

int UnitsScriptGetMissionPosts(lua_State* L)
{
    CFaction* pLocal = UnitsLocalFaction();
    if (!pLocal)
        return 0;
    lua_pushnumber(L, pLocal->CountUnitsOfDef(CQSID("MissionPost", true)));
    return 1;
}

int UnitsScriptMapColor(lua_State* L)
{
    if (!lua_isnumber(L, 1) || !lua_istable(L, 2))
        return 0;
    const float fAt = static_cast<float>(lua_tonumber(L, 1));
    std::vector<ColorKey> lstKeys;
    // Each key of the table is a time and each value a colour; lua_next starts from this nil.
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        // A copy of the key: lua_tonumber must not turn the walk's key text.
        lua_pushvalue(L, -2);
        const bool bKey = lua_isnumber(L, -1) != 0;
        const float fKey = bKey ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
        color kColor;
        colora kColorA;
        ColorKey kKey{};
        kKey.m_fTime = fKey;
        // Three components are tried before four, and such a colour gets an alpha of 0. Pairs with
        // a key that is not numeric, or a value that is no colour, are dropped.
        if (bKey && kColor.FromLua(L, -1)) {
            kKey.m_kValue = ColorA(kColor.m_afValues[0], kColor.m_afValues[1], kColor.m_afValues[2], 0.0f);
            lstKeys.push_back(kKey);
        } else if (bKey && kColorA.FromLua(L, -1)) {
            kKey.m_kValue = ColorA(kColorA.m_afValues[0], kColorA.m_afValues[1], kColorA.m_afValues[2],
                                   kColorA.m_afValues[3]);
            lstKeys.push_back(kKey);
        }
        // Removes the value only; the key has to stay on the stack for lua_next.
        lua_pop(L, 1);
    }
    // lua_next visits keys in no fixed order, while interpolation needs them by rising time. The
    // stable sort keeps keys with equal times in the order of the walk.
    std::stable_sort(lstKeys.begin(), lstKeys.end(),
                     [](const ColorKey& a, const ColorKey& b) { return a.m_fTime < b.m_fTime; });
    RefPtr<NiColorInterpolator> spInterpolator = new NiColorInterpolator;
    SetColorDataKeys(spInterpolator, lstKeys.data(), static_cast<uint32_t>(lstKeys.size()));
    ColorA kValue(0.0f, 0.0f, 0.0f, 0.0f);
    spInterpolator->UpdateColor(fAt, nullptr, kValue);
    // The alpha takes part in the interpolation but is not given to the script.
    PushColorToScript(kValue.r, kValue.g, kValue.b, L);
    return 1;
}

// Each row ties a script name to its function; a function without a row is not registered by the
// object below.
const TScriptReg s_aUnitsRegs[] = {
    {"ui", "GetSelection", "game", &UnitsScriptGetSelection, nullptr},
    {"ui", "SetSelection", "game", &UnitsScriptSetSelection, nullptr},
    {"ui", "IsSelected", "game", &UnitsScriptIsSelected, nullptr},
    {"ui", "SetSelectionGroup", "game", &UnitsScriptSetSelectionGroup, nullptr},
    {"ui", "GetSelectionGroup", "game", &UnitsScriptGetSelectionGroup, nullptr},
    {"ui", "GetActorIcon", "game", &UnitsScriptGetActorIcon, nullptr},
    {"ui", "GetCost", "game", &UnitsScriptGetCost, nullptr},
    {"ui", "GetFmtCost", "game", &UnitsScriptGetFmtCost, nullptr},
    {"ui", "PlaySnd", "game", &UnitsScriptPlaySnd, nullptr},
    {"ui", "StopSnd", "game", &UnitsScriptStopSnd, nullptr},
    {"ui", "SetSoundVolume", "game", &UnitsScriptSetSoundVolume, nullptr},
    {"ui", "GetSoundVolume", "game", &UnitsScriptGetSoundVolume, nullptr},
    {"ui", "PlayConvSnd", "game", &UnitsScriptPlayConvSnd, nullptr},
    {"ui", "StopConvSnd", "game", &UnitsScriptStopConvSnd, nullptr},
    {"ui", "IsConvSndPlaying", "game", &UnitsScriptIsConvSndPlaying, nullptr},
    {"ui", "GetUnitProdQueue", "game", &UnitsScriptGetUnitProdQueue, nullptr},
    {"ui", "CancelUnitProduction", "game", &UnitsScriptCancelUnitProduction, nullptr},
    {"ui", "SetProdQueueRepeat", "game", &UnitsScriptSetProdQueueRepeat, nullptr},
    {"ui", "GetProdQueueRepeat", "game", &UnitsScriptGetProdQueueRepeat, nullptr},
    {"ui", "TeleportOfficer", "game", &UnitsScriptTeleportOfficer, nullptr},
    {"ui", "GetUnitsByType", "game", &UnitsScriptGetUnitsByType, nullptr},
    {"ui", "SetCameraPos", "game", &UnitsScriptSetCameraPos, nullptr},
    {"ui", "GetResources", "game", &UnitsScriptGetResources, nullptr},
    {"ui", "GetActorName", "game", &UnitsScriptGetActorName, nullptr},
    {"ui", "GetActorBriefInfo", "game", &UnitsScriptGetActorBriefInfo, nullptr},
    {"ui", "GetUnitSlots", "game", &UnitsScriptGetUnitSlots, nullptr},
    {"ui", "GetUnitStats", "game", &UnitsScriptGetUnitStats, nullptr},
    {"ui", "GetCommander", "game", &UnitsScriptGetCommander, nullptr},
    {"ui", "GetCommanderXP", "game", &UnitsScriptGetCommanderXP, nullptr},
    {"ui", "GetOfficer", "game", &UnitsScriptGetOfficer, nullptr},
    {"ui", "GetMissionPosts", "game", &UnitsScriptGetMissionPosts, nullptr},
    {"ui", "MapColor", "game", &UnitsScriptMapColor, nullptr},
};
// The constructor of the single static object registers the table during static initialisation, so
// no explicit call is needed. The object itself holds no data.
struct TUnitsRegistrar
{
    TUnitsRegistrar()
    {
        for (const TScriptReg& record : s_aUnitsRegs)
            RegisterTypeRecord(record);
    }
} s_UnitsRegistrar;
}  // namespace
