/*
 * Shows the account's item slots as widgets and lets the player move items between them by mouse
 * or from Lua. A widget stores a kind, type and index, looks up the matching entry of the shared
 * slot table, and caches the icon cell that its drawing uses. Mouse input starts a drag whose
 * state lives in the game interface: a flag and a copy of the source slot's record. A drop finds
 * the source again from that copy, tests the move through CanAccept, swaps the items, then
 * refreshes the registered widgets and posts Lua events. Script functions registered at load time
 * reach the same binding and acceptance rules.
 */
#include "Src/Game/UI/UISlot.h"

#include <cstring>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/Items.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Missions/ItemScript.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/ItemDragPicture.h"
#include "Src/Game/UI/MenuModuleHost.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPixelData.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQCursor.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQTexture.h"
#include "library/shell/draw/CQUIDraw.h"
#include "library/ui/UIScriptValues.h"
#include "platform/window/OSEventSource.h"

namespace
{
CQSID SlotKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Compares the key of two slots, not their address or item, so a copied record equals the table
// entry it was taken from.
bool SameSlot(const TItemSlot& a, const TItemSlot& b)
{
    return a.m_sidKind == b.m_sidKind && a.m_sidType == b.m_sidType && a.m_iIndex == b.m_iIndex;
}

bool KindStartsWith(const CQSID& sidKind, const char* pszPrefix)
{
    // A null kind matches no prefix. The text is held in a local string so that the pointer handed
    // to strncmp stays valid during the comparison.
    if (sidKind.IsNull())
        return false;
    const CQString strKind = sidKind.GetText();
    return std::strncmp(strKind.GetText(), pszPrefix, std::strlen(pszPrefix)) == 0;
}

// A slot whose item stays where it is: a specialisation, a mission reward,
// a PVP offer, or one flagged by the account.
bool IsFixedSlot(const TItemSlot& kSlot)
{
    return kSlot.m_bSpec || kSlot.m_bInspect || kSlot.m_sidKind == SlotKey("MISSION") || kSlot.m_sidKind == SlotKey("PVP");
}

// An image file as RGBA pixels, rows top first; false when it does not read.
bool ReadSlotImage(const char* pszPath, TDragImage& kOut)
{
    NiImageLoaderBase* pLoader = NiImageLoaderBase::GetLoader();
    // Without a loader the pixel data stays null, so the test below returns before pLoader is used
    // again for the conversion.
    RefPtr<NiPixelData> spData = pLoader ? pLoader->ReadImageFile(pszPath, nullptr) : RefPtr<NiPixelData>();
    NiPixelLayout kRGBA;
    if (!spData || !NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_RGBA, 32, kRGBA))
        return false;
    RefPtr<NiPixelData> spRGBA = pLoader->ConvertPixelData(*spData, kRGBA, nullptr, false);
    if (!spRGBA || !spRGBA->GetPixels())
        return false;
    kOut.m_iWidth = static_cast<int32_t>(spRGBA->GetWidth());
    kOut.m_iHeight = static_cast<int32_t>(spRGBA->GetHeight());
    // Four bytes per pixel, copied as one run, which relies on rows without padding: a 64 × 32
    // image takes 8192 bytes. The widening to size_t comes before the multiplication.
    const size_t uBytes = static_cast<size_t>(kOut.m_iWidth) * static_cast<size_t>(kOut.m_iHeight) * 4u;
    kOut.m_Pixels.assign(spRGBA->GetPixels(), spRGBA->GetPixels() + uBytes);
    return kOut.IsValid();
}

const CQSID& ItemCursorId()
{
    static const CQSID s_sidCursor("item_cursor", true);
    return s_sidCursor;
}

