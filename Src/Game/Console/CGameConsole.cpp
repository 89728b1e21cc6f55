/*
 * Keeps the console's output and history, and runs console lines that arrive as events. Printed
 * text goes to the standard output and the debug log, then into a list of lines with the newest in
 * front. An event is first sorted into a simulation line or a plain one, and a plain one runs only
 * when it comes from the local player. The event's object ids are resolved before the command runs
 * and cleared after it.
 */
#include "Src/Game/Console/CGameConsole.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Game/Console/CGameConsoleBase.h"
#include "Src/Game/Console/ConsoleEventFilter.h"
#include "Src/Game/UI/CConsoleUI.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"

CGameConsole* g_pGameConsole = nullptr;

namespace
{
// A dropped line from outside is logged cut short and with its unprintable
// bytes replaced, so it cannot fill or garble the log.
constexpr int DROPPED_LINE_SHOWN = 80;

// A text of 80 characters is shown whole; one of 81 gives its first 80 and "...". Bytes from 0x80
// up become '?' whether char is signed or not.
CQString Printable(const CQString& text)
{
    std::string shown;
    const char* p = text.GetText();
    for (int i = 0; p[i] && i < DROPPED_LINE_SHOWN; ++i)
        shown.push_back(p[i] >= 0x20 && p[i] < 0x7F ? p[i] : '?');
    if (text.GetLength() > DROPPED_LINE_SHOWN)
        shown += "...";
    return CQString(shown.c_str());
}

}  // namespace

CGameConsole::~CGameConsole() = default;

void DestroyGameConsole()
{
    delete g_pGameConsole;
    g_pGameConsole = nullptr;
}

void CGameConsole::Log(const char* pszText)
{
    const char* pszLine = pszText ? pszText : "";
    fputs(pszLine, stdout);
    fputc('\n', stdout);
    fflush(stdout);
    // The text is passed as an argument and not as the format, so a percent sign in it is
    // harmless.
    DebugPrintf("%s\n", pszLine);
}

void CGameConsole::Print(const char* pszText)
{
    const char* p = pszText ? pszText : "";
    Log(p);
    // A CR LF pair is one break; a break at the very end starts no line.
    const char* pLine = p;
    // "a\r\nb\n" stores "a", then "b" in front of it, and stops at the final break. An empty text
    // still stores one empty line, because the push comes before the end test.
    while (true)
    {
        const char* pEnd = pLine;
        while (*pEnd && *pEnd != '\r' && *pEnd != '\n')
            ++pEnd;
        m_kOutput.push_front(CQString::FromBuffer(pLine, static_cast<int>(pEnd - pLine)));
        if (m_kOutput.size() > size_t(OUTPUT_LINES_KEPT))
            m_kOutput.pop_back();
        if (m_pWindow)
            m_pWindow->ResetScroll();
        if (!*pEnd)
            break;
        if (pEnd[0] == '\r' && pEnd[1] == '\n')
            ++pEnd;
        pLine = pEnd + 1;
        if (!*pLine)
            break;
    }
}

void CGameConsole::ExecuteAndReport(const char* pszText)
{
    if (!m_bQuiet)
        Printf("> %s", pszText ? pszText : "");
    CGameConsoleBase::ExecuteAndReport(pszText);
}

void CGameConsole::AddToHistory(const CQString& line)
{
    // Only the latest entry is compared: entering A, A, B, A keeps A, B, A.
    if (!m_kHistory.empty() && m_kHistory.front().Equals(line.GetText()))
        return;
    m_kHistory.push_front(line);
}

void CGameConsole::ToggleWindow()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    if (!pApp)
        return;
    // Read before the toggle, since a window that is closed afterwards was either just closed or
    // failed to open.
    const bool bWasOpen = IsWindowOpen();
    pApp->ToggleConsoleWindow();
    if (IsWindowOpen())
        Log("Console window opened");
    else
        Log(bWasOpen ? "Console window closed" : "Console window: the layout \"console\" did not load");
}

//----------------------------------------------------------------------------
// The console event

namespace
{
// The console's side of the console line event: its selection source and
// the process's game console.
class CGameConsoleLines : public IConsoleLines
{
public:
    void GetSelectedIds(std::vector<uint32_t>& rIds, size_t uMax) override
    {
        CGameConsoleBase::ISelection* pSelection = g_pGameConsole ? g_pGameConsole->GetSelectionSource() : nullptr;
        if (!pSelection)
            return;
        std::vector<CWorldObject*> objects;
        pSelection->GetSelected(objects);
        for (CWorldObject* pObject : objects)
        {
            // The limit covers ids already in the list as well as those added here.
            if (rIds.size() >= uMax)
                break;
            rIds.push_back(pSelection->GetObjectId(pObject));
        }
    }

    void Run(const CConsoleLineEvent& kEvent) override
    {
        if (g_pGameConsole)
            RunConsoleEvent(kEvent, *g_pGameConsole);
    }
};

CGameConsoleLines s_ConsoleLines;
// The comma expression installs the object during static initialization; the constant exists only
// to carry that call. The object is defined above it and so is constructed first.
const bool s_bConsoleLinesInstalled = (IConsoleLines::SetCurrent(&s_ConsoleLines), true);
}  // namespace

bool IsFromLocalPlayer(const CGameConsole::CEvent& kEvent)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameMap* pMap = pApp ? pApp->GetMap() : nullptr;
    IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
    // Lines from a replay never count as local, even when the recorded slot equals the local one.
    // An unset player is refused before the comparison, so it cannot match a slot by chance.
    if (!pQueue || pQueue->GetKind() == IGameEventQueue::QUEUE_REPLAY || kEvent.m_ucPlayer == CGameConsole::CEvent::PLAYER_UNSET)
        return false;
    return kEvent.m_ucPlayer == pApp->GetLocalPlayerSlot();
}

bool RunConsoleEvent(const CGameConsole::CEvent& kEvent, CGameConsole& console)
{
    TSimulationLine line;
    // Parsing also fills in the command and its arguments, which are used below only when it
    // succeeds.
    const bool bSimulation = ParseSimulationLine(kEvent.GetCommand(), line);
    const bool bLocal = !bSimulation && IsFromLocalPlayer(kEvent);
    if (!bSimulation && !bLocal)
    {
        const CQString shown = Printable(kEvent.GetCommand());
        LogPrintf("NET", "CGameConsole::CEvent::Execute: dropped the line of player %d: %s\r\n",
                  static_cast<int>(kEvent.m_ucPlayer), shown.GetText());
        CQString message;
        message.Format("Console event dropped: %s", shown.GetText());
        CGameConsole::Log(message.GetText());
        return false;
    }
    CGameConsoleBase::ISelection* pSelection = console.GetSelectionSource();
    std::vector<CWorldObject*>& captured = console.GetCapturedObjects();
    // An id of 0 or a missing selection source adds null rather than nothing, so each id keeps its
    // position in the list.
    for (uint32_t uId : kEvent.GetObjectIds())
        captured.push_back(pSelection && uId ? pSelection->FindObject(uId) : nullptr);
    // A simulation form calls its command directly on every machine, the
    // sender's too: aliases are local to each machine.
    bool bRan = true;
    if (bSimulation)
        line.m_pCommand->Execute(&console, line.m_strArgs.GetText());
    else
        bRan = console.Execute(kEvent.GetCommand().GetText(), nullptr);
    // Cleared whichever branch ran, so the next line does not see this event's objects. For a
    // simulation line the result stays true whatever the command did.
    console.ClearCapturedObjects();
    return bRan;
}

