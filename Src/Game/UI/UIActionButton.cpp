/*
 * Binds a scripted button to one action, either a global one named in its layout table or whatever
 * is later set on the panel slot it registers for. Create settles which of the two applies, and
 * Update repaints the cooldown on the icon when the remaining time changes. The ui script
 * functions take the button as their first argument and work on its action. Panel slots,
 * activation and selection counts go through the current IActionButtonHost, which must outlive the
 * buttons that still hold a slot, since a button's destructor calls it. Slots hold plain pointers,
 * while a button holds a counted reference to its action.
 */
#include "Src/Game/UI/UIActionButton.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CRes.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Data/StatText.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQUIDraw.h"

const char* const uiactbtn::s_pszCooldownTechnique = "_Misc_InterfaceDrawAction";
const char* const uiactbtn::s_pszPlainTechnique = "_Misc_InterfaceDraw";

namespace
{
IActionButtonHost s_DefaultButtonHost;
IActionButtonHost* s_pButtonHost = nullptr;

CQSID BtnKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The icon cells are 38 pixels square.
constexpr int kIconCell = 38;
}  // namespace

// ------------------------------------------------------------- the host

IActionButtonHost& IActionButtonHost::Get()
{
    return s_pButtonHost ? *s_pButtonHost : s_DefaultButtonHost;
}

void IActionButtonHost::SetCurrent(IActionButtonHost* pHost)
{
    s_pButtonHost = pHost;
}

// Slots are 1-based outside and 0-based in the vector, so index 3 is stored at element 2 and 0 is
// free to mean refusal. With 30 action slots, index 31 is refused; with 3 area slots, index 4 is.
int IActionButtonHost::RegisterActionButton(uiactbtn* pButton, int iIndex, bool bArea)
{
    std::vector<uiactbtn*>& aSlots = bArea ? m_aAreaSlots : m_aActionSlots;
    if (!pButton)
        return 0;
    if (iIndex > static_cast<int>(aSlots.size()))
        return 0;
    if (iIndex > 0) {
        // A displaced button isn't told and keeps its own index. That does no harm to the new
        // holder, because unregistering searches by pointer and not by index.
        aSlots[static_cast<size_t>(iIndex - 1)] = pButton;
        return iIndex;
    }
    // A full panel falls through to 0, which makes the button's Create fail.
    for (size_t i = 0; i < aSlots.size(); ++i)
        if (!aSlots[i]) {
            aSlots[i] = pButton;
            return static_cast<int>(i) + 1;
        }
    return 0;
}

// Compares pointers in both panels, so a button that was displaced earlier matches nothing and the
// slot's present holder stays.
void IActionButtonHost::UnregisterActionButton(uiactbtn* pButton)
{
    for (std::vector<uiactbtn*>* pSlots : {&m_aActionSlots, &m_aAreaSlots})
        for (uiactbtn*& p : *pSlots)
            if (p == pButton)
                p = nullptr;
}

// Goes through the virtual GetActionButton, so a host that stores its buttons elsewhere still
// works here. Area buttons are not searched.
CAction* IActionButtonHost::FindButtonAction(const CQSID& sidAction)
{
    for (int i = 1; i <= ACTION_SLOTS; ++i)
        if (uiactbtn* pButton = GetActionButton(i, false))
            if (CAction* pAction = pButton->GetAction(); pAction && pAction->GetName() == sidAction)
                return pAction;
    return nullptr;
}

// A slot outside the panel, 0 included, gives null just as an empty slot does, so callers can loop
// without checking the size.
uiactbtn* IActionButtonHost::GetActionButton(int iSlot, bool bArea)
{
    const std::vector<uiactbtn*>& aSlots = bArea ? m_aAreaSlots : m_aActionSlots;
    return iSlot >= 1 && iSlot <= static_cast<int>(aSlots.size()) ? aSlots[static_cast<size_t>(iSlot - 1)] : nullptr;
}

void IActionButtonHost::ActivateAction(CAction& kAction)
{
    IssueActionEvent(kAction);
}

// Both outputs are written even though nothing is counted, so a caller may read them without
// setting them first.
void IActionButtonHost::CountSelectedWithAction(const CQSID&, int& iCount, float& fDistance)
{
    iCount = 0;
    fDistance = 0.0f;
}

CBaseFaction* IActionButtonHost::GetLocalFaction()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    const int iSlot = IFactionHost::Get().GetLocalPlayerSlot();
    // The range is tested before the cast to eight bits: a slot of 256 would otherwise wrap to 0.
    // Slot 0 itself counts as no local player.
    return pMap && iSlot > 0 && iSlot < 256 ? pMap->GetFaction(static_cast<uint8_t>(iSlot)) : nullptr;
}

// ----------------------------------------------------------- the button

