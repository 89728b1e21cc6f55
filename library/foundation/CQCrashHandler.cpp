/*
 * Prepares everything a fatal signal needs ahead of time, so that the handler has little left to
 * do. InstallCrashHandler settles the report path, the user's message and the version text, then
 * passes the path and version to the platform layer together with CrashHandler. On a fault,
 * CrashHandler writes the report, runs the callback, prints the prepared message and exits, in
 * that order. UpdateCrashReportFolder can move the report later, but only after a successful
 * install.
 */
#include "library/foundation/CQCrashHandler.h"

#include <cstring>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTexts.h"
#include "platform/os/OSCrash.h"
#include "platform/os/OSFiles.h"

const char* g_pszCrashDumpName = nullptr;
TCrashCallback g_pfnCrashCallback = nullptr;
TOSDescription g_OSDescription;

namespace
{
enum : size_t { CRASH_MESSAGE_SIZE = 1024 };

CQString s_strReportPath;
bool s_bInstalled = false;
// "Quandor: <message>\n", made before the crash: the handler cannot format.
char s_szUserMessage[CRASH_MESSAGE_SIZE] = "Quandor: A problem was encountered!\n";

const char* DumpName()
{
    return g_pszCrashDumpName && g_pszCrashDumpName[0] ? g_pszCrashDumpName : "Application";
}

// The folder of "LOCAL/LOGS/" on the disk (made when missing), or empty.
CQString LogsFolder(const CQFiles& files)
{
    // An empty result makes InstallCrashHandler fall back to the local folder and makes
    // UpdateCrashReportFolder keep the path it has.
    CQString strRoot = files.GetDiskPath("LOCAL/");
    if (strRoot.IsEmpty())
        return strRoot;
    const char* pszRoot = strRoot.GetText();
    char cLast = pszRoot[strRoot.GetLength() - 1];
    // Either separator counts as an ending, so "data" becomes "data/LOGS/" and "data/" does not
    // get a second slash.
    if (cLast != '/' && cLast != '\\')
        strRoot.Append("/");
    strRoot.Append("LOGS/");
    OSMakeFolder(strRoot.GetText());
    return strRoot;
}

CQString ReportPathIn(const CQString& strFolder)
{
    CQString strPath = strFolder;
    strPath.Append(DumpName());
    strPath.Append(".txt");
    return strPath;
}

void PrepareUserMessage()
{
    CQString strText;
    if (g_Texts) {
        CQStringW text;
        strText = CQString::FromUtf16(g_Texts->GetText(text, "crash", 0));
    }
    CQString strMessage("Quandor: ");
    strMessage.Append(strText.IsEmpty() ? "A problem was encountered!" : strText.GetText());
    strMessage.Append("\n");
    const size_t uLength = static_cast<size_t>(strMessage.GetLength());
    // The strict comparison leaves room for the terminator: at most 1023 characters fit. A longer
    // message is not cut; the buffer keeps its previous text.
    if (uLength < sizeof(s_szUserMessage))
        memcpy(s_szUserMessage, strMessage.GetText(), uLength + 1);
}
}

bool InstallCrashHandler()
{
    CQString strFolder = g_Files ? LogsFolder(*g_Files) : CQString();
    s_strReportPath = ReportPathIn(strFolder.IsEmpty() ? GetLocalFolder(0, nullptr) : strFolder);
    PrepareUserMessage();

    // The handler cannot format or allocate: the version text is made now.
    CQString strVersion("Version: ");
    strVersion.Append(DumpName());
    GetOSDescription(&g_OSDescription);
    if (!g_OSDescription.m_strDescription.IsEmpty()) {
        strVersion.Append("\nSystem: ");
        strVersion.AppendString(g_OSDescription.m_strDescription);
    }
    // The flag follows the latest attempt, so a failed reinstall also turns
    // UpdateCrashReportFolder into a no-op.
    s_bInstalled = OSInstallCrashHandler(CrashHandler, s_strReportPath.GetText(), strVersion.GetText());
    return s_bInstalled;
}

void UpdateCrashReportFolder(const CQFiles& files)
{
    if (!s_bInstalled)
        return;
    CQString strFolder = LogsFolder(files);
    if (strFolder.IsEmpty())
        return;
    CQString strPath = ReportPathIn(strFolder);
    // The stored path changes only when the platform layer accepts the new one, so
    // GetCrashReportPath keeps naming the path in use.
    if (OSSetCrashReportPath(strPath.GetText()))
        s_strReportPath = strPath;
}

const CQString& GetCrashReportPath()
{
    return s_strReportPath;
}

void CrashHandler(const OSCrashInfo& info)
{
    OSWriteCrashReport(info);
    // Not async-signal-safe in general: what it does is the application's
    // responsibility.
    if (TCrashCallback pfnCallback = g_pfnCrashCallback)
        pfnCallback();
    // No window system can be used from here: the user is told on standard
    // error, under the product name.
    OSCrashWriteError(s_szUserMessage);
    OSCrashExit(CRASH_EXIT_CODE);
}

void GetOSDescription(TOSDescription* pDescription)
{
    if (!pDescription)
        return;
    char szText[1024];
    if (!OSGetSystemDescription(szText, sizeof(szText)))
        return;
    pDescription->m_strDescription = szText;
}

bool IsWindows95Or98()
{
    if (g_OSDescription.m_uKind == 0)
        GetOSDescription(&g_OSDescription);
    return g_OSDescription.m_uKind == 6 || g_OSDescription.m_uKind == 7;
}
