/*
 * Checks the translation of keys and window messages into input events, and the state the input
 * object keeps alongside. A message becomes an event that the caller owns; posting it updates the
 * held flags and the mouse position, stamps them on the event and puts it in the event manager's
 * queue. Key and toggle states come from the scripted source instead, which updates them as
 * messages are peeked. The input registers itself as the global one, so a test without the fixture
 * relies on none being left over.
 */
#include "library/shell/CQInput.h"

#include <gtest/gtest.h>

#include <string>

#include "library/foundation/CQEvent.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQWinInput.h"
#include "platform/window/OSScriptedEventSource.h"
#include "platform/window/OSVirtualKey.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
using CEvent = CQInput::CEvent;

// An application with an event manager, a scripted event source and the
// platform input; events posted through the input land in the manager's queue.
class InputFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The input talks to the current source and posts to the application's event manager, so
        // both are set up before it.
        OSEventSource::SetCurrent(&m_Source);
        m_App.CreateEventManager();
        m_pInput = new CQWinInput;
        // A new object starts with no references. This one belongs to the fixture, and the Release
        // in TearDown destroys the input before the application shuts down.
        m_pInput->AddRef();
    }
    void TearDown() override
    {
        m_pInput->Release();
        m_App.Shutdown();
    }

    // The queued events, oldest first.
    std::vector<CEvent*> Queued()
    {
        // The pointers still belong to the queue, so the tests read them and do not delete them.
        std::vector<CEvent*> events;
        CQEventManager* pManager = m_App.GetEventManager();
        auto it = pManager->GetQueueBegin();
        for (int i = 0; i < pManager->GetQueueCount(); ++i, ++it)
            events.push_back(static_cast<CEvent*>(*it));
        return events;
    }

    OSScriptedEventSource m_Source;
    CQApp m_App;
    CQWinInput* m_pInput = nullptr;
};

TEST(CQInputKeyName, NamesCodesWithModifierLetters)
{
    // A is 0x10, C is 0x08 and S is 0x20, written in that order whatever the order of the flags.
    // Named codes run from 256 to 348; lower ones print as a number and higher ones as UNK. Mouse
    // button flags give no letter but still bring the plus sign.
    struct
    {
        int iCode;
        uint32_t uFlags;
        const char* pszName;
    } const aCases[] = {
        {261, 0x20 | 0x08, "CS+Shift"},
        {280, 0x10 | 0x08 | 0x20, "ACS+Delete"},
        {300, 0, "I"},
        {65, 0, "#65"},
        {0, 0, "#0"},
        {256, 0, "NoKey"},
        {348, 0x10, "A+Tilde"},
        {349, 0, "UNK"},
        {400, 0, "UNK"},
        {292, 0x01, "+A"},  // flags without modifier bits: a bare prefix
        {319, 0x04 | 0x08, "C+Numpad1"},
    };
    for (const auto& c : aCases)
        EXPECT_STREQ(CQInput::KeyName(c.iCode, c.uFlags).GetText(), c.pszName) << c.iCode << " " << c.uFlags;
}

TEST(CQInputKeyName, ParseModifiersReadsLettersBeforeThePlus)
{
    // 0x20 + 0x08 + 0x10 = 0x38; the order of the letters does not matter.
    EXPECT_EQ(CQInput::ParseModifiers("SCA+X"), 0x38u);
    EXPECT_EQ(CQInput::ParseModifiers("C+"), 0x08u);
    // One unknown letter voids the whole prefix, including the C that was valid.
    EXPECT_EQ(CQInput::ParseModifiers("CX+Delete"), 0u);
    EXPECT_EQ(CQInput::ParseModifiers("Delete"), 0u);
    EXPECT_EQ(CQInput::ParseModifiers(nullptr), 0u);
}

TEST(CQInputKeyName, ParseKeyTextWithoutPlatformInputKeepsTheNumber)
{
    // With a platform input present, the number would be translated as a virtual key, as the next
    // test shows.
    ASSERT_EQ(CQInput::GetGlobal(), nullptr);
    EXPECT_EQ(CQInput::ParseKeyText("#65"), 65);
}

