/*
 * Runs the colour dialog: it holds the current colour and keeps the field, strip, swatch and edit
 * in step with it. Every colour change goes through SetColor, whose source id decides which
 * controls are rebuilt, so that a dragged control is not refilled by its own change. Create first
 * registers the control classes, then builds the dialog, and finally selects the hue mode, which
 * fills the field and strip. WrapChild supplies the C++ objects that GetControl later finds
 * through the system windows' user data.
 */
#include "library/shell/CQWinColorPickerWnd.h"

#include <cstring>

#include "engine/scene/NiColor.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQClipboard.h"
#include "library/shell/CQShellUtil.h"
#include "library/shell/CQWinButtonWnd.h"
#include "library/shell/CQWinColorBoxWnd.h"
#include "library/shell/CQWinColorSliderWnd.h"
#include "library/shell/CQWinColorTableWnd.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
// Set while the picker itself writes the edit, so that the edit's change
// notification is not read back as typing.
bool s_bUpdatingEdit = false;

int ByteOf(float fComponent)
{
    // Truncates instead of rounding, so 0.5 becomes 127; the mask keeps the low eight bits.
    return static_cast<int>(fComponent * 255.0f) & 0xFF;
}

void CopyToClipboard(const char* pszText)
{
    CQApp* pApp = CQApp::GetGlobal();
    if (CQClipboard* pClipboard = pApp ? pApp->GetClipboard() : nullptr)
        pClipboard->SetText(CQStringW::FromUtf8(pszText).GetText());
}
}  // namespace

bool CQWinColorPickerWnd::Create(CQWinWnd* pParent, uint32_t uTemplateId, float fRed, float fGreen, float fBlue)
{
    m_afColor[0] = m_afInitial[0] = fRed;
    m_afColor[1] = m_afInitial[1] = fGreen;
    m_afColor[2] = m_afInitial[2] = fBlue;
    for (const char* pszClass :
         {CQWinColorTableWnd::CLASS_NAME, CQWinColorSliderWnd::CLASS_NAME, CQWinColorBoxWnd::CLASS_NAME})
    {
        // The classes must exist before the dialog is created, and WrapChild recognises the
        // controls by these same names.
        if (!OSWindowSystem::IsClassRegistered(pszClass))
            OSWindowSystem::RegisterClass(pszClass, SharedWindowProc, OSCURSOR_ARROW);
    }
    if (!CQWinDlg::Create(pParent, uTemplateId))
        return false;
    // This swatch gets the starting colour here and SetColor leaves it alone, so clicking it
    // brings that colour back, to byte precision.
    if (CQWinColorBoxWnd* pSource = GetBox(m_Ids.iSwatchSource))
        pSource->SetColor(m_afColor);
    // The source -1 stands for no control: edit and swatch are updated, while field and strip wait
    // for the mode selection below.
    SetColor(fRed, fGreen, fBlue, -1);
    if (CQWinButtonWnd* pRadio = CQWinButtonWnd::DynamicCast(GetControl(m_Ids.aiModes[0])))
        pRadio->SetCheck(true);
    // Acts as a click on the hue button, which sets the mode, fills both controls and places both
    // markers.
    OnCommand(m_Ids.aiModes[0], OSBN_CLICKED, OSWindowSystem::GetDialogItem(m_hWnd, m_Ids.aiModes[0]));
    return true;
}

CQWinWnd* CQWinColorPickerWnd::GetControl(int iId)
{
    OSWindowHandle hControl = OSWindowSystem::GetDialogItem(m_hWnd, iId);
    // Null both when the dialog has no such control and when its window carries no object.
    return hControl ? static_cast<CQWinWnd*>(OSWindowSystem::GetUserData(hControl)) : nullptr;
}

CQWinColorTableWnd* CQWinColorPickerWnd::GetTable()
{
    return CQWinColorTableWnd::DynamicCast(GetControl(m_Ids.iTable));
}

CQWinColorSliderWnd* CQWinColorPickerWnd::GetSlider()
{
    return CQWinColorSliderWnd::DynamicCast(GetControl(m_Ids.iSlider));
}

CQWinColorBoxWnd* CQWinColorPickerWnd::GetBox(int iId)
{
    return CQWinColorBoxWnd::DynamicCast(GetControl(iId));
}