// The cursor of the dragged item, registered as "item_cursor" and selected.
void ShowItemCursor(const uislot& kWidget)
{
    CQApp* pApp = CQApp::GetGlobal();
    if (!pApp)
        return;
    TDragImage kAtlas, kFrame, kArrow;
    ReadSlotImage(kWidget.GetIconTexture().GetText(), kAtlas);
    // The frame and the arrow are optional: when either file does not read, the picture builder
    // gets a null pointer for it.
    const bool bFrame = ReadSlotImage("data/textures/ui/item_frame_drag.tga", kFrame);
    const bool bArrow = ReadSlotImage("data/textures/ui/drag_arrow.tga", kArrow);
    OSEventSource* pSource = OSEventSource::GetCurrent();
    uint8_t aucPicture[DRAG_PICTURE_SIZE * DRAG_PICTURE_SIZE * 4];
    BuildItemDragPicture(kAtlas, kWidget.GetIconCell(), bFrame ? &kFrame : nullptr, bArrow ? &kArrow : nullptr,
                         pSource ? pSource->GetScreenBitsPerPixel() : 32, aucPicture);
    // The picture differs from item to item while the id stays the same, so the cursor of an
    // earlier drag is unregistered before the new one is added.
    pApp->RemoveCursor(ItemCursorId());
    pApp->AddCursor(new CQWinCursor(ItemCursorId(), aucPicture));
    pApp->SetCursor(CQSID());
    pApp->SetCursor(ItemCursorId());
}

void RestoreSlotCursor()
{
    // Undoes ShowItemCursor: the item's cursor is unregistered and the "lobby" cursor is selected
    // again.
    if (CQApp* pApp = CQApp::GetGlobal()) {
        pApp->RemoveCursor(ItemCursorId());
        pApp->SetCursor(SlotKey("lobby"));
    }
}

// ui.<name> = the widget's table during the post of the event.
void PostSlotEvent(CGameUI& kUI, const char* pszEvent, const char* pszArg, uislot* pWidget)
{
    // One lock covers setting the argument, posting and clearing it again, so the three steps on
    // the Lua state are not split.
    kUI.Lock();
    lua_State* L = kUI.GetLuaState();
    auto setArg = [&](bool bSet) {
        if (!L)
            return;
        lua_getglobal(L, "ui");
        if (lua_istable(L, -1)) {
            // Exactly one value must be on the stack for lua_setfield: the widget's table or nil.
            // This relies on PushLuaTable pushing nothing when it returns false. The final pop
            // removes the "ui" value, whether or not it was a table.
            if (!bSet || !pWidget || !pWidget->PushLuaTable(L))
                lua_pushnil(L);
            lua_setfield(L, -2, pszArg);
        }
        lua_pop(L, 1);
    };
    setArg(true);
    kUI.PostEvent(pszEvent);
    setArg(false);
    kUI.Unlock();
}
}  // namespace

//------------------------------------------------------------------------
// The atlas

TItemIconAtlas TItemIconAtlas::Read()
{
    // Every failed lookup leaves the default of TItemIconAtlas in place, so a missing section or a
    // missing "cell" entry still yields a usable record. Refresh reads the atlas anew for each
    // icon.
    TItemIconAtlas kAtlas;
    CQVarObjectPtr spIcons = g_Data ? g_Data->GetSection(SlotKey("item_icons")) : CQVarObjectPtr();
    if (!spIcons)
        return kAtlas;
    spIcons->GetStr(kAtlas.m_strPath, SlotKey("texture"));
    int aiCell[2] = {kAtlas.m_iCellWidth, kAtlas.m_iCellHeight};
    if (spIcons->GetInt2(SlotKey("cell"), aiCell)) {
        kAtlas.m_iCellWidth = aiCell[0];
        kAtlas.m_iCellHeight = aiCell[1];
    }
    int aiGap[2] = {0, 0};
    if (spIcons->GetInt2(SlotKey("gap"), aiGap)) {
        kAtlas.m_iGapX = aiGap[0];
        kAtlas.m_iGapY = aiGap[1];
    }
    return kAtlas;
}

//------------------------------------------------------------------------
// The widget

uislot::~uislot()
{
    // The interface keeps raw pointers to its slot widgets; leaving the list here prevents a later
    // refresh from reaching a destroyed one. The interface must therefore outlive the widgets
    // registered with it.
    if (m_pRegisteredUI)
        m_pRegisteredUI->RemoveSlotWidget(this);
}

CGameUI* uislot::GetGameUI() const
{
    // Null when the widget's interface is not a CGameUI, so callers test the result.
    return CGameUI::DynamicCast(m_pUI);
}