TEST_F(InputFixture, ParseKeyTextGivesCodesAndNoKeyOnFailure)
{
    // A number is read as a virtual key, so "#65" gives 292, the code of A. Names are
    // case-sensitive. An empty or unknown prefix, trailing characters after a number, and the
    // numbers 0 and 256 all give 256, NoKey.
    struct
    {
        const char* pszText;
        int iCode;
    } const aCases[] = {
        {"CS+Delete", 280}, {"X+Delete", 256}, {"#65", 292},   {"NoKey", 256}, {"delete", 256},
        {"+Delete", 256},   {"Delete", 280},   {"Tilde", 348}, {"Cancel", 257}, {"#0", 256},
        {"#256", 256},      {"#6x", 256},      {"#192", 348},  {"A+", 256},    {"", 256},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(CQInput::ParseKeyText(c.pszText), c.iCode) << c.pszText;
    // Every name reads back as its code.
    for (int iCode = 257; iCode <= 348; ++iCode)
        EXPECT_EQ(CQInput::ParseKeyText(CQInput::KeyName(iCode, 0).GetText()), iCode);
}

TEST_F(InputFixture, VirtualKeyTableMapsBothWays)
{
    struct
    {
        int iCode;
        int iVirtualKey;
    } const aCases[] = {
        {257, 3},   {258, 8},   {261, 16},  {263, 18},  {278, 44},  {280, 46},  {282, 48},
        {291, 57},  {292, 65},  {317, 90},  {318, 96},  {333, 111}, {334, 112}, {345, 123},
        {346, 144}, {347, 145}, {348, 192},
    };
    for (const auto& c : aCases)
    {
        EXPECT_EQ(m_pInput->ToVirtualKey(c.iCode), c.iVirtualKey) << c.iCode;
        EXPECT_EQ(m_pInput->FromVirtualKey(c.iVirtualKey), c.iCode) << c.iVirtualKey;
    }
    EXPECT_EQ(m_pInput->ToVirtualKey(256), 256);  // NoKey has no virtual key
    // A virtual key outside the table comes back unchanged, so the result can be below 256 and is
    // then no key code.
    EXPECT_EQ(m_pInput->FromVirtualKey(42), 42);
    EXPECT_EQ(m_pInput->FromVirtualKey(186), 186);
}

TEST_F(InputFixture, EventFromMessageMakesKeyCharAndWheelEvents)
{
    // A system key press gives the same event as a plain one. Key events have no position, which
    // -1 marks.
    CEvent* pDown = CQInput::EventFromMessage(OSMSG_SYS_KEY_DOWN, VK_DELETE, 0, nullptr, m_pInput);
    ASSERT_NE(pDown, nullptr);
    EXPECT_EQ(pDown->GetId(), CQInput::KEY_DOWN);
    EXPECT_EQ(pDown->m_iKeyCode, 280);
    EXPECT_EQ(pDown->m_iX, -1);
    // The event was never posted, so the test still owns it and has to delete it.
    delete pDown;

    CEvent* pUp = CQInput::EventFromMessage(OSMSG_KEY_UP, VK_SHIFT, 0, nullptr, m_pInput);
    ASSERT_NE(pUp, nullptr);
    EXPECT_EQ(pUp->GetId(), CQInput::KEY_UP);
    EXPECT_EQ(pUp->m_iKeyCode, 261);
    delete pUp;

    CEvent* pChar = CQInput::EventFromMessage(OSMSG_CHAR, 'a', 0, nullptr, m_pInput);
    ASSERT_NE(pChar, nullptr);
    EXPECT_EQ(pChar->GetId(), CQInput::KEY_CHAR);
    // The character value goes through the virtual key table too: 'a' is 97, which is the virtual
    // key of Numpad1, code 319. The character itself is in m_cChar.
    EXPECT_EQ(pChar->m_iKeyCode, 319);
    EXPECT_EQ(pChar->m_cChar, u'a');
    delete pChar;

    struct
    {
        int iDelta;
        uint32_t uId;
    } const aWheel[] = {{120, CQInput::MOUSE_WHEEL_DOWN}, {0, CQInput::MOUSE_WHEEL_DOWN}, {-240, CQInput::MOUSE_WHEEL_UP}};
    for (const auto& w : aWheel)
    {
        // The delta travels as a signed 16-bit value in the high half: -240 becomes 0xFF10 and has
        // to be sign-extended when read. The low half holds button bits, which must not leak into
        // it.
        uint64_t wParam = static_cast<uint64_t>(static_cast<uint16_t>(w.iDelta)) << 16 | 0x0001;
        CEvent* pWheel = CQInput::EventFromMessage(OSMSG_MOUSE_WHEEL, wParam, OSPackPoint(5, 5), nullptr, m_pInput);
        ASSERT_NE(pWheel, nullptr);
        EXPECT_EQ(pWheel->GetId(), w.uId) << w.iDelta;
        EXPECT_EQ(pWheel->m_iDY, w.iDelta);
        // The message carries the point (5, 5), but wheel events do not take it over.
        EXPECT_EQ(pWheel->m_iX, -1);
        delete pWheel;
    }
}

TEST_F(InputFixture, EventFromMessagePutsButtonsOnTheScreen)
{
    OSWindowHandle hChild = reinterpret_cast<OSWindowHandle>(0x10);
    // Button messages count from the window's own corner, so its origin is added: 100 + 7 = 107
    // and 50 + 9 = 59.
    m_Source.m_Origins[hChild] = {100, 50};
    struct
    {
        uint32_t uMessage;
        uint32_t uId;
    } const aButtons[] = {
        {OSMSG_LBUTTON_DOWN, CQInput::MOUSE_LBD}, {OSMSG_LBUTTON_UP, CQInput::MOUSE_LBU},
        {OSMSG_RBUTTON_DOWN, CQInput::MOUSE_RBD}, {OSMSG_RBUTTON_UP, CQInput::MOUSE_RBU},
        {OSMSG_MBUTTON_DOWN, CQInput::MOUSE_MBD}, {OSMSG_MBUTTON_UP, CQInput::MOUSE_MBU},
    };
    for (const auto& b : aButtons)
    {
        CEvent* pEvent = CQInput::EventFromMessage(b.uMessage, 0, OSPackPoint(7, 9), hChild, m_pInput);
        ASSERT_NE(pEvent, nullptr);
        EXPECT_EQ(pEvent->GetId(), b.uId);
        EXPECT_EQ(pEvent->m_iX, 107);
        EXPECT_EQ(pEvent->m_iY, 59);
        EXPECT_EQ(pEvent->m_fScreenX, 107.0f);
        EXPECT_EQ(pEvent->m_fScreenY, 59.0f);
        EXPECT_EQ(pEvent->m_iDX, 0);
        EXPECT_EQ(pEvent->m_iDY, 0);
        delete pEvent;
    }
    // Coordinates are unsigned 16-bit halves.
    CEvent* pFar = CQInput::EventFromMessage(OSMSG_LBUTTON_DOWN, 0, 0xFFFF0001, nullptr, m_pInput);
    ASSERT_NE(pFar, nullptr);
    EXPECT_EQ(pFar->m_iX, 1);
    EXPECT_EQ(pFar->m_iY, 65535);
    delete pFar;

    // These messages make no event. Mouse moves are posted by Update instead.
    for (uint32_t uMessage : {OSMSG_MOUSE_MOVE, OSMSG_LBUTTON_DBLCLK, OSMSG_RBUTTON_DBLCLK, OSMSG_MBUTTON_DBLCLK,
                              OSMSG_DEAD_CHAR, OSMSG_CLOSE, OSMSG_COMMAND})
        EXPECT_EQ(CQInput::EventFromMessage(uMessage, 0, 0, nullptr, m_pInput), nullptr) << uMessage;
}

TEST_F(InputFixture, InMemoryWindowsPutButtonsOnTheMainClientArea)
{
    OSWindowHandle hMain = OSWindowSystem::CreateWindow(0, "Static", "", OSWS_VISIBLE, 100, 50, 300, 200, nullptr);
    ASSERT_EQ(m_Source.GetMainWindow(), hMain);
    OSWindowHandle hChild =
        OSWindowSystem::CreateWindow(0, "Static", "", OSWS_CHILD | OSWS_VISIBLE, 10, 20, 50, 50, hMain);
    OSWindowHandle hInner =
        OSWindowSystem::CreateWindow(0, "Static", "", OSWS_CHILD | OSWS_VISIBLE, 5, 6, 20, 20, hChild);
    // Offsets are added up the parent chain but stop at the main window, whose own place at (100,
    // 50) is left out. For the inner window, x is 10 + 5 + 3 = 18 and y is 20 + 6 + 4 = 30.
    const struct
    {
        OSWindowHandle hWindow;
        int iX, iY;
    } aCases[] = {{hMain, 3, 4}, {hChild, 13, 24}, {hInner, 18, 30}};
    for (const auto& c : aCases)
    {
        CEvent* pEvent = CQInput::EventFromMessage(OSMSG_LBUTTON_DOWN, 0, OSPackPoint(3, 4), c.hWindow, m_pInput);
        ASSERT_NE(pEvent, nullptr);
        EXPECT_EQ(pEvent->m_iX, c.iX);
        EXPECT_EQ(pEvent->m_iY, c.iY);
        delete pEvent;
    }
    OSWindowSystem::DestroyWindow(hMain);
}

TEST_F(InputFixture, HeldFlagsFollowPostedEventsOnly)
{
    CQInput::PostEvent(m_pInput, new CEvent(&CQInput::KEY_DOWN, CQInput::KEY_SHIFT));
    CQInput::PostEvent(m_pInput, new CEvent(&CQInput::KEY_DOWN, CQInput::KEY_CONTROL));
    // Shift is 0x20 and Control 0x08. They are held as soon as the event is posted, before the
    // queue is dispatched.
    EXPECT_EQ(m_pInput->GetFlags(), 0x28u);

    // A window that handles its events itself only prepares them.
    CEvent prepared(&CQInput::KEY_UP, CQInput::KEY_SHIFT);
    // Preparing stamps the current flags on the event but does not apply the release, so Shift
    // stays held in both.
    CQInput::PrepareEvent(&prepared, m_pInput);
    EXPECT_EQ(prepared.m_uFlags, 0x28u);
    EXPECT_EQ(m_pInput->GetFlags(), 0x28u);

    CQInput::PostEvent(m_pInput, new CEvent(&CQInput::KEY_UP, CQInput::KEY_SHIFT));
    EXPECT_EQ(m_pInput->GetFlags(), 0x08u);

    CEvent* pLeft = CQInput::EventFromMessage(OSMSG_LBUTTON_DOWN, 0, OSPackPoint(3, 4), nullptr, m_pInput);
    CQInput::PostEvent(m_pInput, pLeft);
    CQInput::PostEvent(m_pInput, new CEvent(&CQInput::MOUSE_MBD, 0));
    // Control 0x08, left button 0x01 and middle button 0x04. Buttons are numbered from 1, with the
    // middle one as 3.
    EXPECT_EQ(m_pInput->GetFlags(), 0x08u | 0x01u | 0x04u);
    EXPECT_TRUE(m_pInput->IsMouseButtonDown(1));
    EXPECT_FALSE(m_pInput->IsMouseButtonDown(2));
    EXPECT_TRUE(m_pInput->IsMouseButtonDown(3));
    EXPECT_FALSE(m_pInput->IsMouseButtonDown(4));

    // The button event moved the input; the positionless middle press took it.
    std::vector<CEvent*> events = Queued();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0]->m_uFlags, 0x20u);  // flags after the event's own change
    EXPECT_EQ(events[4]->m_iX, 3);
    EXPECT_EQ(events[4]->m_iY, 4);
    EXPECT_EQ(events[4]->m_uFlags, 0x0Du);

    m_App.SetActive(false);
    EXPECT_EQ(m_pInput->GetFlags(), 0x0Du);
    m_App.CreateInput();  // the base creates nothing
    m_App.SetActive(true);
    EXPECT_EQ(m_pInput->GetFlags(), 0x0Du);  // the application has no input of its own
    // Activation clears the held flags. A key released while the application was inactive would
    // otherwise count as held from then on.
    m_pInput->SetActive(true);
    EXPECT_EQ(m_pInput->GetFlags(), 0u);
}

