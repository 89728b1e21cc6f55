/*
 * Links two combo boxes and an edit field that together name and show one entry of the text table.
 * Open takes the starting name from the widget, lists the prefixes and then raises the prefix
 * notification itself, so the suffix list and the text are built by the same path as a user's
 * choice. FillSuffixes has to run before ShowChosenText, because the looked-up name is joined from
 * both current selections. The stored fields change only in Open and ExchangeData(false), so
 * browsing leaves them as they were.
 */
#include "Src/Game/UI/CTextEditorWnd.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Src/Game/App/CGameAppWnd.h"
#include "library/foundation/CQTexts.h"
#include "library/shell/CQWinComboWnd.h"
#include "library/shell/draw/CQWndUI.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
// The template in pixels: the resource's 233 x 145 dialog units at 1.5 each.
const OSDialogItem s_aItems[] = {
    {"Static", "Prefix", -1, OSWS_VISIBLE, {10, 8, 160, 26}},
    {"ComboBox", "", CTextEditorWnd::ID_PREFIX, OSWS_VISIBLE, {10, 28, 160, 50}},
    {"Static", "_", -1, OSWS_VISIBLE, {164, 28, 176, 50}},
    {"Static", "Suffix", -1, OSWS_VISIBLE, {180, 8, 340, 26}},
    {"ComboBox", "", CTextEditorWnd::ID_SUFFIX, OSWS_VISIBLE, {180, 28, 340, 50}},
    {"Static", "Text", -1, OSWS_VISIBLE, {10, 58, 340, 76}},
    {"Edit", "", CTextEditorWnd::ID_TEXT, OSWS_VISIBLE, {10, 78, 340, 180}},
    {"Button", "OK", 1, OSWS_VISIBLE, {170, 190, 250, 212}},
    {"Button", "Cancel", 2, OSWS_VISIBLE, {260, 190, 340, 212}},
};
const OSDialogTemplate s_Template = {"Text Editor", 0, {0, 0, 350, 218}, s_aItems,
                                     int(sizeof(s_aItems) / sizeof(s_aItems[0]))};

std::u16string Wide(const CQStringW& s)
{
    return std::u16string(s.GetText());
}

CQStringW FromWide(const std::u16string& s)
{
    return CQStringW::FromBuffer(s.data(), int(s.size()));
}

// Every text name of the table, wide.
std::vector<CQStringW> TextNames()
{
    std::vector<CQString> kNames;
    if (g_Texts)
        g_Texts->AddAllNames(kNames);
    std::vector<CQStringW> kWide;
    for (const CQString& strName : kNames)
        kWide.push_back(CQStringW::FromUtf8(strName.GetText()));
    return kWide;
}

// Adds the texts in sorted order, each once, empty ones left out.
void FillSorted(CQWinComboWnd* pCombo, std::vector<std::u16string> kTexts)
{
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(kTexts.begin(), kTexts.end());
    kTexts.erase(std::unique(kTexts.begin(), kTexts.end()), kTexts.end());
    for (const std::u16string& s : kTexts)
        if (!s.empty())
            pCombo->AddString(FromWide(s), 0);
}
}  // namespace

CTextEditorWnd::CTextEditorWnd() = default;

// Works on a copy of the name, so strName may be the same object as one of the outputs.
// "quest_title_1" gives "quest" and "title_1"; without a "_" the position is npos, substr then
// takes the whole name and the suffix is empty.
void CTextEditorWnd::SplitName(const CQStringW& strName, CQStringW& strPrefix, CQStringW& strSuffix)
{
    const std::u16string s = Wide(strName);
    const size_t uAt = s.find(u'_');
    strPrefix = FromWide(s.substr(0, uAt));
    strSuffix = uAt == std::u16string::npos ? CQStringW() : FromWide(s.substr(uAt + 1));
}

CQWinWnd* CTextEditorWnd::GetControl(int iId)
{
    for (CQWinWnd* pChild : GetChildren())
        if (GetControlId(pChild->GetHandle()) == iId)
            return pChild;
    return nullptr;
}

CQWinComboWnd* CTextEditorWnd::GetCombo(int iId)
{
    return CQWinComboWnd::DynamicCast(GetControl(iId));
}

