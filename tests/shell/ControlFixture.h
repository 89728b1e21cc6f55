/*
 * Attaches m_Parent to a new 200 by 100 top-level window after the base set-up; being a member, it
 * lives until after TearDown.
 */
#pragma once
// A visible parent window for the control tests.
#include "library/shell/CQWinWnd.h"
#include "tests/shell/ShellWindowFixture.h"

class ControlFixture : public ShellWindowFixture
{
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        OSWindowHandle hWnd = OSWindowSystem::CreateWindow(0, "Static", "", OSWS_VISIBLE, 0, 0, 200, 100, nullptr);
        m_Parent.Attach(nullptr, hWnd);
    }

    CQWinWnd m_Parent;
};
