#pragma once
// The game executable as a child process on an X server of its own: the
// process with extra environment entries and its output in a file, the
// server, command output and screenshot pixels.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/OSProcess.h"
#include "tests/foundation/TestTempDir.h"

extern char** environ;

namespace GameProcess
{
inline const std::string s_strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";

inline std::string QuandorPath()
{
    char szFolder[4096];
    if (!OSGetExecutableFolder(szFolder, sizeof(szFolder)))
        return "";
    return std::string(szFolder) + "../bin/quandor";
}

// A child process with extra environment entries, its output in a file.
class Child
{
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& strLog)
    {
        // The given entries replace the inherited ones of their names.
        std::vector<std::string> kEnv(env);
        for (char** pp = environ; *pp; ++pp) {
            const std::string strEntry = *pp;
            const std::string strName = strEntry.substr(0, strEntry.find('=') + 1);
            bool bReplaced = false;
            for (const std::string& strGiven : env)
                bReplaced = bReplaced || strGiven.compare(0, strName.size(), strName) == 0;
            if (!bReplaced)
                kEnv.push_back(strEntry);
        }
        std::vector<char*> argv, envp;
        for (const std::string& s : args)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        for (const std::string& s : kEnv)
            envp.push_back(const_cast<char*>(s.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (m_Pid > 0 && !m_bDone) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
    }

    bool Started() const { return m_Pid > 0; }
    // The exit status, or -1 when it did not end in time.
    int Wait(int iSeconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
        while (!m_bDone && std::chrono::steady_clock::now() < end) {
            int iStatus = 0;
            if (waitpid(m_Pid, &iStatus, WNOHANG) == m_Pid) {
                m_bDone = true;
                m_iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_bDone ? m_iStatus : -1;
    }
    bool Running() { return Wait(0) == -1; }

private:
    pid_t m_Pid = -1;
    bool m_bDone = false;
    int m_iStatus = -1;
};

// Everything left in the stream.
inline std::string ReadAll(FILE* pFile)
{
    std::string strText;
    char acBuffer[4096];
    size_t uRead;
    while ((uRead = fread(acBuffer, 1, sizeof(acBuffer), pFile)) > 0)
        strText.append(acBuffer, uRead);
    return strText;
}

inline std::string ReadText(const std::string& strPath)
{
    std::string strText;
    if (FILE* pFile = fopen(strPath.c_str(), "rb")) {
        strText = ReadAll(pFile);
        fclose(pFile);
    }
    return strText;
}

inline std::string CommandOutput(const std::string& strCommand)
{
    std::string strOut;
    if (FILE* pPipe = popen(strCommand.c_str(), "r")) {
        strOut = ReadAll(pPipe);
        pclose(pPipe);
    }
    return strOut;
}

// The few entries of libX11 that read the screen's pixels, loaded at run
// time (the handles are opaque here; ZPixmap is format 2).
struct TXlib
{
    void* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(void*) = nullptr;
    unsigned long (*DefaultRootWindow)(void*) = nullptr;
    void* (*GetImage)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    unsigned long (*GetPixel)(void*, int, int) = nullptr;
    int (*DestroyImage)(void*) = nullptr;

    // Null when the library or one of its entries is missing.
    static const TXlib* Get()
    {
        static const TXlib s_Lib = [] {
            TXlib k;
            if (void* pLib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {
                k.OpenDisplay = reinterpret_cast<decltype(k.OpenDisplay)>(dlsym(pLib, "XOpenDisplay"));
                k.CloseDisplay = reinterpret_cast<decltype(k.CloseDisplay)>(dlsym(pLib, "XCloseDisplay"));
                k.DefaultRootWindow =
                    reinterpret_cast<decltype(k.DefaultRootWindow)>(dlsym(pLib, "XDefaultRootWindow"));
                k.GetImage = reinterpret_cast<decltype(k.GetImage)>(dlsym(pLib, "XGetImage"));
                k.GetPixel = reinterpret_cast<decltype(k.GetPixel)>(dlsym(pLib, "XGetPixel"));
                k.DestroyImage = reinterpret_cast<decltype(k.DestroyImage)>(dlsym(pLib, "XDestroyImage"));
            }
            return k;
        }();
        const bool bAll = s_Lib.OpenDisplay && s_Lib.CloseDisplay && s_Lib.DefaultRootWindow && s_Lib.GetImage &&
                          s_Lib.GetPixel && s_Lib.DestroyImage;
        return bAll ? &s_Lib : nullptr;
    }
};

// An X server on a display no one else uses, stopped at the end. The server
// picks the display itself (-displayfd), so parallel runs cannot take one
// display twice.
class XvfbServer
{
public:
    static constexpr int kWidth = 1600, kHeight = 1200;

    XvfbServer() : m_Numbers("xvfb")
    {
        const std::string strNumber = m_Numbers.Root() + "/display";
        m_pServer = new Child({"/bin/sh", "-c",
                               "exec /usr/bin/Xvfb -displayfd 3 -screen 0 " + std::to_string(kWidth) + "x" +
                                   std::to_string(kHeight) + "x24 -nolisten tcp 3>" + strNumber},
                              {}, "/dev/null");
        // The number is written once the server accepts connections.
        for (int i = 0; i < 600 && m_strDisplay.empty() && m_pServer->Running(); ++i) {
            const std::string strText = ReadText(strNumber);
            if (strText.find('\n') != std::string::npos) {
                char szDisplay[16];
                snprintf(szDisplay, sizeof(szDisplay), ":%d", atoi(strText.c_str()));
                m_strDisplay = szDisplay;
            } else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_strDisplay.empty()) {
            delete m_pServer;
            m_pServer = nullptr;
        }
    }
    ~XvfbServer()
    {
        // The connection goes first: Xlib ends the process when its server
        // is gone.
        if (m_pDisplay)
            TXlib::Get()->CloseDisplay(m_pDisplay);
        delete m_pServer;
    }

    bool Ready() const { return m_pServer != nullptr; }
    const std::string& Display() const { return m_strDisplay; }
    std::string Run(const std::string& strCommand) const
    {
        return CommandOutput("DISPLAY=" + m_strDisplay + " " + strCommand + " 2>/dev/null");
    }

    // R, G, B of the screen box's pixels, row by row, read straight from the
    // server (a look that costs no process, for waits that look many times
    // a second); empty when unread. The screen is 24-bit TrueColor, a pixel
    // 0xRRGGBB.
    std::string RGB(int iX, int iY, int iW, int iH) const
    {
        const TXlib* pLib = TXlib::Get();
        if (!pLib || !m_pServer || iX < 0 || iY < 0 || iW <= 0 || iH <= 0 || iX + iW > kWidth || iY + iH > kHeight)
            return "";
        if (!m_pDisplay)
            m_pDisplay = pLib->OpenDisplay(m_strDisplay.c_str());
        if (!m_pDisplay)
            return "";
        void* pImage = pLib->GetImage(m_pDisplay, pLib->DefaultRootWindow(m_pDisplay), iX, iY, unsigned(iW),
                                      unsigned(iH), ~0UL, 2);
        if (!pImage)
            return "";
        std::string strRGB;
        strRGB.reserve(size_t(iW) * size_t(iH) * 3);
        for (int y = 0; y < iH; ++y)
            for (int x = 0; x < iW; ++x) {
                const unsigned long uPixel = pLib->GetPixel(pImage, x, y);
                strRGB += char((uPixel >> 16) & 0xff);
                strRGB += char((uPixel >> 8) & 0xff);
                strRGB += char(uPixel & 0xff);
            }
        pLib->DestroyImage(pImage);
        return strRGB;
    }

private:
    TestTempDir m_Numbers;
    Child* m_pServer = nullptr;
    std::string m_strDisplay;
    mutable void* m_pDisplay = nullptr;
};

// R, G, B of one screen pixel of a screenshot, as "r,g,b".
inline std::string ScreenPixel(const std::string& strShot, int iX, int iY)
{
    const std::string strText = CommandOutput("convert " + strShot + " -crop 1x1+" + std::to_string(iX) + "+" +
                                              std::to_string(iY) + " -depth 8 txt:- 2>/dev/null");
    // "0,0: (128,128,128)  #808080  gray(128)"
    const size_t uOpen = strText.find(": (");
    const size_t uClose = strText.find(')', uOpen);
    if (uOpen == std::string::npos || uClose == std::string::npos)
        return "";
    return strText.substr(uOpen + 3, uClose - uOpen - 3);
}

// R, G, B of one screen pixel of a screenshot; -1 each when it is unread.
struct TScreenRGB
{
    int r = -1, g = -1, b = -1;
};
inline TScreenRGB ScreenRGB(const std::string& strShot, int iX, int iY)
{
    TScreenRGB p;
    std::sscanf(ScreenPixel(strShot, iX, iY).c_str(), "%d,%d,%d", &p.r, &p.g, &p.b);
    return p;
}
}  // namespace GameProcess
