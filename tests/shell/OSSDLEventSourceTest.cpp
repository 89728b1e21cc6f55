/*
 * Feeds hand-made SDL events through the event source and checks the messages and input events
 * that come out. The fixture opens a window on the offscreen driver and empties the queue;
 * keyboard, text and mouse tests then push events and call Drain, which peeks, translates and
 * converts until nothing is left. Drain returns events the test owns and gives back through Free.
 * Other tests cover the clipboard, the message box and a source without video, which does without
 * the fixture because it needs a different driver setting.
 */
#include "platform/window/OSSDLEventSource.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/shell/CQClipboard.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinInput.h"
#include "platform/os/OSDebug.h"
#include "platform/window/OSVirtualKey.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
using CEvent = CQInput::CEvent;

// SDL on the offscreen video driver (chosen before SDL starts), with one
// main window and the platform input.
class SDLFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The final 1 replaces a driver already named in the environment, which would otherwise
        // win.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        m_pSource = new OSSDLEventSource;
        ASSERT_TRUE(m_pSource->HasEvents());
        ASSERT_TRUE(m_pSource->HasVideo()) << SDL_GetError();
        OSEventSource::SetCurrent(m_pSource);
        m_hMain = m_pSource->CreateWindow("test", 0, 0, 320, 200);
        ASSERT_NE(m_hMain, nullptr);
        // The offscreen driver's window loads the GL driver through EGL.
        KeepGLDriverLoaded();
        EXPECT_EQ(m_pSource->GetMainWindow(), m_hMain);
        // The window handle is the SDL_Window pointer under another type. Pushed events carry this
        // id to name the window.
        m_uWindowId = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(m_hMain));
        m_pInput = new CQWinInput;
        // Matched by the Release in TearDown; the input is not deleted directly.
        m_pInput->AddRef();
        // Whatever SDL queued while starting.
        OSMessage msg;
        // Emptied so that tests can count exactly the events they push.
        while (m_pSource->PeekMessage(msg))
        {
        }
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion stopped SetUp early, so either pointer may still be
        // null.
        if (m_pInput)
            m_pInput->Release();
        if (m_pSource)
            m_pSource->DestroyWindow(m_hMain);
        delete m_pSource;
    }

    // The modifier state is whatever the caller passes: an earlier Ctrl or Alt press does not fill
    // it in. A failed assertion here leaves only this helper, not the calling test.
    void PushKey(uint32_t uType, SDL_Keycode sym, uint16_t uMod = KMOD_NONE)
    {
        SDL_Event event = {};
        event.type = uType;
        event.key.windowID = m_uWindowId;
        event.key.state = uType == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        event.key.keysym.mod = uMod;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // What the loop makes of the queue: every message translated, and the
    // input events of those that stand for one.
    std::vector<CEvent*> Drain(std::vector<OSMessage>* pMessages = nullptr)
    {
        std::vector<CEvent*> events;
        OSMessage msg;
        // Runs until the queue is empty, so messages added while translating are picked up as
        // well.
        while (m_pSource->PeekMessage(msg))
        {
            if (pMessages)
                pMessages->push_back(msg);
            m_pSource->TranslateMessage(msg);
            // A message that stands for no input event gives null and is skipped, so there can be
            // fewer events than messages.
            if (CEvent* pEvent = CQInput::EventFromMessage(msg.uMessage, msg.wParam, msg.lParam, msg.hWindow, m_pInput))
                events.push_back(pEvent);
        }
        return events;
    }

    static void Free(std::vector<CEvent*>& events)
    {
        for (CEvent* pEvent : events)
            delete pEvent;
        events.clear();
    }

    OSSDLEventSource* m_pSource = nullptr;
    OSWindowHandle m_hMain = nullptr;
    uint32_t m_uWindowId = 0;
    CQWinInput* m_pInput = nullptr;
};

