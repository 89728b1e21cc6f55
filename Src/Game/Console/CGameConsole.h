#pragma once
// The game's console: its printed lines (to the log and to the output list
// the console window shows), the echo of typed lines, the history of typed
// lines, the window toggle, and the console line carried through the map's
// event queue as a simulation event.
#include <cstdint>
#include <deque>
#include <vector>

#include "Src/Game/Console/CGameConsoleBase.h"
#include "Src/Game/GameMap/ConsoleLineEvent.h"
#include "library/foundation/CQString.h"
#include "library/net/CQEventQueue.h"

class CConsoleUI;
class CQVarObject;

class CGameConsole : public CGameConsoleBase
{
public:
    // A console line as a simulation event of the event queues.
    using CEvent = CConsoleLineEvent;

    CGameConsole() = default;
    ~CGameConsole() override;

    // To the log, and each line of the text to the front of the output list.
    void Print(const char* pszText) override;
    // Echoes "> " and the line unless quiet, then runs it as the base does.
    void ExecuteAndReport(const char* pszText) override;

    // The output list keeps this many of the newest lines.
    enum : int { OUTPUT_LINES_KEPT = 10000 };

    // Newest first; at most OUTPUT_LINES_KEPT lines.
    const std::deque<CQString>& GetOutputLines() const { return m_kOutput; }
    // Newest first; a line equal to the newest entry is not added again.
    const std::deque<CQString>& GetHistory() const { return m_kHistory; }
    void AddToHistory(const CQString& line);
    // One line to the process's log only (standard output and the debugger).
    static void Log(const char* pszText);

    void SetQuiet(bool bQuiet) { m_bQuiet = bQuiet; }
    bool IsQuiet() const { return m_bQuiet; }

    // Opens or closes the console window through the application.
    void ToggleWindow();
    bool IsWindowOpen() const { return m_pWindow != nullptr; }
    // The open window registers itself when it loads and leaves when deleted.
    void SetWindow(CConsoleUI* pWindow) { m_pWindow = pWindow; }
    CConsoleUI* GetWindow() const { return m_pWindow; }

private:
    std::deque<CQString> m_kOutput;
    std::deque<CQString> m_kHistory;
    bool m_bQuiet = false;
    CConsoleUI* m_pWindow = nullptr;  // the desktop's, not owned
};

// The process-wide console; null until the application's Create.
extern CGameConsole* g_pGameConsole;
// Deletes the process-wide console and clears the pointer.
void DestroyGameConsole();

// True when the event carries the local player's line of a live map.
bool IsFromLocalPlayer(const CGameConsole::CEvent& kEvent);
// Inside the simulation step: puts the event's recorded objects into the
// console's captured list and runs the line. A simulation form calls its
// command directly; any other line runs through the console only when it is
// the local player's own (not from a replay), and is otherwise dropped with
// a line to the "NET" log. True when the line ran and its commands were
// known.
bool RunConsoleEvent(const CGameConsole::CEvent& kEvent, CGameConsole& console);