TEST_F(InputFixture, UpdatePostsTheCursorMoveEvenWhenStill)
{
    // Moves the source's cursor as well as the stored position, so the next update measures from
    // here.
    m_pInput->SetMousePos({10, 10});
    int iX = 0, iY = 0;
    m_Source.GetCursorPos(iX, iY);
    EXPECT_EQ(iX, 10);
    EXPECT_EQ(iY, 10);

    m_Source.Queue({nullptr, OSMSG_MOUSE_MOVE, 0, OSPackPoint(25, 4)});
    OSMessage msg;
    // The source moves its cursor when the message is taken from the queue, so it has to be peeked
    // before Update can see the new place.
    ASSERT_TRUE(m_Source.PeekMessage(msg));
    m_pInput->Update();
    m_pInput->Update();
    std::vector<CEvent*> events = Queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->GetId(), CQInput::MOUSE_MOVE);
    EXPECT_EQ(events[0]->m_iX, 25);
    EXPECT_EQ(events[0]->m_iY, 4);
    // 25 - 10 = 15 and 4 - 10 = -6. The second update finds the cursor where it was and still
    // posts, with zero deltas.
    EXPECT_EQ(events[0]->m_iDX, 15);
    EXPECT_EQ(events[0]->m_iDY, -6);
    EXPECT_EQ(events[1]->m_iDX, 0);
    EXPECT_EQ(events[1]->m_iDY, 0);
    EXPECT_EQ(m_pInput->GetMousePos().x, 25);
    // The platform update leaves the previous position alone.
    EXPECT_EQ(m_pInput->GetMouseDelta().x, 15);
}