TEST_F(SDLFixture, KeysArriveWithTheirCodes)
{
    // Letters and keypad digits have consecutive codes at their ends: a is 292, z is 25 higher at
    // 317, and keypad 0 follows at 318. Semicolon, slash, left bracket and quote keep their
    // Windows virtual-key numbers, such as 0xBA, which is 186.
    struct
    {
        SDL_Keycode sym;
        int iCode;
    } const aKeys[] = {
        {SDLK_a, 292},          {SDLK_z, 317},         {SDLK_0, 282},          {SDLK_F12, 345},
        {SDLK_DELETE, 280},     {SDLK_LSHIFT, 261},    {SDLK_RCTRL, 262},      {SDLK_KP_1, 319},
        {SDLK_KP_0, 318},       {SDLK_PRINTSCREEN, 278}, {SDLK_BACKQUOTE, 348}, {SDLK_SEMICOLON, 186},
        {SDLK_SLASH, 191},      {SDLK_LEFTBRACKET, 219}, {SDLK_QUOTE, 222},    {SDLK_NUMLOCKCLEAR, 346},
    };
    for (const auto& k : aKeys)
    {
        PushKey(SDL_KEYDOWN, k.sym);
        PushKey(SDL_KEYUP, k.sym);
    }
    std::vector<CEvent*> events = Drain();
    // The 16 keys must give exactly 32 events. The loop below reads them in pairs, so a character
    // event in between would shift every later pair.
    ASSERT_EQ(events.size(), 2 * (sizeof(aKeys) / sizeof(aKeys[0])));
    for (size_t i = 0; i < sizeof(aKeys) / sizeof(aKeys[0]); ++i)
    {
        EXPECT_EQ(events[2 * i]->GetId(), CQInput::KEY_DOWN);
        EXPECT_EQ(events[2 * i]->m_iKeyCode, aKeys[i].iCode) << SDL_GetKeyName(aKeys[i].sym);
        EXPECT_EQ(events[2 * i + 1]->GetId(), CQInput::KEY_UP);
        EXPECT_EQ(events[2 * i + 1]->m_iKeyCode, aKeys[i].iCode);
    }
    Free(events);
}

TEST_F(SDLFixture, KeyDownsMakeControlCharacters)
{
    PushKey(SDL_KEYDOWN, SDLK_BACKSPACE);
    PushKey(SDL_KEYDOWN, SDLK_TAB);
    PushKey(SDL_KEYDOWN, SDLK_RETURN);
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    PushKey(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
    // With Control held, a letter gives its place in the alphabet: a makes 1 and z makes 26.
    PushKey(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL);
    PushKey(SDL_KEYDOWN, SDLK_z, KMOD_LCTRL);
    // Control is let go so that the plain a below does not count as Ctrl+A.
    PushKey(SDL_KEYUP, SDLK_LCTRL);
    PushKey(SDL_KEYDOWN, SDLK_a);  // no character: text input brings it
    std::vector<CEvent*> events = Drain();
    std::vector<int> chars;
    for (CEvent* pEvent : events)
    {
        if (pEvent->GetId() == CQInput::KEY_CHAR)
            chars.push_back(pEvent->m_cChar);
    }
    EXPECT_EQ(chars, (std::vector<int>{8, 9, 13, 27, 1, 26}));
    Free(events);
}

TEST_F(SDLFixture, AltMakesSystemKeys)
{
    PushKey(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_F4, KMOD_LALT);
    PushKey(SDL_KEYUP, SDLK_F4, KMOD_LALT);
    std::vector<OSMessage> messages;
    std::vector<CEvent*> events = Drain(&messages);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].uMessage, uint32_t{OSMSG_SYS_KEY_DOWN});
    EXPECT_EQ(messages[0].wParam, uint64_t{VK_MENU});
    EXPECT_EQ(messages[1].uMessage, uint32_t{OSMSG_SYS_KEY_DOWN});
    EXPECT_EQ(messages[2].uMessage, uint32_t{OSMSG_SYS_KEY_UP});
    ASSERT_EQ(events.size(), 3u);
    // The system variant exists only at message level; the input event is an ordinary KEY_DOWN.
    EXPECT_EQ(events[1]->GetId(), CQInput::KEY_DOWN);
    EXPECT_EQ(events[1]->m_iKeyCode, 337);  // F4
    // Alt was pressed and not released, so the input still reports it as held.
    EXPECT_TRUE(m_pInput->IsKeyDown(CQInput::KEY_ALT));
    Free(events);
}