void uislot::Register(CGameUI& kUI)
{
    // Only the first registration counts. The widget is then listed once, and the destructor
    // removes it from the same interface that lists it.
    if (m_pRegisteredUI)
        return;
    m_pRegisteredUI = &kUI;
    kUI.AddSlotWidget(this);
}

bool uislot::Create(const CQSID& kName, uiwnd* pParent, lua_State* pState)
{
    if (!uiwnd::Create(kName, pParent, pState))
        return false;
    // The item's icon is drawn by the widget itself.
    SetDrawsSelf(true);
    if (CGameUI* pUI = GetGameUI())
        Register(*pUI);
    // The widget's description table is expected on top of the stack. Each field read below is
    // popped again, so that the table is back at -1 for the next one.
    if (!pState || !lua_istable(pState, -1))
        return true;
    lua_getfield(pState, -1, "repo");
    const char* pszRepo = lua_isstring(pState, -1) ? lua_tostring(pState, -1) : nullptr;
    // The id is built before the pop because Lua guarantees the string only while its value is on
    // the stack. Afterwards pszRepo serves merely as a test for whether a "repo" was given;
    // without one the widget stays unbound.
    const CQSID sidKind = pszRepo ? CQSID(pszRepo, true) : CQSID();
    lua_pop(pState, 1);
    lua_getfield(pState, -1, "type");
    const CQSID sidType = lua_isstring(pState, -1) ? CQSID(lua_tostring(pState, -1), true) : CQSID();
    lua_pop(pState, 1);
    lua_getfield(pState, -1, "index");
    const int iIndex = lua_isnumber(pState, -1) ? ScriptNumberToInt(lua_tonumber(pState, -1)) : 1;
    lua_pop(pState, 1);
    if (pszRepo)
        Bind(iIndex, sidKind, sidType);
    return true;
}

void uislot::Bind(int iIndex, const CQSID& sidKind, const CQSID& sidType)
{
    // The key is kept even when no slot is found, because Refresh uses it to search again later.
    m_iBindIndex = iIndex;
    m_sidBindKind = sidKind;
    m_sidBindType = sidType;
    m_pSlot = CPlayerAccount::FindSlot(iIndex, sidKind, sidType);
    Refresh();
}

void uislot::Refresh()
{
    // The slot table is filled with the first account: a widget made
    // before it finds its slot now.
    if (!m_pSlot && !m_sidBindKind.IsNull())
        m_pSlot = CPlayerAccount::FindSlot(m_iBindIndex, m_sidBindKind, m_sidBindType);
    // Cleared before the tests, so an empty slot leaves no stale icon: Draw shows nothing while
    // the texture name is empty.
    m_strIconTexture = CQString();
    CItem* pItem = m_pSlot ? m_pSlot->GetItem() : nullptr;
    if (!pItem || !pItem->GetTemplate())
        return;
    const TItemIconAtlas kAtlas = TItemIconAtlas::Read();
    int c = 0, r = 0;
    pItem->GetTemplate()->GetIconCell(c, r);
    m_strIconTexture = kAtlas.m_strPath;
    // Left, top, right and bottom in atlas pixels. The gap counts towards the step between cells
    // but not towards the cell's size: with a cell width of 64 and a gap of 2, column 3 spans 198
    // to 262.
    m_aiIconCell[0] = (kAtlas.m_iCellWidth + kAtlas.m_iGapX) * c;
    m_aiIconCell[1] = (kAtlas.m_iCellHeight + kAtlas.m_iGapY) * r;
    m_aiIconCell[2] = m_aiIconCell[0] + kAtlas.m_iCellWidth;
    m_aiIconCell[3] = m_aiIconCell[1] + kAtlas.m_iCellHeight;
}

uiwnd* uislot::ElementAt(float fX, float fY)
{
    return m_pUI ? m_pUI->ElementAt(fX, fY) : nullptr;
}

