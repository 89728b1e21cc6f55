#include "library/foundation/CQCrashHandler.h"

#include "library/foundation/CQFiles.h"
#include "platform/os/OSCrash.h"

const char* g_pszCrashDumpName = nullptr;
TCrashCallback g_pfnCrashCallback = nullptr;
TOSDescription g_OSDescription;

namespace
{
CQString s_strReportPath;

CQString ReportFolder()
{
    if (g_Files) {
        CQString strRoot = g_Files->GetContainerRoot("LOCAL/");
        if (!strRoot.IsEmpty()) {
            const char* pszRoot = strRoot.GetText();
            char cLast = pszRoot[strRoot.GetLength() - 1];
            if (cLast != '/' && cLast != '\\')
                strRoot.Append("/");
            strRoot.Append("LOGS/");
            return strRoot;
        }
    }
    return GetLocalFolder(0, nullptr);
}
}

bool InstallCrashHandler()
{
    const char* pszName =
        g_pszCrashDumpName && g_pszCrashDumpName[0] ? g_pszCrashDumpName : "Application";
    s_strReportPath = ReportFolder();
    s_strReportPath.Append(pszName);
    s_strReportPath.Append(".txt");

    // The handler cannot format or allocate: the version text is made now.
    CQString strVersion("Version: ");
    strVersion.Append(pszName);
    GetOSDescription(&g_OSDescription);
    if (!g_OSDescription.m_strDescription.IsEmpty()) {
        strVersion.Append("\nSystem: ");
        strVersion.AppendString(g_OSDescription.m_strDescription);
    }
    return OSInstallCrashHandler(CrashHandler, s_strReportPath.GetText(), strVersion.GetText());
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
    OSCrashWriteError("Quandor: A problem was encountered!\n");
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