void CQWinColorPickerWnd::SetColor(float fRed, float fGreen, float fBlue, int iSourceId)
{
    m_afColor[0] = fRed;
    m_afColor[1] = fGreen;
    m_afColor[2] = fBlue;
    char szText[64];
    FormatText(szText, sizeof(szText), "%d,%d,%d", ByteOf(fRed), ByteOf(fGreen), ByteOf(fBlue));
    if (CQWinWnd* pEdit = GetControl(m_Ids.iEdit))
    {
        // Text that already matches is not rewritten. The flag goes up before the write because
        // the change notification that the write causes is what takes it down.
        if (strcmp(CQString::FromWide(pEdit->GetText().GetText()).GetText(), szText) != 0)
        {
            s_bUpdatingEdit = true;
            pEdit->SetText(CQStringW::FromUtf8(szText));
        }
    }
    if (CQWinColorBoxWnd* pSwatch = GetBox(m_Ids.iSwatch))
        pSwatch->SetColor(m_afColor);
    // The table's change refills the strip, the strip's the table.
    bool bFromSource = iSourceId == m_Ids.iSwatchSource;
    // Each control is paired with the id whose changes rebuild it. A drag in the table arrives
    // with the table's id, so the strip is refilled and repainted while the table is skipped.
    const struct
    {
        CQWinColorControlWnd* pControl;
        int iRefillSource;
    } aControls[] = {{GetSlider(), m_Ids.iTable}, {GetTable(), m_Ids.iSlider}};
    for (const auto& control : aControls)
    {
        if (!control.pControl || !(iSourceId == control.iRefillSource || bFromSource))
            continue;
        control.pControl->Refill(m_afColor);
        // MoveMarkerTo repaints by itself, so Repaint is needed only when the marker stays where
        // it is.
        if (bFromSource)
            control.pControl->MoveMarkerTo(m_afColor);
        else
            control.pControl->Repaint();
    }
}

void CQWinColorPickerWnd::SelectMode(int iMode)
{
    for (CQWinColorControlWnd* pControl : {static_cast<CQWinColorControlWnd*>(GetSlider()),
                                           static_cast<CQWinColorControlWnd*>(GetTable())})
    {
        if (!pControl)
            continue;
        // The mode comes first, since both the refill and the marker position are worked out from
        // it.
        pControl->SetMode(iMode);
        pControl->Refill(m_afColor);
        pControl->MoveMarkerTo(m_afColor);
    }
}

void CQWinColorPickerWnd::OnCommand(int iId, int iCode, OSWindowHandle hControl)
{
    if (iId == m_Ids.iEdit)
    {
        if (iCode != static_cast<int>(OSEN_CHANGE))
            return;
        // Swallows one notification, the echo of SetColor's own write; the next change counts as
        // typing.
        if (s_bUpdatingEdit)
        {
            s_bUpdatingEdit = false;
            return;
        }
        CQWinWnd* pEdit = GetControl(m_Ids.iEdit);
        color typed;
        if (!pEdit || !typed.Parse(CQString::FromWide(pEdit->GetText().GetText())))
            return;
        for (float fComponent : typed.m_afValues)
        {
            // Written as a negated range test so that a NaN component is rejected too.
            if (!(fComponent >= 0.0f && fComponent <= 1.0f))
                return;
        }
        // Passing the source swatch's id makes a typed colour refill both controls and move both
        // markers.
        SetColor(typed.m_afValues[0], typed.m_afValues[1], typed.m_afValues[2], m_Ids.iSwatchSource);
        return;
    }
    if (iId == m_Ids.iCopyHex)
    {
        char szText[32];
        // There is no zero padding: a value of 0x00ff00 is copied as 0xff00.
        FormatText(szText, sizeof(szText), "0x%x", ColorToRGB(Color(m_afColor[0], m_afColor[1], m_afColor[2])));
        CopyToClipboard(szText);
        return;
    }
    if (iId == m_Ids.iCopyText)
    {
        CopyToClipboard(color(m_afColor[0], m_afColor[1], m_afColor[2]).ToValueText().GetText());
        return;
    }
    // The index in aiModes is the mode number itself, so the ids must keep the order of the MODE_
    // values.
    for (int iMode = 0; iMode < CQWinColorControlWnd::MODE_COUNT; ++iMode)
    {
        if (iId == m_Ids.aiModes[iMode])
        {
            SelectMode(iMode);
            return;
        }
    }
    CQWinDlg::OnCommand(iId, iCode, hControl);
}

CQWinWnd* CQWinColorPickerWnd::WrapChild(const char* pszClassName, OSWindowHandle hWnd)
{
    CQWinWnd* pWrapper = nullptr;
    if (pszClassName && !strcmp(pszClassName, CQWinColorTableWnd::CLASS_NAME))
        pWrapper = new CQWinColorTableWnd;
    else if (pszClassName && !strcmp(pszClassName, CQWinColorSliderWnd::CLASS_NAME))
        pWrapper = new CQWinColorSliderWnd;
    else if (pszClassName && !strcmp(pszClassName, CQWinColorBoxWnd::CLASS_NAME))
        pWrapper = new CQWinColorBoxWnd;
    else
        return CQWinDlg::WrapChild(pszClassName, hWnd);
    // The picker is attached as parent, which is where the controls' GetPicker looks for it.
    if (pWrapper)
        pWrapper->Attach(this, hWnd);
    return pWrapper;
}

QCLASS_REGISTER(CQWinColorPickerWnd, CQWinDlg)