TEST_F(InputFixture, KeyStatesComeFromTheMessagesSeen)
{
    // Taking a message from the queue is enough to change the key state; it need not be
    // dispatched.
    auto Pass = [this](uint32_t uMessage, uint32_t uKey, int64_t lParam = 0) {
        m_Source.Queue({nullptr, uMessage, uKey, lParam});
        OSMessage msg;
        ASSERT_TRUE(m_Source.PeekMessage(msg));
    };
    Pass(OSMSG_KEY_DOWN, VK_CONTROL);
    EXPECT_TRUE(m_pInput->IsControlDown());
    EXPECT_TRUE(m_pInput->IsKeyToggled(CQInput::KEY_CONTROL));
    // The repeat bit marks a key that is already held, so the toggle does not flip a second time.
    Pass(OSMSG_KEY_DOWN, VK_CONTROL, OSMSG_KEY_REPEAT_BIT);
    EXPECT_TRUE(m_pInput->IsKeyToggled(CQInput::KEY_CONTROL));
    Pass(OSMSG_KEY_UP, VK_CONTROL);
    EXPECT_FALSE(m_pInput->IsControlDown());
    EXPECT_TRUE(m_pInput->IsKeyToggled(CQInput::KEY_CONTROL));
    // A new press flips the toggle back off, while the releases leave it alone.
    Pass(OSMSG_KEY_DOWN, VK_CONTROL);
    Pass(OSMSG_KEY_UP, VK_CONTROL);
    EXPECT_FALSE(m_pInput->IsKeyToggled(CQInput::KEY_CONTROL));

    Pass(OSMSG_SYS_KEY_DOWN, VK_OEM_3);
    EXPECT_TRUE(m_pInput->IsKeyDown(CQInput::KEY_TILDE));
    // NoKey and a code beyond the table read as not pressed.
    EXPECT_FALSE(m_pInput->IsKeyDown(CQInput::KEY_NOKEY));
    EXPECT_FALSE(m_pInput->IsKeyDown(5000));
}

