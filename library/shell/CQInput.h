#pragma once
// Keyboard and mouse state and the input events. Key codes 0 to 255 are raw
// values, 256 to 348 the named keys ("NoKey" to "Tilde"); the platform input
// maps them to and from virtual keys. There is one global input object.
#include <cstdint>

#include "library/foundation/CQEvent.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

struct OSWindow;

class CQInput : public CQRefObject
{
    QCLASS_DECLARE(CQInput)

public:
    // Held flags.
    enum : uint32_t
    {
        FLAG_LBUTTON = 0x01,
        FLAG_RBUTTON = 0x02,
        FLAG_MBUTTON = 0x04,
        FLAG_CONTROL = 0x08,
        FLAG_ALT = 0x10,
        FLAG_SHIFT = 0x20,
    };
    enum : int
    {
        KEY_FIRST_NAMED = 256,
        KEY_NOKEY = 256,
        KEY_RETURN = 260,
        KEY_SHIFT = 261,
        KEY_CONTROL = 262,
        KEY_ALT = 263,
        KEY_ESCAPE = 266,
        KEY_DELETE = 280,
        KEY_TILDE = 348,
    };

    // Event ids, set when the two categories are registered at start-up.
    static uint32_t KEY_DOWN, KEY_UP, KEY_CHAR;
    static uint32_t MOUSE_MOVE, MOUSE_LBD, MOUSE_LBU, MOUSE_RBD, MOUSE_RBU, MOUSE_MBD, MOUSE_MBU,
        MOUSE_WHEEL_UP, MOUSE_WHEEL_DOWN, MOUSE_ENTER, MOUSE_LEAVE;
    static void RegisterKeyEvents();
    // True for events of the key and mouse categories.
    static bool IsKeyOrMouseEvent(const CQEvent* pEvent);
    static void RegisterMouseEvents();

    struct TPoint
    {
        int x = 0;
        int y = 0;
    };

    class CEvent : public CQEvent
    {
        QCLASS_DECLARE(CEvent)

    public:
        // A key event without a position of its own.
        CEvent(const uint32_t* pId = nullptr, int iKeyCode = 0) : CQEvent(pId), m_iKeyCode(iKeyCode) {}

        // A KEY_CHAR of one UTF-16 unit.
        static CEvent* ForKey(char16_t cChar);
        static CEvent* ForMouse(int iX, int iY, int iDX, int iDY);

        int32_t m_iKeyCode;
        int32_t m_iReserved = 0;
        char16_t m_cChar = 0;
        int32_t m_iX = -1;  // -1: no position of its own
        int32_t m_iY = 0;
        int32_t m_iDX = 0;
        int32_t m_iDY = 0;  // the wheel's signed delta
        float m_fScreenX = 0.0f;
        float m_fScreenY = 0.0f;
        uint32_t m_uFlags = 0;  // the held flags when the event was prepared
    };

    // Becomes the global input; the destructor clears it.
    CQInput();
    ~CQInput() override;
    CQInput(const CQInput&) = delete;
    CQInput& operator=(const CQInput&) = delete;

    static CQInput* GetGlobal();

    virtual void Update();
    // Becoming active forgets every held flag.
    virtual void SetActive(bool bActive);
    virtual bool IsKeyDown(int iCode);
    bool IsControlDown() { return IsKeyDown(KEY_CONTROL); }
    virtual bool IsKeyToggled(int iCode);
    virtual int ToVirtualKey(int iCode);
    virtual int FromVirtualKey(int iVirtualKey);
    // 1 left, 2 right, 3 middle.
    virtual bool IsMouseButtonDown(int iButton);
    TPoint GetMousePos() const { return m_Current; }
    TPoint GetMouseDelta() const { return {m_Current.x - m_Previous.x, m_Current.y - m_Previous.y}; }
    virtual void SetMousePos(TPoint point);

    uint32_t GetFlags() const { return m_uFlags; }

    // A positioned event (or any MOUSE_MOVE) moves the input's position;
    // others take it. Either way the event gets the held flags.
    static void PrepareEvent(CEvent* pEvent, CQInput* pInput);
    // Updates the held flags from the event, prepares it and queues it with
    // the application's event manager, which owns it from then on.
    static void PostEvent(CQInput* pInput, CEvent* pEvent);
    // The event a window message stands for, or null (mouse moves, dead
    // characters, double clicks and everything else).
    static CEvent* EventFromMessage(uint32_t uMessage, uint64_t wParam, int64_t lParam, OSWindow* hWindow,
                                    CQInput* pInput);

    // "ACS+Delete", "#65", "UNK".
    static CQString KeyName(int iCode, uint32_t uFlags);
    static uint32_t ParseModifiers(const char* pszText);
    // The key of a name; modifiers are checked but not part of the result.
    static int ParseKeyText(const char* pszText);

protected:
    TPoint m_Previous;
    TPoint m_Current;
    uint32_t m_uFlags = 0;
};
