// The controls' test folder: scripted mouse and key events reach its
// button, edit field and scroll bar, whose handlers note what they saw.
#include "tests/ui/UIScriptFixture.h"

#include <cstdio>

namespace
{
// Returns the whole file unchanged, read in binary mode; a file that cannot be opened gives an
// empty string, which the caller's assertion reports by name.
std::string ReadControlsFile(const char* pszName)
{
    std::string text;
    if (FILE* f = std::fopen((std::string(QUANDOR_TEST_DATA) + "/ui-controls/" + pszName).c_str(), "rb"))
    {
        char buffer[4096];
        size_t n;
        // A read of 0 bytes ends the loop, so files longer than the buffer are gathered piece by
        // piece.
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

using UIControlsFolder = UIScriptFixture;
}  // namespace

TEST_F(UIControlsFolder, ScriptedEventsReachTheControlsAndTheHandlersNoteThem)
{
    TestDiskFiles data("uicontrols", "CTL/");
    // Both files are copied below CTL/, the folder the interface then loads.
    for (const char* pszFile : {"index.txt", "main.lua"})
    {
        const std::string text = ReadControlsFile(pszFile);
        ASSERT_FALSE(text.empty()) << pszFile;
        data.Write(pszFile, text);
    }
    m_pUI->Load("CTL/");
    ASSERT_NE(m_pUI->GetDesktop(), nullptr);
    m_pUI->Render(0.0f);
    auto click = [this](int iX, int iY) {
        Send(Mouse(CQInput::MOUSE_MOVE, iX, iY));
        Send(Mouse(CQInput::MOUSE_LBD, iX, iY));
        Send(Mouse(CQInput::MOUSE_LBU, iX, iY));
    };
    click(70, 40);
    click(50, 115);
    for (char16_t c : std::u16string(u"Quandor!!"))
    {
        CQInput::CEvent e(&CQInput::KEY_CHAR, int(c));
        // The character is set in the event as well as passed as its code.
        e.m_cChar = c;
        m_pUI->OnInput(&e);
    }
    Send(Key(CQInput::KEY_DOWN, CQInput::KEY_RETURN));
    Exec("Panel.Name:RemoveFocus()");
    click(210, 210);
    // At 1 the thumb is 14 of 140 units along (54..74); dragged 70 further,
    // 84 units give 6.
    Send(Mouse(CQInput::MOUSE_MOVE, 60, 210));
    // 60 lies on the thumb, so this press starts a drag: 14 + 70 = 84 units, and 84 / 14 = 6.
    Send(Mouse(CQInput::MOUSE_LBD, 60, 210));
    Send(Mouse(CQInput::MOUSE_MOVE, 130, 210));
    Send(Mouse(CQInput::MOUSE_LBU, 130, 210));
    // Nine characters are typed but the field notes eight, without the second exclamation mark.
    EXPECT_EQ(Eval("table.concat(seen, '|')"),
              "panel saw Ok|click OK|enter Quandor!|key Return|scroll 1|scroll 6|scroll 6");
}
