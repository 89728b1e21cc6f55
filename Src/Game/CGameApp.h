#pragma once
// The game application: the single application object of the process. Its
// life cycle (Create, Init, Run, Shutdown) is in CGameApp.cpp; its frame,
// the deterministic section, pausing and the play mode in CGameAppFrame.cpp.
#include <cstdint>

#include "Src/Common/CBaseApp.h"

class CGameUI;
class IGameLogicEnvironment;

class CGameApp : public CBaseApp
{
    QCLASS_DECLARE(CGameApp)

public:
    // The countdown of the task queued on re-activation and mode changes.
    enum : int32_t { REACTIVATION_FRAMES = 10 };

    // Sets the process-wide pointer and puts the floating-point unit into
    // the deterministic state.
    explicit CGameApp(const char* pszCommandLine);
    ~CGameApp() override;

    static CGameApp* GetGameApp();

    const char* GetTitle() override { return "Quandor"; }
    CQUI* GetUI() override;
    // On success queues the re-activation task; windowed releases the
    // cursor clip.
    bool SetVideoMode(int iMode) override;
    // Caption "Alert" when none; through the interface's "_ERROR" when the
    // game-logic environment has a state.
    int MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags) override;
    bool Init() override;
    void Shutdown() override;
    // Ignored while loading; with an interface script and a running map the
    // interface decides; otherwise Quit.
    void RequestQuit() override;
    void SetActive(bool bActive) override;
    void Step() override;
    CQConsole* GetConsole() override;
    // Settings, the base, the game's folders, the start map, the console,
    // the main window.
    bool Create(void* hInstance, const char* pszCommandLine) override;
    bool CreateCamera() override;
    bool CreateWindowAndRenderer() override;
    bool CreateRenderWindow() override;
    // "cur_faction" answers the local player slot.
    bool GetConfigValue(const char* pszName, CQVariant& out) override;
    void ExecuteGameCommand(const CQString& text) override;
    void ExecuteConsole(const CQString& text, bool bRun) override;
    lua_State* GetUIScriptState() override;
    int GetLocalPlayerSlot() override { return m_ucLocalPlayerSlot; }
    void Draw() override;
    void DrawUserInterface() override;
    void OnDeviceEvent(int iKind) override;
    void EnterDeterministic() override;
    void LeaveDeterministic() override;
    int GetPlayMode() override;
    bool IsPaused() override;
    bool IsSphereVisible(const Point3& kCentre, float fRadius) override;

    // Posts the quit message when the shell allows it; closes a lobby.
    virtual void Quit();
    // 40003 is the quit request.
    virtual void OnCommand(int iCommand);
    // The system time in seconds that the last clock update read.
    virtual float GetLastClockReading();

    // Compares MXCSR with the deterministic one; the first difference of the
    // process shows "Unexpected FPU state altering!".
    void CheckFPUState();
    // pause: the state asked for; bPlayerRequest: a player's own request,
    // of which a networked game allows three pauses.
    void SetPaused(bool bPause, bool bPlayerRequest);
    // Tells the interface: "GAME_PAUSED" with ui.argPaused and ui.argName
    // (the player's name) set for the event's handlers only.
    void NotifyPauseChange(const CQStringW& strPlayer, bool bPaused);

    // The process's MXCSR report flag, for tests that need it armed again.
    static void RearmFPUReport();
    static uint32_t GetDeterministicControlWord();

    void SetGameUI(CGameUI* pUI) { m_pGameUI = pUI; }
    CGameUI* GetGameUI() const { return m_pGameUI; }
    // Takes ownership.
    void SetGameLogic(IGameLogicEnvironment* pEnvironment);
    IGameLogicEnvironment* GetGameLogic() const { return m_pGameLua; }
    const CQString& GetStartMapName() const { return m_strStartMap; }
    bool GetStartFullscreen() const { return m_bStartFullscreen; }
    const CQWnd::TRect& GetWindowedRect() const { return m_WindowedRect; }
    bool IsMapRunning() const { return m_bMapRunning; }
    void SetMapRunning(bool bRunning) { m_bMapRunning = bRunning; }
    void SetEdgeScrollLock(bool bLock) { m_bEdgeScrollLock = bLock; }
    uint32_t GetLoadStartMs() const { return m_dwLoadStartMs; }
    bool GetPauseOnLoseFocus() const { return m_bPauseOnLoseFocus; }

    // The scroll direction at the screen's edges for a cursor position in a
    // client area of the size: -1 left, +1 right; +1 up, -1 down.
    static int EdgeScrollX(int iX, int iWidth);
    static int EdgeScrollY(int iY, int iHeight);
    // Volumes in millibels (-3500 the quietest audible, -10000 silent) and
    // their whole percentages.
    static int MillibelsToPercent(int iMillibels);
    static int PercentToMillibels(int iPercent);

    // The re-activation work, run by the task that SetActive and
    // SetVideoMode queue: the volumes of the sounds.
    virtual void ApplyReactivation();

private:
    void ScrollAtEdges();
    void ReadWindowSettings();

    bool m_bMapRunning = false;
    bool m_bEdgeScrollLock = false;
    IGameLogicEnvironment* m_pGameLua = nullptr;
    CGameUI* m_pGameUI = nullptr;  // owned by the render window
    // The application time of the last map start; the construction's at first.
    uint32_t m_dwLoadStartMs = 0;
    bool m_bPauseOnLoseFocus = true;
    bool m_bStartFullscreen = true;
    bool m_bStartMaximized = false;
    CQWnd::TRect m_WindowedRect {0, 0, 1024, 768};
    CQWnd::TRect m_FullscreenRect {0, 0, 0, 0};
};
