// The process entry: the backends (the device layer on OpenGL, windows and
// events on SDL), the shader-precompilation tool modes, the single-instance
// guard, the crash report's name, the scene engine's libraries and the game
// application's life cycle. The exit status is the code modulo 256.
#include <cstdio>

#include "Src/Common/Data/GameFileSystem.h"
#include "Src/Common/Settings/CommandLine.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/PlayerProfiles.h"
#include "Src/Game/Data/TVersion.h"
#include "Src/Game/Presentation/GameSceneLibraries.h"
#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "library/foundation/CQCrashHandler.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTextVariants.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/os/OSDebug.h"
#include "platform/os/OSInstanceLock.h"
#include "platform/os/OSProcess.h"
#include "platform/window/OSSDLEventSource.h"

namespace
{
// Taken modulo 256 these reach the shell as 248 and 255.
enum : int
{
    EXIT_ALREADY_RUNNING = -8,
    EXIT_FAILED = -1,
};

// Static storage, because g_pszCrashDumpName keeps pointing into it after NameCrashReport returns.
char s_szCrashDumpName[128];

// "crash-yymmdd-hhmmss-<suffix>", or "Application" when it cannot be made.
void NameCrashReport(const OSUtcTime& time, const char* pszSuffix)
{
    const int iWritten = snprintf(s_szCrashDumpName, sizeof(s_szCrashDumpName), "crash-%02d%02d%02d-%02d%02d%02d-%s",
                                  time.iYear % 100, time.iMonth, time.iDay, time.iHour, time.iMinute, time.iSecond,
                                  pszSuffix);
    // A name that is too long is cut to the buffer and still used; the fallback is for a
    // formatting error.
    g_pszCrashDumpName = iWritten > 0 ? s_szCrashDumpName : "Application";
    InstallCrashHandler();
}

[[noreturn]] void RunShaderPrecompiler(const CQString& commandLine, bool bFull)
{
    // Not freed: g_Files needs it until the process ends, and this function does not return.
    CQNiFiles* pFiles = new CQNiFiles;
    g_Files = pFiles;
    InitGameFileSystem(*pFiles, commandLine);
    PrecompileShaderCaches(nullptr, bFull);
}

int GameMain(const CQString& commandLine)
{
    // Both factories are set before any mode is chosen, so the precompiler has the device layer as
    // well.
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);

    const CCommandLine line(commandLine.GetText());
    // The tool modes come before the instance lock, so they can run beside a running game.
    if (line.IsWholeLine("precompileshaders"))
        RunShaderPrecompiler(commandLine, false);
    if (line.IsWholeLine("fullprecompileshaders"))
        RunShaderPrecompiler(commandLine, true);

    // Without $XDG_RUNTIME_DIR the lock lives in the local folder.
    const CQString localOption = line.GetLocalDirOption();
    const CQString localFolder = localOption.IsEmpty() ? GetLocalFolder(0, nullptr) : localOption;
    OSInstanceLock instance;
    // Only a lock held elsewhere stops the start; if it cannot be taken for another reason, the
    // game goes on.
    if (instance.Acquire("Quandor", localFolder.GetText()) == OSInstanceLock::LOCK_HELD) {
        OSMessageBox("Quandor already running!", "Quandor", MB_ICONERROR);
        return EXIT_ALREADY_RUNNING;
    }

    printf("Quandor: starting\n");
    fflush(stdout);
    OSUtcTime started {};
    OSGetUtcTime(&started);
    // A provisional name covers crashes before the version and language are known. The second call
    // uses the same start time, so only the suffix changes.
    NameCrashReport(started, "0");

    StartGameSceneLibraries();
    CGameApp* pApp = new CGameApp(commandLine.GetText());
    static CPlayerProfiles s_Profiles;
    pApp->SetPlayerProfiles(&s_Profiles);
    if (!pApp->Create(nullptr, commandLine.GetText()))
        OSTerminateProcess(EXIT_FAILED);

    const TVersion& version = GetGameVersion();
    str language;
    const CQString languageText = pApp->GetConfigValue("lang", language) ? language.GetString() : CQString("en");
    char szSuffix[96];
    // With 32-bit numbers the longest suffix is 50 digits, 5 separators and 16 letters, 71
    // characters, which fits.
    snprintf(szSuffix, sizeof(szSuffix), "%u.%u.%u.%u-%u-%.16s", version.m_uMajor, version.m_uMinor, version.m_uPatch,
             version.m_uBuild, version.m_uDistro, languageText.GetText());
    NameCrashReport(started, szSuffix);

    if (!pApp->Init())
        return EXIT_FAILED;
    const int iResult = pApp->Run();
    // The application goes before the libraries it uses. The lock is released last, so a new
    // instance cannot start during the teardown.
    pApp->Shutdown();
    delete pApp;
    StopGameSceneLibraries();
    instance.Release();
    return iResult;
}
}

int main(int argc, char** argv)
{
    const CQString commandLine = CCommandLine::Join(argc, argv);
    return OSExitStatusOf(GameMain(commandLine));
}