TEST(CQInputEvents, CategoriesAreRegisteredAtStartUp)
{
    // An event id holds its category in the upper 16 bits and its number within the category in
    // the lower 16. Categories are handed out at start-up, so the test compares them and expects
    // no fixed value.
    uint32_t uKeyCategory = CQInput::KEY_DOWN >> 16;
    uint32_t uMouseCategory = CQInput::MOUSE_MOVE >> 16;
    EXPECT_NE(uKeyCategory, 0u);
    EXPECT_NE(uMouseCategory, 0u);
    EXPECT_NE(uKeyCategory, uMouseCategory);
    EXPECT_EQ(CQInput::KEY_DOWN & 0xFFFF, 1u);
    EXPECT_EQ(CQInput::KEY_CHAR, MakeEventId(uKeyCategory, 3));
    EXPECT_EQ(CQInput::MOUSE_LEAVE, MakeEventId(uMouseCategory, 11));
    EXPECT_EQ(CQInput::MOUSE_WHEEL_DOWN, MakeEventId(uMouseCategory, 9));
}

TEST(CQInputEvents, GlobalInputFollowsTheObject)
{
    EXPECT_EQ(CQInput::GetGlobal(), nullptr);
    CQObject* pInput = CreateObjectByName("CQInput");
    ASSERT_NE(pInput, nullptr);
    EXPECT_EQ(CQInput::GetGlobal(), pInput);
    // The object starts at zero references, so this pair brings the count to 1 and back to 0,
    // which deletes it and clears the global pointer.
    pInput->AddRef();
    pInput->Release();
    EXPECT_EQ(CQInput::GetGlobal(), nullptr);
}
}  // namespace