TEST_F(SDLFixture, TextArrivesAsUtf16Characters)
{
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = m_uWindowId;
    strcpy(event.text.text, "a\xc3\xa9\xf0\x9f\x98\x80");  // a, é, U+1F600
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    std::vector<CEvent*> events = Drain();
    // Three characters make four events, because U+1F600 needs a surrogate pair. Less 0x10000 it
    // is 0xF600: the upper ten bits, 0x3D, give 0xD83D, and the lower ten, 0x200, give 0xDE00.
    ASSERT_EQ(events.size(), 4u);
    const char16_t acExpected[] = {u'a', 0x00E9, 0xD83D, 0xDE00};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(events[i]->GetId(), CQInput::KEY_CHAR);
        EXPECT_EQ(events[i]->m_cChar, acExpected[i]) << i;
    }
    EXPECT_EQ(events[0]->m_iKeyCode, 319);  // 'a' is 97, the Numpad1 virtual key
    Free(events);
}

TEST_F(SDLFixture, ButtonsAndWheelArriveAsMouseEvents)
{
    struct
    {
        uint32_t uType;
        uint8_t uButton;
        int iX, iY;
    } const aButtons[] = {
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20},   {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 30, 40},  {SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 30, 40},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 50, 60}, {SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 50, 60},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1},
    };
    for (const auto& b : aButtons)
    {
        SDL_Event event = {};
        event.type = b.uType;
        event.button.windowID = m_uWindowId;
        event.button.button = b.uButton;
        event.button.state = b.uType == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 2;  // a double click is still a press
        event.button.x = b.iX;
        event.button.y = b.iY;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    for (int iY : {1, -2})
    {
        SDL_Event event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = m_uWindowId;
        event.wheel.y = iY;
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    SDL_Event flipped = {};
    flipped.type = SDL_MOUSEWHEEL;
    flipped.wheel.y = 1;
    // Flipped scrolling reverses the sign, so this y of 1 counts as -1 and is expected as -120.
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    ASSERT_EQ(SDL_PushEvent(&flipped), 1);

    std::vector<CEvent*> events = Drain();
    // Ten events go in and nine come out: six for the three main buttons, none for X1, and three
    // for the wheel.
    ASSERT_EQ(events.size(), 9u);
    const uint32_t auIds[] = {CQInput::MOUSE_LBD, CQInput::MOUSE_LBU, CQInput::MOUSE_RBD, CQInput::MOUSE_RBU,
                              CQInput::MOUSE_MBD, CQInput::MOUSE_MBU};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(events[i]->GetId(), auIds[i]) << i;
        EXPECT_EQ(events[i]->m_iX, aButtons[i].iX);
        EXPECT_EQ(events[i]->m_iY, aButtons[i].iY);
        EXPECT_EQ(events[i]->m_fScreenX, static_cast<float>(aButtons[i].iX));
    }
    // One wheel step is 120 units, so 1 gives 120 and -2 gives -240. Positive amounts arrive as
    // MOUSE_WHEEL_DOWN and negative ones as MOUSE_WHEEL_UP.
    EXPECT_EQ(events[6]->GetId(), CQInput::MOUSE_WHEEL_DOWN);
    EXPECT_EQ(events[6]->m_iDY, 120);
    EXPECT_EQ(events[7]->GetId(), CQInput::MOUSE_WHEEL_UP);
    EXPECT_EQ(events[7]->m_iDY, -240);
    EXPECT_EQ(events[8]->GetId(), CQInput::MOUSE_WHEEL_UP);
    EXPECT_EQ(events[8]->m_iDY, -120);
    // The cursor follows the last button position.
    int iX = 0, iY = 0;
    // The X1 press at (1, 1) came last, yet (50, 60) from the middle button is expected: a button
    // that yields no event does not move the cursor.
    m_pSource->GetCursorPos(iX, iY);
    EXPECT_EQ(iX, 50);
    EXPECT_EQ(iY, 60);
    Free(events);
}

