/*
 * Holds the device-independent part of input: event ids, held flags, the mouse position and the
 * text form of keys. An event passes through PostEvent, which updates the flags, lets PrepareEvent
 * exchange position and flags between event and input, and queues it with the application's event
 * manager. The device queries here are neutral defaults for a platform input to override. Key
 * names and codes are tied by position in one table, which KeyName and ParseKeyText both use.
 */
#include "library/shell/CQInput.h"

#include <cstring>

#include "library/shell/CQApp.h"
#include "library/shell/CQEventCategory.h"

// Constant zeros are in place before any static initialiser runs, so they cannot overwrite ids
// that registration has set. Events are built with the address of these variables, not a copy of
// the number.
uint32_t CQInput::KEY_DOWN = 0;
uint32_t CQInput::KEY_UP = 0;
uint32_t CQInput::KEY_CHAR = 0;
uint32_t CQInput::MOUSE_MOVE = 0;
uint32_t CQInput::MOUSE_LBD = 0;
uint32_t CQInput::MOUSE_LBU = 0;
uint32_t CQInput::MOUSE_RBD = 0;
uint32_t CQInput::MOUSE_RBU = 0;
uint32_t CQInput::MOUSE_MBD = 0;
uint32_t CQInput::MOUSE_MBU = 0;
uint32_t CQInput::MOUSE_WHEEL_UP = 0;
uint32_t CQInput::MOUSE_WHEEL_DOWN = 0;
uint32_t CQInput::MOUSE_ENTER = 0;
uint32_t CQInput::MOUSE_LEAVE = 0;

namespace
{
// The input constructed last, not a counted reference.
CQInput* s_pGlobal = nullptr;

// Code 256 + position.
const char* const s_apszKeyNames[] = {
    "NoKey", "Cancel", "Backspace", "Tab", "Return", "Shift", "Control", "Alt", "Pause", "Caps", "Escape",
    "Space", "Prior", "Next", "End", "Home", "Left", "Up", "Right", "Down", "Select", "Execute", "Print",
    "Insert", "Delete", "Help", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E",
    "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
    "Numpad9", "Multiply", "Add", "Separator", "Subtract", "Decimal", "Divide", "F1", "F2", "F3", "F4", "F5",
    "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Numlock", "Scroll", "Tilde",
};
constexpr int KEY_NAME_COUNT = sizeof(s_apszKeyNames) / sizeof(s_apszKeyNames[0]);
// Ties the table's length to the enum: 256 + 93 - 1 = 348. It cannot notice swapped names, so a
// new name must go where its code says.
static_assert(CQInput::KEY_FIRST_NAMED + KEY_NAME_COUNT - 1 == CQInput::KEY_TILDE);

TEventEntry s_aKeyEvents[] = {
    {"CQInput::KEY_DOWN", &CQInput::KEY_DOWN},
    {"CQInput::KEY_UP", &CQInput::KEY_UP},
    {"CQInput::KEY_CHAR", &CQInput::KEY_CHAR},
};
TEventCategory s_KeyCategory = {0, 3, s_aKeyEvents};

TEventEntry s_aMouseEvents[] = {
    {"CQInput::MOUSE_MOVE", &CQInput::MOUSE_MOVE},
    {"CQInput::MOUSE_LBD", &CQInput::MOUSE_LBD},
    {"CQInput::MOUSE_LBU", &CQInput::MOUSE_LBU},
    {"CQInput::MOUSE_RBD", &CQInput::MOUSE_RBD},
    {"CQInput::MOUSE_RBU", &CQInput::MOUSE_RBU},
    {"CQInput::MOUSE_MBD", &CQInput::MOUSE_MBD},
    {"CQInput::MOUSE_MBU", &CQInput::MOUSE_MBU},
    {"CQInput::MOUSE_WHEEL_UP", &CQInput::MOUSE_WHEEL_UP},
    {"CQInput::MOUSE_WHEEL_DOWN", &CQInput::MOUSE_WHEEL_DOWN},
    {"CQInput::MOUSE_ENTER", &CQInput::MOUSE_ENTER},
    {"CQInput::MOUSE_LEAVE", &CQInput::MOUSE_LEAVE},
};
// The count must match the array, since registration numbers just that many entries. Their order
// fixes the codes: MOUSE_MOVE gets 1 and MOUSE_LEAVE 11. The table is not const because its
// category is written into it.
TEventCategory s_MouseCategory = {0, 11, s_aMouseEvents};

// The held flag a posted event sets (KEY_DOWN, button downs) or clears.
struct TFlagChange
{
    uint32_t uFlag = 0;
    bool bSet = false;
};

TFlagChange FlagChangeOf(const CQInput::CEvent& event)
{
    uint32_t uId = event.GetId();
    if (uId == CQInput::KEY_DOWN || uId == CQInput::KEY_UP)
    {
        // Any other key yields flag 0, which PostEvent can set or clear without effect.
        uint32_t uFlag = event.m_iKeyCode == CQInput::KEY_SHIFT     ? uint32_t{CQInput::FLAG_SHIFT}
                         : event.m_iKeyCode == CQInput::KEY_CONTROL ? CQInput::FLAG_CONTROL
                         : event.m_iKeyCode == CQInput::KEY_ALT     ? CQInput::FLAG_ALT
                                                                    : 0u;
        return {uFlag, uId == CQInput::KEY_DOWN};
    }
    if (uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_LBU)
        return {CQInput::FLAG_LBUTTON, uId == CQInput::MOUSE_LBD};
    if (uId == CQInput::MOUSE_RBD || uId == CQInput::MOUSE_RBU)
        return {CQInput::FLAG_RBUTTON, uId == CQInput::MOUSE_RBD};
    if (uId == CQInput::MOUSE_MBD || uId == CQInput::MOUSE_MBU)
        return {CQInput::FLAG_MBUTTON, uId == CQInput::MOUSE_MBD};
    return {};
}

// "1" to "255" exactly; 0 otherwise.
int ParseVirtualKeyNumber(const char* pszDigits)
{
    int iValue = 0;
    int iDigits = 0;
    for (; *pszDigits; ++pszDigits, ++iDigits)
    {
        // Refusing a fourth digit keeps the value at 999 or less, so it cannot overflow. "065"
        // gives 65; "0", "256" and an empty text give 0.
        if (*pszDigits < '0' || *pszDigits > '9' || iDigits == 3)
            return 0;
        iValue = iValue * 10 + (*pszDigits - '0');
    }
    return iValue >= 1 && iValue <= 255 ? iValue : 0;
}
}  // namespace