// Supports two ways of dragging. A press arms the widget; moving far enough starts the drag and
// the next release drops it. Releasing while still armed picks the item up instead, and a later
// press and release over a slot drops it, since a press during a drag does not arm.
bool uislot::HandleInput(CQInput::CEvent& kEvent)
{
    uiwnd::HandleInput(kEvent);
    CGameUI* pUI = GetGameUI();
    const uint32_t uId = kEvent.GetId();
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    if (!pUI)
        return true;
    if (uId == CQInput::MOUSE_LBD) {
        // A press is accepted outside a game or once the player has quit it. The move branch
        // demands that no game runs at all, so after quitting a running game only the click starts
        // a drag.
        const bool bFree = !kHost.IsGameRunning() || pUI->HasPlayerQuit();
        if (pUI->IsItemDragging() || !m_pSlot || !m_pSlot->GetItem() || !bFree)
            return true;
        if ((kEvent.m_uFlags & (CQInput::FLAG_CONTROL | CQInput::FLAG_SHIFT)) || IsFixedSlot(*m_pSlot))
            return true;
        m_aiPress[0] = kEvent.m_iX;
        m_aiPress[1] = kEvent.m_iY;
        m_bArmed = true;
    } else if (uId == CQInput::MOUSE_MOVE) {
        if (!m_bArmed || kHost.IsGameRunning() || !m_pSlot || !m_pSlot->GetItem())
            return true;
        // The offsets are widened to 64 bits before they are squared, so large coordinates cannot
        // overflow. The drag needs more than 10 pixels of distance: (6, 8) gives exactly 100 and
        // does not start it, (7, 8) gives 113 and does.
        const int64_t dx = int64_t(kEvent.m_iX) - m_aiPress[0];
        const int64_t dy = int64_t(kEvent.m_iY) - m_aiPress[1];
        if (dx * dx + dy * dy > 100) {
            m_bArmed = false;
            pUI->BeginItemDrag(*this);
        }
    } else if (uId == CQInput::MOUSE_LBU) {
        if (m_bArmed) {
            m_bArmed = false;
            pUI->BeginItemDrag(*this);
            // Returning here keeps the release that picked the item up from also dropping it at
            // once.
            return true;
        }
        // The target is looked up by the pointer's position, as the release may lie over another
        // element than this widget. Over something that is not a slot the drag simply goes on.
        uislot* pTarget = uislot::DynamicCast(ElementAt(float(kEvent.m_iX), float(kEvent.m_iY)));
        if (pTarget && pUI->IsItemDragging())
            pUI->DropItem(pTarget);
    }
    return true;
}

void uislot::Draw(float fTime)
{
    uiwnd::Draw(fTime);
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (!pDraw || m_strIconTexture.IsEmpty() || !m_pSlot || !m_pSlot->GetItem() || IsHidden())
        return;
    CQTexture* pTexture = pDraw->CreateTexture(m_strIconTexture);
    if (!pTexture)
        return;
    // SetColor supplies only the tint; the opacity comes from the widget's effective alpha, so the
    // icon fades with it.
    const ColorA kColor(m_afColor[0], m_afColor[1], m_afColor[2], GetEffectiveAlpha());
    pDraw->DrawImage(m_iDrawHandle, pTexture, m_aiIconCell[0], m_aiIconCell[1], m_aiIconCell[2], m_aiIconCell[3],
                     m_kRect.fLeft, m_kRect.fTop, m_kRect.fRight, m_kRect.fBottom, false, nullptr, &kColor, false,
                     nullptr);
    // Gives back the reference obtained from CreateTexture in this same call; each drawn frame
    // takes and releases one.
    pTexture->Release();
}

