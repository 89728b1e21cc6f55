#pragma once
// Diagnostic outputs: named log channels that write lines to files (with
// size-based roll-over), optionally echoed to the game console or kept in an
// in-memory ring of recent lines; debugger traces, the fatal break and the
// formatted message box.
#include <cstdint>

class CQFile;

// Channel flags.
enum : uint32_t
{
    LOG_FLAG_ECHO = 0x02,    // each line also goes to the game console
    LOG_FLAG_MUTED = 0x08,
    LOG_FLAG_RING = 0x10,    // lines go to the in-memory ring only
};

enum : uint32_t
{
    LOG_CHANNELS = 32,
    LOG_NAME_SIZE = 32,
    LOG_PATH_SIZE = 128,
    LOG_LINE_SIZE = 4000,        // one formatted line, terminator included
    LOG_RING_LINE_SIZE = 512,    // one ring line, terminator included
    LOG_ROLL_OVER_BYTES = 50000000,
};

struct TLogChannel
{
    char m_szName[LOG_NAME_SIZE];   // empty: a free channel
    uint32_t m_uFlags;
    CQFile* m_pFile;                // null until the first line is written
    // The file written now: the base path, or after a roll-over the base path
    // with "_<counter>", which needs room beyond the base path's size.
    char m_szPath[LOG_PATH_SIZE + 16];
    char m_szBasePath[LOG_PATH_SIZE];
    uint32_t m_uBytesWritten;       // to the current file
    uint32_t m_uRollOver;           // starts at 1
    char** m_ppRingLines;
    char* m_pRingText;              // m_uRingLines lines of LOG_RING_LINE_SIZE bytes
    uint32_t m_uRingLines;
    uint32_t m_uRingNext;
};

// Exact, case-sensitive name comparison; a null name finds the first free
// channel. Null when none matches.
TLogChannel* LogFindChannel(const char* pszName);
// (Re)opens the channel of that name (else the first free one) on a path,
// resetting its flags; a null path frees the channel. A non-zero count sets the
// ring's line count. Names longer than 31 and paths longer than 127 characters
// are refused and change nothing.
void LogOpen(const char* pszName, const char* pszPath, uint32_t uRingLines);
// Switches the channel "NET" (else the first free channel) on or off. On:
// unmuted, and in ring mode a fresh ring. Off: muted, and in ring mode the
// ring's lines go to the file oldest first and the ring is released.
void LogSetRingBuffer(bool bEnable);

// The game console's print operation, installed by the application with its
// console (null: there is none). Before that, echoed lines go to standard
// error. Returns the previous one.
using TLogConsolePrint = void (*)(const char* pszLine);
TLogConsolePrint LogSetConsolePrint(TLogConsolePrint pfnPrint);

// "<channel>: <text>" to the channel; the text carries its own line end.
// Lines longer than the line buffer are cut.
void LogPrintf(const char* pszChannel, const char* pszFormat, ...);
// With a debugger attached (or the trace forced by QUANDOR_DEBUG_TRACE) formats
// the text, passes it to the debugger output and returns its length; else 0.
int DebugPrintf(const char* pszFormat, ...);
// With a debugger: a debug break, then returns. Otherwise a "BREAK" message box
// and the process ends with code -1.
void DebugBreakMessage(const char* pszText);
// A message box captioned "MESSAGE" with style 274; the answer is ignored.
void ShowMessagef(const char* pszFormat, ...);