void CQInput::RegisterKeyEvents()
{
    RegisterEventCategory(s_KeyCategory);
}

void CQInput::RegisterMouseEvents()
{
    RegisterEventCategory(s_MouseCategory);
}

// The caller owns the new event until it is posted. The character is stored unchanged beside the
// key code, which goes through the global input's mapping when there is one.
CQInput::CEvent* CQInput::CEvent::ForKey(char16_t cChar)
{
    CQInput* pInput = CQInput::GetGlobal();
    CEvent* pEvent = new CEvent(&KEY_CHAR, pInput ? pInput->FromVirtualKey(cChar) : cChar);
    if (pEvent)
        pEvent->m_cChar = cChar;
    return pEvent;
}

// Position and movement come from the caller; the held flags stay 0 until PrepareEvent fills them
// in.
CQInput::CEvent* CQInput::CEvent::ForMouse(int iX, int iY, int iDX, int iDY)
{
    CEvent* pEvent = new CEvent(&MOUSE_MOVE, 0);
    if (pEvent)
    {
        pEvent->m_iX = iX;
        pEvent->m_iY = iY;
        pEvent->m_iDX = iDX;
        pEvent->m_iDY = iDY;
    }
    return pEvent;
}

CQInput::CQInput()
{
    s_pGlobal = this;
}

CQInput::~CQInput()
{
    // A newer input may have taken over the global pointer, and destroying the older one must not
    // clear it.
    if (s_pGlobal == this)
        s_pGlobal = nullptr;
}

CQInput* CQInput::GetGlobal()
{
    return s_pGlobal;
}

// Starts a new span for GetMouseDelta. A move from x = 10 to 14 reads as 4 until this call and as
// 0 after it, so the delta has to be read before the next update.
void CQInput::Update()
{
    m_Previous = m_Current;
}

void CQInput::SetActive(bool bActive)
{
    if (bActive)
        m_uFlags = 0;
}

// The base knows no device and reports nothing held, whatever m_uFlags says; those flags follow
// posted events only.
bool CQInput::IsKeyDown(int)
{
    return false;
}

bool CQInput::IsKeyToggled(int)
{
    return false;
}

// Identity in the base, as is FromVirtualKey, so raw codes pass through unchanged.
int CQInput::ToVirtualKey(int iCode)
{
    return iCode;
}

int CQInput::FromVirtualKey(int iVirtualKey)
{
    return iVirtualKey;
}

bool CQInput::IsMouseButtonDown(int)
{
    return false;
}

void CQInput::SetMousePos(TPoint point)
{
    // Both points move, so a jump set by the program does not show up as mouse movement.
    m_Current = point;
    m_Previous = point;
}

void CQInput::PrepareEvent(CEvent* pEvent, CQInput* pInput)
{
    if (!pEvent || !pInput)
        return;
    // MOUSE_MOVE is tested by itself because -1 can be a real x coordinate there, while elsewhere
    // it means no position. A key event arriving with the input at (120, 80) leaves with (120,
    // 80).
    if (pEvent->GetId() == MOUSE_MOVE || pEvent->m_iX != -1)
        pInput->m_Current = {pEvent->m_iX, pEvent->m_iY};
    else
    {
        pEvent->m_iX = pInput->m_Current.x;
        pEvent->m_iY = pInput->m_Current.y;
    }
    pEvent->m_uFlags = pInput->m_uFlags;
}

