#pragma once
// A developer dialog that picks a localised text for a widget: the text
// names are split at their first "_" into a prefix and a suffix, chosen from
// two sorted lists; the dialog shows the text of the chosen name and lets
// the user edit it.
#include <cstdint>

#include "library/foundation/CQString.h"
#include "library/shell/CQWinDlg.h"

class CQWinComboWnd;
class CQWinWnd;
class CQWndUI;

class CTextEditorWnd : public CQWinDlg
{
    QCLASS_DECLARE(CTextEditorWnd)
public:
    enum : uint32_t { TEMPLATE_ID = 104 };
    enum : int { ID_PREFIX = 1008, ID_SUFFIX = 1009, ID_TEXT = 1010 };
    // Combo notifications: the selection changed, the selection was confirmed.
    enum : int { NOTIFY_SELCHANGE = 1, NOTIFY_SELENDOK = 5 };

    CTextEditorWnd();

    // The dialog over the main window (or the given parent), on the
    // widget's text name and text; false when it cannot be made.
    virtual bool Open(CQWndUI* pWidget, CQWinWnd* pParent = nullptr);
    // Fields to the controls (true) or back.
    virtual void ExchangeData(bool bToControls);
    void OnCommand(int iId, int iCode, OSWindowHandle hControl) override;

    const CQStringW& GetPrefix() const { return m_strPrefix; }
    const CQStringW& GetSuffix() const { return m_strSuffix; }
    const CQString& GetTextField() const { return m_strText; }
    CQWinComboWnd* GetCombo(int iId);
    CQWinWnd* GetControl(int iId);

    // The part of a name before its first "_" (all of it without one), and
    // the part after it.
    static void SplitName(const CQStringW& strName, CQStringW& strPrefix, CQStringW& strSuffix);

private:
    void FillSuffixes();
    void ShowChosenText();
    CQStringW Chosen(int iId);

    CQStringW m_strPrefix;
    CQStringW m_strSuffix;
    CQString m_strText;
};