uiactbtn::~uiactbtn()
{
    // A button bound to a global action never took a slot and has index 0, so only slot holders
    // call the host.
    if (m_nIndex != 0)
        IActionButtonHost::Get().UnregisterActionButton(this);
    SetAction(nullptr);
}

// Reads the type that Create takes from the layout table. Before that, or when the table names no
// type, the button belongs to the action panel.
bool uiactbtn::IsArea() const
{
    static const CQSID s_sidArea = BtnKey("area");
    return m_kType == s_sidArea;
}

// Looks the name up in the data root, reads the entry's id and fetches the action by it. Ids below
// GLOBAL_INDEX are turned away.
CAction* uiactbtn::FindGlobalActionByName(const CQSID& sidName)
{
    CQVarTree* pRoot = g_Data ? g_Data->GetRoot() : nullptr;
    if (!pRoot || sidName.IsNull())
        return nullptr;
    CQVarObjectPtr spEntry = pRoot->GetChild(sidName, false);
    int iId = 0;
    if (!spEntry || !spEntry->GetInt(BtnKey("id"), iId) || iId < CAction::GLOBAL_INDEX)
        return nullptr;
    CAction* pAction = CAction::FindGlobalAction(iId);
    // The id alone isn't enough: the action found must also carry the requested name, or the
    // answer is null. The caller gets no reference of its own and must add one to keep it, as
    // SetAction does.
    return pAction && pAction->GetName() == sidName ? pAction : nullptr;
}

// The new reference is taken before the old one is released, and binding the same action again
// changes no count. Passing null only lets go, which is how the destructor uses it.
void uiactbtn::SetAction(CAction* pAction)
{
    if (pAction == m_pAction)
        return;
    if (pAction)
        pAction->AddRef();
    if (m_pAction)
        m_pAction->Release();
    m_pAction = pAction;
}

// Expects the layout table on top of the Lua stack and leaves the stack as it found it before
// calling the base class. An "id" that resolves to a global action wins, and then "index" and
// "type" are not read.
bool uiactbtn::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (!L || !lua_istable(L, -1))
        return false;
    if (TakeTableField(L, "id") && lua_isstring(L, -1))
        SetAction(FindGlobalActionByName(CQSID(lua_tostring(L, -1), true)));
    // Popped whether or not the field was found, so the table is back on top for the next read.
    lua_pop(L, 1);
    // An absent or unknown "id" ends up here too, and the button then asks for a panel slot.
    if (!m_pAction) {
        int iIndex = 0;
        if (TakeTableField(L, "index") && lua_type(L, -1) == LUA_TNUMBER)
            iIndex = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (TakeTableField(L, "type") && lua_isstring(L, -1))
            m_kType = CQSID(lua_tostring(L, -1), true);
        lua_pop(L, 1);
        // The type has to be read before this call, because IsArea picks the panel from it. An
        // absent "index" leaves 0, which asks for the first free slot.
        m_nIndex = IActionButtonHost::Get().RegisterActionButton(this, iIndex, IsArea());
        if (m_nIndex == 0)
            return false;
    }
    return uibtn::Create(kName, pParent, L);
}

void uiactbtn::Update(float fElapsed)
{
    // The child is searched for once, on the first update, when the children of the layout exist.
    // A failed search is not repeated, and the button then runs without a sweep.
    if (!m_bIconLooked) {
        m_bIconLooked = true;
        m_pIcon = FindByPath(BtnKey("Icon"));
    }
    // Shader and parameters are touched only when the remaining time differs from the last one
    // shown, so an idle button costs one comparison per frame.
    if (m_pAction && m_pAction->GetCooldownLeft() != m_fShownCooldown) {
        const TFixp xLeft = m_pAction->GetCooldownLeft();
        CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
        if (m_pIcon) {
            if (xLeft > TFixp{}) {
                const TFixp xCooldown = m_pAction->GetCooldown();
                // The elapsed share of the cooldown, from 0 at the start to 1 at the end. With 7.5
                // left of 10 it is 0.25. A total of zero gives 0 and avoids the division.
                const float f = xCooldown > TFixp{} ? 1.0f - FixpDetail::ToFloat(xLeft / xCooldown) : 0.0f;
                if (pDraw) {
                    const int32_t iHandle = m_pIcon->GetDrawHandle();
                    // The cosine is the same for two points of the sweep: shares 0.25 and 0.75
                    // both give 0. This value tells them apart, being 0.5 up to the middle and 0
                    // after it.
                    pDraw->SetExtraFloat(iHandle, BtnKey("fCooldownFirstHalf"), f <= 0.5f ? 0.5f : 0.0f);
                    pDraw->SetExtraFloat(iHandle, BtnKey("fSinCooldown"),
                                         static_cast<float>(std::cos(2.0 * 3.14159265358979323846 * f)));
                }
                m_pIcon->SetShader(s_pszCooldownTechnique);
            } else {
                m_pIcon->SetShader(s_pszPlainTechnique);
            }
        }
        // Stored even without an icon or a draw object, so the same value is not handled again
        // next frame.
        m_fShownCooldown = xLeft;
    }
    // The window's update runs the "OnUpdate" handler.
    uibtn::Update(fElapsed);
}

