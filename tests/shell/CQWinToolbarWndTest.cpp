#include "library/shell/CQWinToolbarWnd.h"

#include <gtest/gtest.h>

#include "tests/shell/ControlFixture.h"

namespace
{
TEST_F(ControlFixture, ToolbarCommandOneIsASeparator)
{
    CQWinToolbarWnd toolbar;
    ASSERT_TRUE(toolbar.Create(&m_Parent));
    toolbar.SetImageCount(4);
    toolbar.AddButton(1, u"not a button", 0, 2);
    toolbar.AddSeparator();
    toolbar.AddButton(40, u"Open", 0, -1);
    ASSERT_EQ(toolbar.GetButtonCount(), 3);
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
}  // namespace