bool CTextEditorWnd::Open(CQWndUI* pWidget, CQWinWnd* pParent)
{
    // Registered before Create, which is given only the template's id.
    OSWindowSystem::RegisterDialog(TEMPLATE_ID, s_Template);
    if (!pParent)
        pParent = CGameAppWnd::GetGameAppWnd();
    if (!Create(pParent, TEMPLATE_ID))
        return false;
    CQWinComboWnd* pPrefixes = GetCombo(ID_PREFIX);
    CQWinComboWnd* pSuffixes = GetCombo(ID_SUFFIX);
    if (!pPrefixes || !pSuffixes)
        return false;
    // Without a widget, or with an empty text key, the three fields keep the values they had.
    if (pWidget)
    {
        const CQStringW strKey = CQStringW::FromUtf8(pWidget->GetTextKey().GetText());
        if (!strKey.IsEmpty())
        {
            SplitName(strKey, m_strPrefix, m_strSuffix);
            m_strText = CQString::FromUtf16(pWidget->GetText());
        }
    }
    pPrefixes->SetText(m_strPrefix);
    pSuffixes->SetText(m_strSuffix);
    std::vector<std::u16string> kPrefixes;
    for (const CQStringW& strName : TextNames())
    {
        CQStringW strPrefix, strSuffix;
        SplitName(strName, strPrefix, strSuffix);
        kPrefixes.push_back(Wide(strPrefix));
    }
    FillSorted(pPrefixes, kPrefixes);
    pPrefixes->SelectString(m_strPrefix);
    // Runs the handler of a user's choice by hand: it lists the suffixes of the selected prefix
    // and shows the table's text for the name.
    OnCommand(ID_PREFIX, NOTIFY_SELCHANGE, nullptr);
    // Has to come last: the handler above has just written the table's text into the edit field,
    // and this puts m_strText, the widget's own text, over it.
    ExchangeData(true);
    return true;
}

// Index -1 stands for the current selection; a missing combo or a failed read gives an empty
// string, so callers need no check.
CQStringW CTextEditorWnd::Chosen(int iId)
{
    CQStringW strText;
    CQWinComboWnd* pCombo = GetCombo(iId);
    if (pCombo && !pCombo->GetItemText(-1, strText))
        strText = CQStringW();
    return strText;
}

void CTextEditorWnd::FillSuffixes()
{
    CQWinComboWnd* pSuffixes = GetCombo(ID_SUFFIX);
    if (!pSuffixes)
        return;
    const std::u16string strChosen = Wide(Chosen(ID_PREFIX));
    pSuffixes->ResetContent();
    std::vector<std::u16string> kSuffixes;
    for (const CQStringW& strName : TextNames())
    {
        CQStringW strPrefix, strSuffix;
        SplitName(strName, strPrefix, strSuffix);
        // With "a_x", "a_y" and "b_z" in the table and "a" chosen, the list gets "x" and "y".
        if (Wide(strPrefix) == strChosen)
            kSuffixes.push_back(Wide(strSuffix));
    }
    FillSorted(pSuffixes, kSuffixes);
    // Tries the stored suffix, not the one last browsed to.
    pSuffixes->SelectString(m_strSuffix);
}

// Joins the two selections with "_" to form the table name, so "quest" and "title" look up
// "quest_title". Without a text table the field is emptied.
void CTextEditorWnd::ShowChosenText()
{
    CQWinWnd* pEdit = GetControl(ID_TEXT);
    if (!pEdit)
        return;
    const CQString strName = CQString::FromUtf16(FromWide(Wide(Chosen(ID_PREFIX)) + u"_" + Wide(Chosen(ID_SUFFIX))));
    CQStringW strText;
    if (g_Texts)
        g_Texts->GetText(strText, strName.GetText(), 0);
    pEdit->SetText(strText);
}

void CTextEditorWnd::ExchangeData(bool bToControls)
{
    CQWinComboWnd* pPrefixes = GetCombo(ID_PREFIX);
    CQWinComboWnd* pSuffixes = GetCombo(ID_SUFFIX);
    CQWinWnd* pEdit = GetControl(ID_TEXT);
    if (bToControls)
    {
        if (pPrefixes)
            pPrefixes->SelectString(m_strPrefix);
        if (pSuffixes)
            pSuffixes->SelectString(m_strSuffix);
        if (pEdit)
            pEdit->SetText(CQStringW::FromUtf8(m_strText.GetText()));
        return;
    }
    // A missing combo empties its field here, while a missing edit control leaves m_strText
    // unchanged.
    m_strPrefix = Chosen(ID_PREFIX);
    m_strSuffix = Chosen(ID_SUFFIX);
    if (pEdit)
        m_strText = CQString::FromUtf16(pEdit->GetText());
}

// The confirm notification counts for the prefix combo only. Commands not handled here, the OK and
// Cancel buttons among them, go on to the base dialog.
void CTextEditorWnd::OnCommand(int iId, int iCode, OSWindowHandle hControl)
{
    if (iId == ID_PREFIX && (iCode == NOTIFY_SELCHANGE || iCode == NOTIFY_SELENDOK))
    {
        FillSuffixes();
        ShowChosenText();
        return;
    }
    if (iId == ID_SUFFIX && iCode == NOTIFY_SELCHANGE)
    {
        ShowChosenText();
        return;
    }
    CQWinDlg::OnCommand(iId, iCode, hControl);
}

QCLASS_REGISTER(CTextEditorWnd, CQWinDlg)
