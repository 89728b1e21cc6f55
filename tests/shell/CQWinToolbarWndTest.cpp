/*
 * Checks a toolbar's button records and image strips on a created control. Strips yield a running
 * image count that later images are numbered from, and they also set the button size. Buttons are
 * found by their command id when they are enabled or checked.
 */
#include "library/shell/CQWinToolbarWnd.h"

#include <gtest/gtest.h>

#include "platform/window/OSBitmap.h"
#include "platform/window/OSWindowSystem.h"
#include "tests/shell/ControlFixture.h"

namespace
{
TEST_F(ControlFixture, ToolbarCommandOneIsASeparator)
{
    CQWinToolbarWnd toolbar;
    ASSERT_TRUE(toolbar.Create(&m_Parent));
    toolbar.AddBitmap(new OSBitmap(48, 16));
    // The strip holds images 0 to 2 (48 / 16 = 3), so this one gets index 3, which the Open button
    // is expected to carry.
    toolbar.AddStandardImage(7);
    toolbar.AddButton(1, u"not a button", 0, 2);
    toolbar.AddSeparator();
    toolbar.AddButton(40, u"Open", 0, -1);
    ASSERT_EQ(toolbar.GetButtonCount(), 3);
    // Command 1 ends up as the same record that AddSeparator makes, with its command stored as 0,
    // so a later lookup of 1 finds no enabled button.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(toolbar.GetButtons()[static_cast<size_t>(i)].iCommand, 0);
        EXPECT_EQ(toolbar.GetButtons()[static_cast<size_t>(i)].uStyle, CQWinToolbarWnd::STYLE_SEPARATOR);
    }
    EXPECT_FALSE(toolbar.IsButtonEnabled(1));
    const CQWinToolbarWnd::TButton& open = toolbar.GetButtons()[2];
    EXPECT_EQ(open.iCommand, 40);
    EXPECT_EQ(open.iImage, 3);
    EXPECT_STREQ(open.strText.GetText(), "Open");
    EXPECT_TRUE(toolbar.IsButtonEnabled(40));
    toolbar.CheckButton(40, true);
    EXPECT_TRUE(toolbar.IsButtonChecked(40));
    toolbar.EnableButton(40, false);
    EXPECT_FALSE(toolbar.IsButtonEnabled(40));
}
TEST_F(ControlFixture, ToolbarBitmapsGiveImagesAndTheButtonSize)
{
    CQWinToolbarWnd toolbar;
    ASSERT_TRUE(toolbar.Create(&m_Parent));
    EXPECT_EQ(toolbar.GetButtonWidth(), 16 + CQWinToolbarWnd::BUTTON_PADDING);
    EXPECT_EQ(toolbar.GetButtonHeight(), 15 + CQWinToolbarWnd::BUTTON_PADDING);
    EXPECT_FALSE(toolbar.ReplaceBitmap(nullptr));
    OSBitmap* pStrip = new OSBitmap(100, 20);  // five whole images
    // An image is as wide as the strip is high, here 20, and that side replaces the 16 by 15 base
    // of the button size.
    toolbar.AddBitmap(pStrip);
    EXPECT_EQ(toolbar.GetImageCount(), 5);
    EXPECT_EQ(toolbar.GetButtonWidth(), 20 + CQWinToolbarWnd::BUTTON_PADDING);
    EXPECT_EQ(toolbar.GetButtonHeight(), 20 + CQWinToolbarWnd::BUTTON_PADDING);

    int iPaints = OSWindowSystem::GetPaintCount(toolbar.GetHandle());
    ASSERT_TRUE(toolbar.ReplaceBitmap(new OSBitmap(24, 24)));
    EXPECT_EQ(toolbar.GetImageCount(), 1);
    ASSERT_EQ(toolbar.GetBitmaps().size(), 1u);
    EXPECT_EQ(toolbar.GetBitmaps()[0]->GetWidth(), 24);
    EXPECT_GT(OSWindowSystem::GetPaintCount(toolbar.GetHandle()), iPaints);

    toolbar.AddBitmap(new OSBitmap(64, 0));
    EXPECT_EQ(toolbar.GetImageCount(), 33);
    // With two bitmaps held, replacing is refused and the argument stays with the caller, so it
    // can live on the stack.
    OSBitmap spare(16, 16);
    EXPECT_FALSE(toolbar.ReplaceBitmap(&spare));
    EXPECT_EQ(toolbar.GetBitmaps().size(), 2u);
    toolbar.HideTexts();
    EXPECT_TRUE(toolbar.AreTextsHidden());
}
}  // namespace