// Runs from general refusals to the rules of the target's kind in "item_slots", and the first
// decisive test ends it. A missing slot or a move onto itself counts as accepted, so callers that
// need two real slots must check for them.
bool uislot::CanAccept(const TItemSlot* pTarget, const uislot* pTargetWidget, const TItemSlot* pSource)
{
    if (!pTarget || !pSource || SameSlot(*pTarget, *pSource))
        return true;
    CItem* pItem = pSource->GetItem();
    if (!pItem || !pItem->GetTemplate())
        return false;
    if (pTarget->m_sidKind == SlotKey("MISSION") || pTarget->m_sidKind == SlotKey("PVP"))
        return false;
    // A mission reward can leave its slot only while a game is running.
    if (pSource->m_sidKind == SlotKey("MISSION") && !IMenuModuleHost::Get().IsGameRunning())
        return false;
    if (KindStartsWith(pSource->m_sidKind, "INSPECT_"))
        return false;
    CQVarObjectPtr spSlots = g_Data ? g_Data->GetSection(SlotKey("item_slots")) : CQVarObjectPtr();
    CQVarObjectPtr spEntry = spSlots ? spSlots->GetChild(pTarget->m_sidKind, false) : CQVarObjectPtr();
    // A kind without an entry has no further rules and takes the item.
    if (!spEntry)
        return true;
    if (spEntry->GetIntDefault(SlotKey("accept_all"), 0) == 0) {
        CItemTemplate::TIdList repos;
        // An item that names no repos passes; one that names some must list the target's kind,
        // unless the entry sets "accept_all".
        if (pItem->GetTemplate()->GetRepos(repos) > 0) {
            bool bListed = false;
            for (const CQSID& sidRepo : repos)
                bListed = bListed || sidRepo == pTarget->m_sidKind;
            if (!bListed)
                return false;
        }
    }
    CQSID sidRace;
    // The colour and duplicate rules below apply only to kinds that declare a race; for others the
    // answer is already yes.
    if (!spEntry->GetSID(SlotKey("race"), sidRace, true) && !spEntry->GetSID(SlotKey("race"), sidRace, false))
        return true;
    // An item without a race fits here too; only a different race is refused.
    if (!pItem->GetRace().IsNull() && pItem->GetRace() != sidRace)
        return false;
    if (pTarget->m_sidKind == SlotKey("ALIEN_COLORED")) {
        const CQSID sidColor = pItem->GetColor();
        // The wanted colour is stored in the widget, not in the slot, so a call without a target
        // widget is refused for this kind.
        if (!pTargetWidget || pTargetWidget->GetColorText().IsEmpty() || sidColor.IsNull() ||
            std::strcmp(sidColor.GetText().GetText(), pTargetWidget->GetColorText().GetText()) != 0)
            return false;
    }
    CItem* pHeld = pTarget->GetItem();
    // Keeps two items of the same kind out of slots of one kind. Replacing a held item by its own
    // kind adds no duplicate, so the search is skipped. The source slot is left out because the
    // move empties it or fills it with the swapped item.
    if (!pHeld || !pHeld->IsSameKind(pItem)) {
        for (const TItemSlot& kOther : CPlayerAccount::GetSlotTable()) {
            if (kOther.m_sidKind != pTarget->m_sidKind || SameSlot(kOther, *pSource))
                continue;
            CItem* pOther = kOther.GetItem();
            if (pOther && pOther->IsSameKind(pItem))
                return false;
        }
    }
    return true;
}

//------------------------------------------------------------------------
// The drag, kept by the game interface

void CGameUI::AddSlotWidget(uislot* pWidget)
{
    if (pWidget)
        m_SlotWidgets.push_back(pWidget);
}

void CGameUI::RemoveSlotWidget(uislot* pWidget)
{
    std::erase(m_SlotWidgets, pWidget);
}

void CGameUI::NotifyItemUpdate()
{
    // Ends the drag state without touching the cursor or posting ITEM_DRAGEND; DropItem does both
    // after this call.
    m_bItemDrag = false;
    m_kDragRecord = TItemSlot();
    // Walks a copy, so a change to the registration list during the loop cannot invalidate the
    // iteration.
    const std::vector<uislot*> widgets = m_SlotWidgets;
    for (uislot* pWidget : widgets)
        pWidget->Refresh();
    CGameApp* pApp = CGameApp::GetGameApp();
    if (IMenuModuleHost::Get().GetAccount() || (pApp && pApp->GetPlayerAccount()))
        PostEvent("ITEM_UPDATE");
}