// ---------------------------------------------------------- the scripts

namespace
{
// Null when the first argument is not an element of this class; the script functions test for
// that.
uiactbtn* ActionButtonArg(lua_State* L)
{
    return uiactbtn::DynamicCast(CQUI::ElementFromLua(L, 1));
}

// An empty text becomes nil, so a script can test for it directly; in Lua an empty string would
// count as true.
void PushTextOrNil(lua_State* L, const char* pszText)
{
    if (pszText && *pszText)
        lua_pushstring(L, pszText);
    else
        lua_pushnil(L);
}
}  // namespace

// Scripts read the results by position, so each optional value pushes nil when it is missing and
// the count stays at eight.
int uiactbtn::BuildTooltip(lua_State* L, CAction* a)
{
    if (!a)
        return 0;
    CAction::CTemplate* t = a->GetTemplate();
    lua_pushstring(L, ActionText(a->GetName()));
    const int iCol = t ? t->m_aiIcon[0] : 0;
    const int iRow = t ? t->m_aiIcon[1] : 0;
    // The template stores a column and a row, not pixels. Column 2, row 1 gives the rectangle 76,
    // 38, 114, 76. Without a template the first cell is used.
    lrect(iCol * kIconCell, iRow * kIconCell, iCol * kIconCell + kIconCell, iRow * kIconCell + kIconCell).ToLua(L);
    CQString strDescr;
    if (t && t->GetStr(strDescr, BtnKey("descr"))) {
        // Expanded with the owner's statistics, its definition and the
        // action's own values.
        CWorldObject* pOwner = a->GetOwner();
        // Must stay alive across the FormatStatText call below, which expands the text while the
        // owner is the variable context.
        CVarContextScope kContext(pOwner);
        CQVarObjectPtr spStats = pOwner ? pOwner->GetChild(BtnKey("stats"), false) : CQVarObjectPtr();
        const std::string strText = FormatStatText(strDescr.GetText(), spStats.Get(),
                                                   pOwner ? pOwner->GetDefinitionVars() : nullptr, t);
        PushTextOrNil(L, strText.c_str());
    } else {
        lua_pushnil(L);
    }
    std::vector<CQSID> lstRequirements;
    if (a->GetRequirements(lstRequirements) && !lstRequirements.empty()) {
        lua_newtable(L);
        int n = 0;
        for (const CQSID& sidRequirement : lstRequirements) {
            // The first character carries the state: "+" for a requirement that is met, "-" for
            // one that is not. The display text follows it directly.
            const std::string strEntry =
                std::string(a->HasRequiredObject(sidRequirement) ? "+" : "-") + ActionText(sidRequirement);
            lua_pushstring(L, strEntry.c_str());
            lua_rawseti(L, -2, ++n);
        }
    } else {
        lua_pushnil(L);
    }
    PushTextOrNil(L, a->GetAreaObject() != 0 ? "area" : nullptr);
    int iCount = 0;
    float fDistance = 0.0f;
    IActionButtonHost::Get().CountSelectedWithAction(a->GetName(), iCount, fDistance);
    lua_pushnumber(L, fDistance);
    lua_pushnumber(L, iCount);
    PushTextOrNil(L, t ? t->m_strExtraText.GetText() : nullptr);
    return 8;
}

