#include "library/foundation/CQLog.h"

#include <cstdarg>
#include <cstring>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSConsole.h"
#include "platform/os/OSDebug.h"

namespace
{
// Constant-initialised, so channels work before any static constructor runs.
TLogChannel s_aChannels[LOG_CHANNELS] = {
    {},
    {"ERR", LOG_FLAG_ECHO, nullptr, {}, {}, 0, 1, nullptr, nullptr, 0, 0},
    {"WARN", LOG_FLAG_ECHO, nullptr, {}, {}, 0, 1, nullptr, nullptr, 0, 0},
    {"INFO", LOG_FLAG_ECHO, nullptr, {}, {}, 0, 1, nullptr, nullptr, 0, 0},
};

// Until the application installs its console, echoed lines go to standard
// error, as message boxes do without a window system.
void PrintToStandardError(const char* pszLine)
{
    OSConsoleWrite(pszLine, strlen(pszLine));
}

TLogConsolePrint s_pfnConsolePrint = PrintToStandardError;

void CloseFile(TLogChannel& channel)
{
    delete channel.m_pFile;
    channel.m_pFile = nullptr;
}

void ReleaseRing(TLogChannel& channel)
{
    QFree(channel.m_ppRingLines);
    QFree(channel.m_pRingText);
    channel.m_ppRingLines = nullptr;
    channel.m_pRingText = nullptr;
}

bool HasRing(const TLogChannel& channel)
{
    return channel.m_ppRingLines && channel.m_uRingLines > 0;
}

// Through the virtual file system; without one, the path is taken under the
// local directory ("LOCAL/" there names the local directory itself).
CQFile* OpenLogFile(const char* pszPath)
{
    if (g_Files)
        return g_Files->Open(pszPath, QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
    CQString strFull = GetLocalFolder(0, nullptr);
    if (strFull.IsEmpty())
        return nullptr;
    const char* pszRest = pszPath;
    if (IsLocalPath(pszRest))
        pszRest += 6;
    strFull.Append(pszRest);
    CQWinFile* pFile = new CQWinFile(strFull.GetText(), nullptr, QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
    if (!pFile->IsOpen()) {
        delete pFile;
        return nullptr;
    }
    return pFile;
}

// Opens the channel's file if it has a path and the file is not open yet.
// True when a file is open afterwards.
bool EnsureFile(TLogChannel& channel)
{
    if (!channel.m_pFile && channel.m_szPath[0])
        channel.m_pFile = OpenLogFile(channel.m_szPath);
    return channel.m_pFile != nullptr;
}

void WriteText(TLogChannel& channel, const char* pszText)
{
    uint32_t uLength = static_cast<uint32_t>(strlen(pszText));
    if (uLength == 0 || !channel.m_pFile)
        return;
    channel.m_pFile->Write(pszText, uLength);
    channel.m_uBytesWritten += uLength;
}

// The base path with "_<counter>" before the file name's last '.' (appended
// when the name has none). A dot in a folder name is not an extension: taking
// it would send the lines into a folder that does not exist.
void BuildRollOverPath(TLogChannel& channel)
{
    const char* pszBase = channel.m_szBasePath;
    size_t uLength = strlen(pszBase);
    size_t uNameStart = 0;
    for (size_t i = 0; i < uLength; ++i) {
        if (pszBase[i] == '/' || pszBase[i] == '\\')
            uNameStart = i + 1;
    }
    size_t uDot = uLength;
    for (size_t i = uLength; i > uNameStart; --i) {
        if (pszBase[i - 1] == '.') {
            uDot = i - 1;
            break;
        }
    }
    char szCounter[16];
    FormatText(szCounter, sizeof(szCounter), "_%u", channel.m_uRollOver);
    // Base (<= 127) + "_" + ten digits always fits the path buffer.
    CQString strPath = CQString::FromBuffer(pszBase, static_cast<int>(uDot));
    strPath.Append(szCounter);
    strPath.Append(pszBase + uDot);
    FormatText(channel.m_szPath, sizeof(channel.m_szPath), "%s", strPath.GetText());
}

void CopyRingLine(TLogChannel& channel, const char* pszLine)
{
    if (channel.m_uRingNext >= channel.m_uRingLines)
        channel.m_uRingNext = 0;
    char* pDest = channel.m_ppRingLines[channel.m_uRingNext];
    size_t uLength = strlen(pszLine);
    if (uLength > LOG_RING_LINE_SIZE - 1)
        uLength = LOG_RING_LINE_SIZE - 1;
    memcpy(pDest, pszLine, uLength);
    pDest[uLength] = '\0';
    if (++channel.m_uRingNext >= channel.m_uRingLines)
        channel.m_uRingNext = 0;
}
}

TLogChannel* LogFindChannel(const char* pszName)
{
    for (TLogChannel& channel : s_aChannels) {
        if (pszName ? strcmp(channel.m_szName, pszName) == 0 : channel.m_szName[0] == '\0')
            return &channel;
    }
    return nullptr;
}

void LogOpen(const char* pszName, const char* pszPath, uint32_t uRingLines)
{
    // A name or path that does not fit would be cut and then name another
    // channel or file; it is refused before anything changes.
    if (pszName && strlen(pszName) >= LOG_NAME_SIZE)
        return;
    if (pszPath && strlen(pszPath) >= LOG_PATH_SIZE)
        return;
    TLogChannel* pChannel = LogFindChannel(pszName);
    if (!pChannel)
        pChannel = LogFindChannel(nullptr);
    if (!pChannel)
        return;
    TLogChannel& channel = *pChannel;
    CloseFile(channel);
    if (pszPath) {
        FormatText(channel.m_szName, sizeof(channel.m_szName), "%s", pszName ? pszName : "");
        FormatText(channel.m_szPath, sizeof(channel.m_szPath), "%s", pszPath);
        FormatText(channel.m_szBasePath, sizeof(channel.m_szBasePath), "%s", pszPath);
    } else {
        channel.m_szName[0] = '\0';
        channel.m_szPath[0] = '\0';
    }
    channel.m_uFlags = 0;
    channel.m_uBytesWritten = 0;
    channel.m_uRollOver = 1;
    if (uRingLines != 0) {
        // A ring allocated for another count would be indexed past its end.
        if (uRingLines != channel.m_uRingLines) {
            ReleaseRing(channel);
            channel.m_uRingNext = 0;
        }
        channel.m_uRingLines = uRingLines;
    }
}

void LogSetRingBuffer(bool bEnable)
{
    TLogChannel* pChannel = LogFindChannel("NET");
    if (!pChannel)
        pChannel = LogFindChannel(nullptr);
    if (!pChannel)
        return;
    TLogChannel& channel = *pChannel;
    if (bEnable) {
        channel.m_uFlags &= ~LOG_FLAG_MUTED;
        if ((channel.m_uFlags & LOG_FLAG_RING) && channel.m_uRingLines > 0) {
            ReleaseRing(channel);
            CloseFile(channel);
            size_t uCount = channel.m_uRingLines;
            channel.m_pRingText = static_cast<char*>(QAlloc(uCount * LOG_RING_LINE_SIZE));
            channel.m_ppRingLines = static_cast<char**>(QAlloc(uCount * sizeof(char*)));
            if (!channel.m_pRingText || !channel.m_ppRingLines) {
                ReleaseRing(channel);
                return;
            }
            memset(channel.m_pRingText, 0, uCount * LOG_RING_LINE_SIZE);
            for (size_t i = 0; i < uCount; ++i)
                channel.m_ppRingLines[i] = channel.m_pRingText + i * LOG_RING_LINE_SIZE;
            channel.m_uRingNext = 0;
        }
        return;
    }
    channel.m_uFlags |= LOG_FLAG_MUTED;
    if (!(channel.m_uFlags & LOG_FLAG_RING))
        return;
    if (HasRing(channel)) {
        EnsureFile(channel);
        // Oldest first: the next slot to be overwritten holds the oldest line.
        uint32_t uStart = channel.m_uRingNext < channel.m_uRingLines ? channel.m_uRingNext : 0;
        uint32_t uIndex = uStart;
        for (uint32_t n = 0; n < channel.m_uRingLines; ++n) {
            WriteText(channel, channel.m_ppRingLines[uIndex]);
            if (++uIndex >= channel.m_uRingLines)
                uIndex = 0;
            if (uIndex == uStart)
                break;
        }
    }
    ReleaseRing(channel);
    CloseFile(channel);
    channel.m_uRingLines = 0;
    channel.m_uRingNext = 0;
    channel.m_uFlags &= ~LOG_FLAG_RING;
}

TLogConsolePrint LogSetConsolePrint(TLogConsolePrint pfnPrint)
{
    TLogConsolePrint pfnPrevious = s_pfnConsolePrint;
    s_pfnConsolePrint = pfnPrint;
    return pfnPrevious;
}

void LogPrintf(const char* pszChannel, const char* pszFormat, ...)
{
    if (!pszChannel)
        return;
    TLogChannel* pChannel = LogFindChannel(pszChannel);
    if (!pChannel || (pChannel->m_uFlags & LOG_FLAG_MUTED))
        return;
    TLogChannel& channel = *pChannel;

    // Bounded: a longer line is cut at the buffer's end.
    char szLine[LOG_LINE_SIZE];
    int iPrefix = FormatText(szLine, sizeof(szLine), "%s: ", channel.m_szName);
    if (iPrefix < 0 || static_cast<size_t>(iPrefix) >= sizeof(szLine))
        return;
    va_list args;
    va_start(args, pszFormat);
    FormatTextV(szLine + iPrefix, sizeof(szLine) - static_cast<size_t>(iPrefix), pszFormat ? pszFormat : "", args);
    va_end(args);

    if (channel.m_uFlags & LOG_FLAG_RING) {
        if (HasRing(channel))
            CopyRingLine(channel, szLine);
        return;
    }
    if (channel.m_szPath[0] && EnsureFile(channel)) {
        WriteText(channel, szLine);
        if (channel.m_uBytesWritten > LOG_ROLL_OVER_BYTES) {
            BuildRollOverPath(channel);
            ++channel.m_uRollOver;
            CloseFile(channel);
            EnsureFile(channel);
            channel.m_uBytesWritten = 0;
        }
    }
    if ((channel.m_uFlags & LOG_FLAG_ECHO) && s_pfnConsolePrint)
        s_pfnConsolePrint(szLine);
}

int DebugPrintf(const char* pszFormat, ...)
{
    if (!OSIsDebugTraceForced() && !OSIsDebuggerPresent())
        return 0;
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    OSDebugOutput(text.GetText());
    return text.GetLength();
}

void DebugBreakMessage(const char* pszText)
{
    if (OSIsDebuggerPresent()) {
        OSDebugBreak();
        return;
    }
    OSMessageBox(pszText, "BREAK", MB_OK);
    OSTerminateProcess(-1);
}

void ShowMessagef(const char* pszFormat, ...)
{
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    OSMessageBox(text.GetText(), "MESSAGE", 274);
}