// Takes ownership in every case: the event is deleted when there is no application, no manager or
// the queue refuses it, so the caller must not use it afterwards.
void CQInput::PostEvent(CQInput* pInput, CEvent* pEvent)
{
    if (!pEvent)
        return;
    if (pInput)
    {
        // Flags change before the event is prepared, so a Shift KEY_DOWN already carries
        // FLAG_SHIFT and its KEY_UP no longer does.
        TFlagChange change = FlagChangeOf(*pEvent);
        if (change.bSet)
            pInput->m_uFlags |= change.uFlag;
        else
            pInput->m_uFlags &= ~change.uFlag;
    }
    PrepareEvent(pEvent, pInput);
    CQApp* pApp = CQApp::GetGlobal();
    CQEventManager* pManager = pApp ? pApp->GetEventManager() : nullptr;
    if (!pManager || !pManager->Queue(pEvent))
        delete pEvent;
}

// Code 280 with Control and Shift grows from "Delete" through "+Delete" and "S+Delete" to
// "CS+Delete". Unnamed codes from 0 to 255 become "#" and the number; anything outside both ranges
// is "UNK".
CQString CQInput::KeyName(int iCode, uint32_t uFlags)
{
    CQString strName;
    if (iCode >= KEY_FIRST_NAMED && iCode <= KEY_TILDE)
        strName = s_apszKeyNames[iCode - KEY_FIRST_NAMED];
    else if (iCode >= 0 && iCode < KEY_FIRST_NAMED)
        strName.Format("#%d", iCode);
    else
        strName = "UNK";
    if (uFlags == 0)
        return strName;
    // Each letter goes in front, so they read A, C, S.
    strName = CQString::ConcatToText("+", strName);
    if (uFlags & FLAG_SHIFT)
        strName = CQString::ConcatToText("S", strName);
    if (uFlags & FLAG_CONTROL)
        strName = CQString::ConcatToText("C", strName);
    if (uFlags & FLAG_ALT)
        strName = CQString::ConcatToText("A", strName);
    return strName;
}

// Letters may come in any order and may repeat. "CS+Delete" gives 0x08 | 0x20 = 0x28. One unknown
// letter voids the whole prefix, and 0 also means no plus sign or nothing before it.
uint32_t CQInput::ParseModifiers(const char* pszText)
{
    const char* pszPlus = pszText ? strchr(pszText, '+') : nullptr;
    if (!pszPlus)
        return 0;
    uint32_t uFlags = 0;
    for (const char* p = pszText; p < pszPlus; ++p)
    {
        switch (*p)
        {
        case 'A': uFlags |= FLAG_ALT; break;
        case 'C': uFlags |= FLAG_CONTROL; break;
        case 'S': uFlags |= FLAG_SHIFT; break;
        default: return 0;
        }
    }
    return uFlags;
}

// "CS+Delete" passes the modifier check, is cut to "Delete" and matches table position 24, giving
// 280. Names are compared with case. Every failure, null included, gives KEY_NOKEY.
int CQInput::ParseKeyText(const char* pszText)
{
    if (!pszText)
        return KEY_NOKEY;
    const char* pszPlus = strchr(pszText, '+');
    // A plus sign in first place is no modifier prefix; the text is then looked up whole.
    if (pszPlus && pszPlus > pszText)
    {
        if (ParseModifiers(pszText) == 0)
            return KEY_NOKEY;
        pszText = pszPlus + 1;
    }
    // "NoKey" itself is not looked up: it is what every failure gives.
    for (int i = 1; i < KEY_NAME_COUNT; ++i)
    {
        if (!strcmp(pszText, s_apszKeyNames[i]))
            return KEY_FIRST_NAMED + i;
    }
    if (pszText[0] == '#')
    {
        int iVirtualKey = ParseVirtualKeyNumber(pszText + 1);
        if (iVirtualKey)
        {
            CQInput* pInput = GetGlobal();
            // The number is taken as a virtual key and mapped to a key code; without a global
            // input it is returned as it is.
            return pInput ? pInput->FromVirtualKey(iVirtualKey) : iVirtualKey;
        }
    }
    return KEY_NOKEY;
}

// One id stands for its whole category, as all entries of a table share the upper bits. The test
// for 0 keeps null events and events without a category from matching while the ids are still
// unregistered.
bool CQInput::IsKeyOrMouseEvent(const CQEvent* pEvent)
{
    uint32_t uCategory = pEvent ? pEvent->GetId() & EVENT_CATEGORY_MASK : 0;
    return uCategory &&
           (uCategory == (KEY_DOWN & EVENT_CATEGORY_MASK) || uCategory == (MOUSE_MOVE & EVENT_CATEGORY_MASK));
}

QCLASS_REGISTER(CQInput, CQObject)
QCLASS_REGISTER_EX(CQInput::CEvent, CQEvent, "CQInput::CEvent", []() -> CQObject* { return new CQInput::CEvent; })
static const CQEventCategoryRegistrar s_KeyEventRegistrar(s_KeyCategory);
// Runs after the key registrar, as initialisers within one source file follow their order of
// definition. The category numbers still depend on what else registered earlier, so code should
// compare with the variables and not with fixed numbers.
static const CQEventCategoryRegistrar s_MouseEventRegistrar(s_MouseCategory);