void CGameUI::BeginItemDrag(uislot& kWidget)
{
    if (!kWidget.GetSlot())
        return;
    // A copy of the record, not a pointer; the item itself stays in its slot until the drop, so
    // cancelling has nothing to move back.
    m_kDragRecord = *kWidget.GetSlot();
    m_bItemDrag = true;
    ShowItemCursor(kWidget);
    PostSlotEvent(*this, "ITEM_DRAGBEGIN", "argSlot", &kWidget);
}

void CGameUI::CancelItemDrag()
{
    // The state is cleared before the event is posted, so a handler already sees no drag. Without
    // a running drag neither the cursor nor the scripts are touched.
    const bool bWasDragging = m_bItemDrag;
    m_bItemDrag = false;
    m_kDragRecord = TItemSlot();
    if (!bWasDragging)
        return;
    RestoreSlotCursor();
    PostSlotEvent(*this, "ITEM_DRAGEND", "argSlot", nullptr);
}

// Completes a drag on a slot. Each early return leaves the drag running, so the player can try
// another target; only a completed recycle or swap reaches the update and ITEM_DRAGEND at the end.
void CGameUI::DropItem(uislot* pTarget)
{
    TItemSlot* pTargetSlot = pTarget ? pTarget->GetSlot() : nullptr;
    CPlayerAccount* pAccount = IMenuModuleHost::Get().GetAccount();
    if (!pTargetSlot || !m_bItemDrag || !pAccount)
        return;
    TItemSlot* pDragged = CPlayerAccount::FindSlot(m_kDragRecord.m_iIndex, m_kDragRecord.m_sidKind, m_kDragRecord.m_sidType);
    if (pTargetSlot->m_sidKind == CQSID("RECYCLE", true)) {
        pAccount->DestroyItem(pDragged);
    } else {
        CItem* pItem = pDragged ? pDragged->GetItem() : nullptr;
        if (!pItem || !pItem->GetTemplate())
            return;
        // A slot with a type takes only templates of that type; a null type leaves the choice to
        // CanAccept.
        if (!pTargetSlot->m_sidType.IsNull() && pTargetSlot->m_sidType != pItem->GetTemplate()->GetType())
            return;
        uislot* pOrigin = nullptr;
        // Finds the widget showing the source slot, because the swap test may need its colour
        // text. It stays null when no registered widget shows that slot.
        for (uislot* pWidget : m_SlotWidgets)
            if (pWidget->GetSlot() == pDragged)
                pOrigin = pWidget;
        // An occupied target means a swap, so its item must also be acceptable in the source slot.
        // For an empty target only the first direction is tested.
        if (!uislot::CanAccept(pTargetSlot, pTarget, pDragged) ||
            (pTargetSlot->GetItem() && !uislot::CanAccept(pDragged, pOrigin, pTargetSlot))) {
            PostSlotEvent(*this, "ITEM_REJECT", "argDestSlot", pTarget);
            return;
        }
        pAccount->SwapSlots(pDragged, pTargetSlot);
    }
    // The order matters: the drag flag is cleared and the widgets are refreshed first, so the
    // ITEM_DRAGEND handler sees the new contents.
    NotifyItemUpdate();
    RestoreSlotCursor();
    PostSlotEvent(*this, "ITEM_DRAGEND", "argSlot", pTarget);
}

QCLASS_REGISTER(uislot, uiwnd)

//------------------------------------------------------------------------
// The widget's functions of the library ui

