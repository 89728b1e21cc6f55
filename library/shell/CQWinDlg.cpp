/*
 * Creates a dialog from a template, wraps its controls and can run a message loop until a result
 * is set. Create has to succeed before RunModal, which needs the window handle. The loop and the
 * command handler share m_iModalResult: OnCommand calls EndModal, and the loop ends once the value
 * is not 0.
 */
#include "library/shell/CQWinDlg.h"

#include "library/foundation/CQFormat.h"
#include "library/shell/CQApp.h"
#include "platform/os/OSDebug.h"
#include "platform/window/OSWindowSystem.h"

CQWinDlg::CQWinDlg()
{
    m_uFlags |= FLAG_DIALOG;
}

bool CQWinDlg::Create(CQWinWnd* pParent, uint32_t uTemplateId)
{
    OSWindowHandle hDialog =
        OSWindowSystem::CreateDialog(uTemplateId, pParent ? pParent->GetHandle() : nullptr, SharedDialogProc);
    if (!hDialog)
    {
        // Read first, before another system call can replace the error code.
        uint32_t uError = OSWindowSystem::GetLastError();
        char szText[512];
        FormatText(szText, sizeof(szText), "CreateDialog failed with error %d: %s", static_cast<int>(uError),
                  OSWindowSystem::ErrorText(uError));
        if (OSEventSource* pSource = OSEventSource::GetCurrent())
            pSource->MessageBox(nullptr, szText, "Error", 0);
        else
            OSMessageBox(szText, "Error", 0);
        return false;
    }
    Attach(pParent, hDialog);
    OSWindowHandle hFirst = OSWindowSystem::GetNextGroupItem(hDialog, nullptr);
    // The walk goes round in a circle, so it ends on coming back to the first control as well as
    // on null.
    for (OSWindowHandle hControl = hFirst; hControl;)
    {
        char szClass[101];
        if (OSWindowSystem::GetClassName(hControl, szClass, sizeof(szClass)) > 0)
            WrapChild(szClass, hControl);
        hControl = OSWindowSystem::GetNextGroupItem(hDialog, hControl);
        if (hControl == hFirst)
            break;
    }
    // Called after the wrapping, so an override can already use the controls.
    OnShow(true);
    return true;
}

int CQWinDlg::RunModal()
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    CQApp* pApp = CQApp::GetGlobal();
    if (!pSource)
        return -1;
    if (!IsVisible())
        Show(true);
    if (m_pParent)
        m_pParent->Enable(false);
    // Clears the result of an earlier run, which would end the loop at once. An EndModal from
    // before this point is lost too.
    m_iModalResult = 0;
    OSMessage msg;
    while (m_iModalResult == 0)
    {
        if (!pSource->PeekMessage(msg))
        {
            // The application steps only while no message waits, so the program keeps running
            // behind the dialog.
            if (pApp)
                pApp->Step();
            continue;
        }
        // Messages the dialog manager has handled, such as Tab moving the focus, must not be
        // dispatched a second time.
        if (OSWindowSystem::IsDialogMessage(m_hWnd, msg))
            continue;
        if (msg.uMessage == OSMSG_QUIT)
        {
            pSource->PostQuit(0);
            return -1;
        }
        pSource->TranslateMessage(msg);
        pSource->DispatchMessage(msg);
    }
    if (m_pParent)
        m_pParent->Enable(true);
    OnShow(false);
    return m_iModalResult;
}

int CQWinDlg::GetControlId(OSWindowHandle hWnd)
{
    return OSWindowSystem::GetControlId(hWnd);
}

void CQWinDlg::OnCommand(int iId, int, OSWindowHandle)
{
    if (iId == OSID_OK || iId == OSID_CANCEL)
        EndModal(iId);
}

QCLASS_REGISTER(CQWinDlg, CQWinWnd)