TEST_F(SDLFixture, ClipboardRoundTripsNonAsciiText)
{
    CQClipboard clipboard;
    const char16_t* pszText = u"Gr\u00fc\u00dfe \u2713 \u65e5\u672c \U0001F600";
    clipboard.SetText(pszText);
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(std::u16string(clipboard.GetText().GetText()), std::u16string(pszText));
    // Reading through SDL itself shows that the text is stored there as UTF-8. SDL hands out a
    // copy, which must go back through SDL_free.
    char* pszRaw = SDL_GetClipboardText();
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, so \x9f and e would run together.
    EXPECT_STREQ(pszRaw, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
    SDL_free(pszRaw);
    EXPECT_TRUE(clipboard.Clear());
    EXPECT_FALSE(clipboard.HasText());
    EXPECT_EQ(clipboard.GetText().GetLength(), 0);
}

TEST_F(SDLFixture, HeadlessMessageBoxIsLoggedAndAnswersOK)
{
    std::vector<std::string> shown;
    // The lambda captures nothing, so it reaches the local vector through this static pointer. The
    // vector dies with the test, so the previous hook is put back first.
    static std::vector<std::string>* s_pShown = nullptr;
    s_pShown = &shown;
    OSMessageBoxHook pPrevious = OSSetMessageBoxHook([](const char* pszText, const char*, uint32_t) {
        s_pShown->push_back(pszText);
        return static_cast<int>(IDOK);
    });
    // The box offers yes and no, and IDOK is still the answer.
    EXPECT_EQ(m_pSource->MessageBox(m_hMain, "disk full", "error", MB_YESNO), IDOK);
    OSSetMessageBoxHook(pPrevious);
    EXPECT_EQ(shown, (std::vector<std::string>{"disk full"}));
}

// Sets an environment variable for one scope and puts back what it was.
class ScopedEnv
{
public:
    ScopedEnv(const char* pcName, const char* pcValue) : m_pcName(pcName)
    {
        if (const char* pcOld = getenv(pcName))
        {
            // Copied because setenv may invalidate the pointer getenv returned. m_bHad tells a
            // variable that was unset from one set to an empty string.
            m_kOld = pcOld;
            m_bHad = true;
        }
        setenv(pcName, pcValue, 1);
    }
    ~ScopedEnv()
    {
        if (m_bHad)
            setenv(m_pcName, m_kOld.c_str(), 1);
        else
            unsetenv(m_pcName);
    }

private:
    // Not copied, so the name has to outlive the object, as a string literal does.
    const char* m_pcName;
    std::string m_kOld;
    bool m_bHad = false;
};

TEST(OSSDLEventSource, WithoutVideoTheClipboardIsInMemory)
{
    // Later tests of this process open windows again.
    const ScopedEnv kDriver("SDL_VIDEODRIVER", "no-such-driver");
    // Declared after kDriver and so destroyed before it: the source lives wholly under the
    // unusable driver name.
    OSSDLEventSource source;
    ASSERT_TRUE(source.HasEvents());
    EXPECT_FALSE(source.HasVideo());
    EXPECT_EQ(source.CreateWindow("x", 0, 0, 10, 10), nullptr);
    EXPECT_TRUE(source.IsForeground());
    EXPECT_FALSE(source.HasClipboardText());
    EXPECT_TRUE(source.SetClipboardText("\xc3\xa9t\xc3\xa9"));
    std::string text;
    EXPECT_TRUE(source.GetClipboardText(text));
    EXPECT_EQ(text, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(source.MessageBox(nullptr, "no display", "note", MB_OKCANCEL), IDOK);

    // The event queue still works.
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    OSMessage msg;
    ASSERT_TRUE(source.PeekMessage(msg));
    EXPECT_EQ(msg.uMessage, uint32_t{OSMSG_KEY_DOWN});
    EXPECT_EQ(msg.wParam, uint64_t{VK_ESCAPE});
    // The event names no window, so the message carries a null handle.
    EXPECT_EQ(msg.hWindow, nullptr);
}
}  // namespace
