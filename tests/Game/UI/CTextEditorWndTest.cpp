// The text editor dialog: the widget's text name split into the chosen
// prefix and suffix, the sorted prefix list of the text table, and the
// suffix list refilled for another prefix.
#include "Src/Game/UI/CTextEditorWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Game/App/CGameAppWnd.h"
#include "library/shell/CQWinComboWnd.h"
#include "library/shell/draw/CQWndUI.h"
#include "tests/shell/ShellWindowFixture.h"

namespace
{
// Fixture that puts five names into the text table and creates a main window for the dialog to
// belong to. The names cover a shared prefix, a name without an underscore and one with two of
// them.
class TextEditorTest : public ShellWindowFixture
{
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        // Each text repeats its own name, so the content of the edit box tells which entry the
        // dialog looked up.
        for (const char* pszName : {"menu_start", "menu_quit", "about_back", "title", "menu_start_long"})
            m_pTexts->Add(pszName, CQStringW::FromUtf8((std::string("text of ") + pszName).c_str()));
        ASSERT_TRUE(m_Main.Create({0, 0, 640, 480}, 0));
    }
    // Lists the entries in the order the combo box holds them, so comparing the result also checks
    // the sorting.
    static std::vector<std::string> Items(CQWinComboWnd* pCombo)
    {
        std::vector<std::string> k;
        for (int i = 0; i < pCombo->GetCount(); ++i)
        {
            CQStringW s;
            pCombo->GetItemText(i, s);
            k.push_back(CQString::FromUtf16(s).GetText());
        }
        return k;
    }
    // Index -1 asks for the selected entry. Without a selection the text stays empty.
    static std::string Chosen(CQWinComboWnd* pCombo)
    {
        CQStringW s;
        pCombo->GetItemText(-1, s);
        return CQString::FromUtf16(s).GetText();
    }
    // Reads the control itself, not the dialog's own field, which can differ until ExchangeData
    // runs.
    std::string EditText(CTextEditorWnd& dialog)
    {
        return CQString::FromUtf16(dialog.GetControl(CTextEditorWnd::ID_TEXT)->GetText()).GetText();
    }

    CGameAppWnd m_Main;
};

TEST_F(TextEditorTest, AWidgetsTextNameChoosesItsPrefixAndSuffix)
{
    CQWndUI kWidget;
    kWidget.SetTextKey("menu_start");
    CTextEditorWnd dialog;
    ASSERT_TRUE(dialog.Open(&kWidget));
    EXPECT_EQ(dialog.GetParent(), &m_Main);
    CQWinComboWnd* pPrefixes = dialog.GetCombo(CTextEditorWnd::ID_PREFIX);
    CQWinComboWnd* pSuffixes = dialog.GetCombo(CTextEditorWnd::ID_SUFFIX);
    ASSERT_NE(pPrefixes, nullptr);
    ASSERT_NE(pSuffixes, nullptr);
    // The fixture's own texts "title_key" and "dlg_title" are in the table too.
    EXPECT_EQ(Items(pPrefixes), (std::vector<std::string>{"about", "dlg", "menu", "title"}));
    EXPECT_EQ(Chosen(pPrefixes), "menu");
    // Split at the first "_" only.
    EXPECT_EQ(Items(pSuffixes), (std::vector<std::string>{"quit", "start", "start_long"}));
    // "menu_start_long" belongs to the prefix "menu" with the suffix "start_long", so it stands
    // next to "start" without being mistaken for it.
    EXPECT_EQ(Chosen(pSuffixes), "start");
    EXPECT_EQ(EditText(dialog), "text of menu_start");
    // Copies the controls into the dialog's fields, so GetTextField is read only after this call.
    dialog.ExchangeData(false);
    EXPECT_STREQ(dialog.GetTextField().GetText(), "text of menu_start");
    EXPECT_EQ(std::u16string(dialog.GetPrefix().GetText()), u"menu");
}

TEST_F(TextEditorTest, ANameWithoutAnUnderscoreIsAllPrefix)
{
    CQWndUI kWidget;
    kWidget.SetTextKey("title");
    CTextEditorWnd dialog;
    ASSERT_TRUE(dialog.Open(&kWidget));
    // The whole name becomes the prefix and the suffix is empty. The prefix still has an entry to
    // offer, "key", which comes from the fixture's "title_key".
    EXPECT_EQ(std::u16string(dialog.GetPrefix().GetText()), u"title");
    EXPECT_TRUE(dialog.GetSuffix().IsEmpty());
    EXPECT_EQ(Chosen(dialog.GetCombo(CTextEditorWnd::ID_PREFIX)), "title");
    // The prefix's suffixes are offered, none chosen.
    EXPECT_EQ(Items(dialog.GetCombo(CTextEditorWnd::ID_SUFFIX)), (std::vector<std::string>{"key"}));
    EXPECT_EQ(Chosen(dialog.GetCombo(CTextEditorWnd::ID_SUFFIX)), "");
}

TEST_F(TextEditorTest, AnotherPrefixRefillsTheSuffixesAndShowsTheChosenText)
{
    CQWndUI kWidget;
    kWidget.SetTextKey("menu_quit");
    CTextEditorWnd dialog;
    ASSERT_TRUE(dialog.Open(&kWidget));
    CQWinComboWnd* pPrefixes = dialog.GetCombo(CTextEditorWnd::ID_PREFIX);
    CQWinComboWnd* pSuffixes = dialog.GetCombo(CTextEditorWnd::ID_SUFFIX);
    pPrefixes->SetCurSel(pPrefixes->FindString(CQStringW(u"about")));
    // The test sends the notice of the changed selection itself, after SetCurSel. The suffixes of
    // "menu" have to be gone afterwards, leaving only "back".
    dialog.OnCommand(CTextEditorWnd::ID_PREFIX, CTextEditorWnd::NOTIFY_SELCHANGE, nullptr);
    EXPECT_EQ(Items(pSuffixes), (std::vector<std::string>{"back"}));
    pSuffixes->SetCurSel(0);
    // The text is looked up from both choices: "about" and "back" joined by the underscore give
    // "about_back".
    dialog.OnCommand(CTextEditorWnd::ID_SUFFIX, CTextEditorWnd::NOTIFY_SELCHANGE, nullptr);
    EXPECT_EQ(EditText(dialog), "text of about_back");
    // OK ends with its id.
    dialog.OnCommand(1, 0, nullptr);
    EXPECT_EQ(dialog.GetModalResult(), 1);
}
}  // namespace