namespace
{
uislot* SlotArg(lua_State* L)
{
    // Null when the first argument is not a slot widget; the script functions then return no
    // value.
    return uislot::DynamicCast(CQUI::ElementFromLua(L, 1));
}

const char* SlotKindText(const CQSID& sidKind)
{
    // The returned pointer lasts until the next call on the same thread. GetInfo can call this
    // twice in a row because lua_pushstring copies the text each time.
    static thread_local CQString s_strText;
    s_strText = sidKind.IsNull() ? CQString() : sidKind.GetText();
    return s_strText.GetText();
}

int ScriptSlotGetInfo(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    TItemSlot* pSlot = pWidget ? pWidget->GetSlot() : nullptr;
    if (!pSlot)
        return 0;
    lua_pushstring(L, SlotKindText(pSlot->m_sidKind));
    lua_pushstring(L, SlotKindText(pSlot->m_sidType));
    lua_pushinteger(L, pSlot->m_iIndex);
    return 3;
}

int ScriptSlotGetItem(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    TItemSlot* pSlot = pWidget ? pWidget->GetSlot() : nullptr;
    CItem* pItem = pSlot ? pSlot->GetItem() : nullptr;
    if (!pItem)
        return 0;
    PushItem(L, pItem->GetLevel(), pItem->GetSeed(), SlotKindText(pItem->GetTemplateId()));
    return 1;
}

int ScriptSlotSetInfo(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    if (!pWidget || !lua_isstring(L, 2))
        return 0;
    const CQSID sidKind(lua_tostring(L, 2), true);
    const CQSID sidType = lua_isstring(L, 3) ? CQSID(lua_tostring(L, 3), true) : CQSID();
    // A missing index becomes 0 here, while a widget created from a table defaults to 1.
    const int iIndex = lua_isnumber(L, 4) ? ScriptNumberToInt(lua_tonumber(L, 4)) : 0;
    pWidget->Bind(iIndex, sidKind, sidType);
    return 0;
}

int ScriptSlotCanAccept(lua_State* L)
{
    uislot* pTarget = SlotArg(L);
    uislot* pSource = uislot::DynamicCast(CQUI::ElementFromLua(L, 2));
    if (!pTarget)
        return 0;
    // Without a source widget, or with an unbound one, the source is null and CanAccept answers
    // true.
    lua_pushboolean(L, uislot::CanAccept(pTarget->GetSlot(), pTarget, pSource ? pSource->GetSlot() : nullptr));
    return 1;
}

int ScriptSlotIsSpec(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    if (!pWidget)
        return 0;
    lua_pushboolean(L, pWidget->GetSlot() && pWidget->GetSlot()->m_bSpec);
    return 1;
}

int ScriptSlotGetRepo(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    if (!pWidget || !pWidget->GetSlot())
        return 0;
    lua_pushstring(L, SlotKindText(pWidget->GetSlot()->m_sidKind));
    return 1;
}

// Moves the item to a free slot of the named kind and returns that slot's index; on refusal it
// returns nothing and changes nothing.
int ScriptSlotMoveItem(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    TItemSlot* pSource = pWidget ? pWidget->GetSlot() : nullptr;
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    CPlayerAccount* pAccount = kHost.GetAccount();
    if (!pSource || pSource->m_bSpec || !pAccount || !lua_isstring(L, 2))
        return 0;
    const CQSID sidKind(lua_tostring(L, 2), true);
    const int iIndex = CPlayerAccount::FindFreeSlotIndex(sidKind);
    TItemSlot* pTarget = CPlayerAccount::FindSlot(iIndex, sidKind, CQSID());
    // No widget is passed for the target, so an ALIEN_COLORED slot whose kind declares a race
    // refuses the move.
    if (!pTarget || !uislot::CanAccept(pTarget, nullptr, pSource))
        return 0;
    if (pSource->m_sidKind == SlotKey("PVP")) {
        CItem* pItem = pSource->GetItem();
        CQVarObject* pUser = pAccount->GetUserData();
        const int64_t iPrice = pItem && pItem->GetTemplate() ? pItem->GetTemplate()->GetCost() : 0;
        const int64_t iPoints = pUser ? pUser->GetIntDefault(SlotKey("bpoints"), 0) : 0;
        // Taking a PVP offer costs points, and both the check and the payment come before the
        // swap. With 300 "bpoints" and a cost of 120, 180 remain; with 100 the move is refused.
        // Missing user data refuses it as well.
        if (!pUser || iPrice > iPoints)
            return 0;
        pUser->SetInt(SlotKey("bpoints"), static_cast<int>(iPoints - iPrice));
    }
    pAccount->SwapSlots(pSource, pTarget);
    kHost.NotifyItemUpdate();
    lua_pushinteger(L, iIndex);
    return 1;
}

int ScriptSlotSetColor(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    if (!pWidget)
        return 0;
    float afColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Nil, no argument or an unreadable colour resets the tint to white. The fourth component is
    // not used.
    if (lua_isnoneornil(L, 2) || !ReadColorFromLua(L, 2, afColor))
        afColor[0] = afColor[1] = afColor[2] = 1.0f;
    pWidget->SetColor(afColor[0], afColor[1], afColor[2]);
    return 0;
}

int ScriptSlotSetStars(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    TItemSlot* pSlot = pWidget ? pWidget->GetSlot() : nullptr;
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    CPlayerAccount* pAccount = kHost.GetAccount();
    if (!pSlot || !pAccount || pSlot->m_sidKind != SlotKey("COMMANDER") || !lua_isnumber(L, 2))
        return 0;
    // As a byte: -1 reads 255.
    const uint8_t ucStars = static_cast<uint8_t>(ScriptNumberToInt(lua_tonumber(L, 2)));
    // Accepts 0 to 4 stars; the byte conversion turns -1 into 255, which is refused here.
    if (ucStars > 4)
        return 0;
    // Raising the level needs commander capacity left; lowering or keeping it does not.
    if (ucStars > pSlot->m_ucLevel && pAccount->GetCommanderCapacityLeft() <= 0)
        return 0;
    // An unchanged count skips the save and the update but still reports success.
    if (ucStars != pSlot->m_ucLevel) {
        pSlot->SetItem(ucStars, CQSID());
        pAccount->Save();
        kHost.NotifyItemUpdate();
    }
    lua_pushinteger(L, 1);
    return 1;
}

int ScriptSlotSetItemColor(lua_State* L)
{
    uislot* pWidget = SlotArg(L);
    if (!pWidget)
        return 0;
    if (!lua_isstring(L, 2)) {
        pWidget->SetColorText(nullptr);
        lua_pushboolean(L, 1);
        return 1;
    }
    const char* pszName = lua_tostring(L, 2);
    int nCarriers = 0;
    // A colour can be chosen only when at least three coloured items of race number 3 carry it.
    // Items in ALIEN_COLORED slots do not count, so those already placed there cannot help to
    // unlock a colour. With two carriers the call returns nothing and the widget keeps its former
    // colour text.
    for (const TItemSlot& kSlot : CPlayerAccount::GetSlotTable()) {
        CItem* pItem = kSlot.GetItem();
        if (!pItem || pItem->GetColor().IsNull() || kSlot.m_sidKind == SlotKey("ALIEN_COLORED"))
            continue;
        if (pItem->GetTemplate() && pItem->GetTemplate()->GetRaceNumber() == 3 &&
            std::strcmp(pItem->GetColor().GetText().GetText(), pszName) == 0)
            ++nCarriers;
    }
    if (nCarriers < 3)
        return 0;
    pWidget->SetColorText(pszName);
    lua_pushboolean(L, 1);
    return 1;
}

const TScriptReg s_aSlotRegs[] = {
    {"ui", nullptr, "uislot", nullptr, nullptr},
    {"ui", "GetInfo", nullptr, &ScriptSlotGetInfo, nullptr},
    {"ui", "GetItem", nullptr, &ScriptSlotGetItem, nullptr},
    {"ui", "SetInfo", nullptr, &ScriptSlotSetInfo, nullptr},
    {"ui", "CanAccept", nullptr, &ScriptSlotCanAccept, nullptr},
    {"ui", "IsSpec", nullptr, &ScriptSlotIsSpec, nullptr},
    {"ui", "GetRepo", nullptr, &ScriptSlotGetRepo, nullptr},
    {"ui", "MoveItem", nullptr, &ScriptSlotMoveItem, nullptr},
    {"ui", "SetColor", nullptr, &ScriptSlotSetColor, nullptr},
    {"ui", "SetStars", nullptr, &ScriptSlotSetStars, nullptr},
    {"ui", "SetItemColor", nullptr, &ScriptSlotSetItemColor, nullptr},
};

// The initialiser runs the registration during static initialisation, so RegisterTypeRecord must
// already work then, whatever the order in which other source files are initialised.
const bool s_bSlotRegistered = [] {
    for (const TScriptReg& record : s_aSlotRegs)
        RegisterTypeRecord(record);
    return true;
}();
}  // namespace