namespace
{
int ScriptGetAction(lua_State* L)
{
    uiactbtn* b = ActionButtonArg(L);
    return uiactbtn::BuildTooltip(L, b ? b->GetAction() : nullptr);
}

// "alt" 1, "ctrl" 2, "shift" 4, for each field that is not nil.
int ModifierFlags(lua_State* L, int iIndex)
{
    // Without a modifier table the flags are 0, so scripts may leave the argument out.
    if (!lua_istable(L, iIndex))
        return 0;
    int iFlags = 0;
    const struct
    {
        const char* pszKey;
        int iBit;
    } aKeys[] = {{"alt", 1}, {"ctrl", 2}, {"shift", 4}};
    for (const auto& k : aKeys) {
        lua_getfield(L, iIndex, k.pszKey);
        // Only nil counts as absent, so a field set to false still sets its bit. A table with alt
        // and shift gives 1 + 4 = 5.
        if (!lua_isnil(L, -1))
            iFlags |= k.iBit;
        lua_pop(L, 1);
    }
    return iFlags;
}

// Has two forms. With a string or number as second argument it runs the global action of that name
// and the button's own action is ignored; otherwise it presses the button's action.
int ScriptDoAction(lua_State* L)
{
    uiactbtn* b = ActionButtonArg(L);
    if (!b)
        return 0;
    const bool bNamed = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER;
    // The modifier table is the second argument when no name is given and the third when one is.
    const int iFlags = ModifierFlags(L, lua_istable(L, 2) ? 2 : 3);
    IActionButtonHost& kHost = IActionButtonHost::Get();
    if (bNamed) {
        CAction* a = uiactbtn::FindGlobalActionByName(CQSID(lua_tostring(L, 2), true));
        if (!a)
            return 0;
        if (a->IsEnabled()) {
            // The modifiers are set before activation so that the action already has them when it
            // is issued.
            a->SetInputMods(iFlags);
            kHost.ActivateAction(*a);
        }
        a->ReportCooldown();
        return 0;
    }
    CAction* a = b->GetAction();
    if (!a)
        return 0;
    // Reported before the enabled test, so an action that is still cooling down is reported even
    // though it won't be activated.
    a->ReportCooldown();
    if (a->IsEnabled()) {
        a->SetInputMods(iFlags);
        kHost.ActivateAction(*a);
        return 0;
    }
    // Reached only for a disabled action. For production and upgrades it looks for a shortage to
    // tell the player about; other actions end silently.
    CBaseFaction* pLocal = kHost.GetLocalFaction();
    CRes kCost;
    if (!pLocal || !(CProduceAction::DynamicCast(a) || CUpgradeAction::DynamicCast(a)) || !a->GetCost(kCost))
        return 0;
    IActionServices& kServices = IActionServices::Get();
    // At most one message is sent. When both stocks are too low, only the one for m_iPoints
    // appears.
    if (kServices.GetStock(*pLocal, 2) < kCost.m_iPoints)
        IUIEvents::Send("ERR_NOTENOUGHPOP", {});
    else if (kServices.GetStock(*pLocal, 1) < kCost.m_iRes)
        IUIEvents::Send("ERR_NOTENOUGHRES", {});
    return 0;
}

int ScriptIsSelected(lua_State* L)
{
    uiactbtn* b = ActionButtonArg(L);
    CAction* a = b ? b->GetAction() : nullptr;
    // Returns no value instead of false, which a script reads as nil and so as not selected.
    if (!a || !a->IsPending())
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int ScriptIsDisabled(lua_State* L)
{
    uiactbtn* b = ActionButtonArg(L);
    if (!b)
        return 0;
    CAction* a = b->GetAction();
    // A button without an action counts as disabled, but not as short of power.
    lua_pushboolean(L, !a || !a->IsEnabled());
    bool bLowPower = false;
    if (a && a->GetActorOwner()) {
        const int iPower = FixpToIntTrunc(a->GetActorOwner()->GetCurPower());
        // The larger of the two power values is what the owner must have. Its current power is cut
        // to a whole number first, so 59.9 against a need of 60 is too low.
        const int iNeeded = a->GetPower() > a->GetMinPower() ? a->GetPower() : a->GetMinPower();
        bLowPower = iPower < iNeeded;
    }
    lua_pushboolean(L, bLowPower);
    return 2;
}

int ScriptGetDistanceAndCount(lua_State* L)
{
    uiactbtn* b = ActionButtonArg(L);
    CAction* a = b ? b->GetAction() : nullptr;
    if (!a)
        return 0;
    int iCount = 0;
    float fDistance = 0.0f;
    IActionButtonHost::Get().CountSelectedWithAction(a->GetName(), iCount, fDistance);
    // The count comes first and the distance second, while BuildTooltip pushes distance before
    // count. Scripts depend on the positions in both.
    lua_pushnumber(L, iCount);
    lua_pushnumber(L, fDistance);
    return 2;
}

const TScriptReg s_aActionButtonRecords[] = {
    {"ui", nullptr, "uiactbtn", nullptr, nullptr},
    {"ui", "GetAction", nullptr, &ScriptGetAction, nullptr},
    {"ui", "DoAction", nullptr, &ScriptDoAction, nullptr},
    {"ui", "IsSelected", nullptr, &ScriptIsSelected, nullptr},
    {"ui", "IsDisabled", nullptr, &ScriptIsDisabled, nullptr},
    {"ui", "GetDistanceAndCount", nullptr, &ScriptGetDistanceAndCount, nullptr},
};
// The constructor runs during static initialisation, so the records are registered without an
// explicit call. It must stay below the record table it reads.
struct TActionButtonRecordsRegistrar
{
    TActionButtonRecordsRegistrar()
    {
        for (const TScriptReg& record : s_aActionButtonRecords)
            RegisterTypeRecord(record);
    }
} s_ActionButtonRecordsRegistrar;
}  // namespace

QCLASS_REGISTER(uiactbtn, uibtn)
