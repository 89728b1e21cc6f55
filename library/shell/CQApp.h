#pragma once
// The application object: one per process, behind the global application
// pointer. It owns the per-process services (input, event manager,
// clipboard, random generator, time, cursors, message boxes) and the life
// cycle create, initialise, run, shut down. Not reference counted.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"

class CQClipboard;
class CQConsole;
class CQCursor;
class CQEvent;
class CQEventManager;
class CQInput;
class CQRandom;
class CQUI;
class OSCriticalSection;

class CQApp : public CQObject, public CQAppServices
{
    QCLASS_DECLARE(CQApp)

public:
    using TCursorList = std::vector<CQCursor*, CQSTLAllocator<CQCursor*>>;

    // Sets the global pointer, which is the scripts' host too
    // (IScriptHost.h), and calls every module's OnAppCreate.
    CQApp();
    // Destroys the exit objects, calls every module's OnAppDestroy, then
    // clears the global pointer (and the scripts' host).
    ~CQApp() override;
    CQApp(const CQApp&) = delete;
    CQApp& operator=(const CQApp&) = delete;

    static CQApp* GetGlobal();

    virtual bool OnEvent(CQEvent* pEvent);
    virtual void* GetInstanceHandle();
    virtual const char* GetTitle();
    virtual CQUI* GetUI();
    virtual bool SetVideoMode(int iMode);
    virtual bool IsFullscreen();
    virtual bool CreateInput();
    virtual void UpdateInput();
    // The texts converted to UTF-8 for MessageBox.
    virtual int MessageBoxW(const char16_t* pszText, const char16_t* pszCaption, uint32_t uFlags);
    virtual int MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags);
    // The manager's reference count after the application's AddRef; 0 when
    // it could not be made.
    virtual uint32_t CreateEventManager();
    virtual void DispatchEvents();
    virtual bool CreateClipboard();
    virtual void ShowSystemCursor();
    virtual void HideSystemCursor();
    // Random generator, input, event manager, clipboard, in this order.
    virtual bool CreateSubsystems();
    virtual bool Init();
    virtual int Run();
    // Deletes the cursors, releases the input and the event manager, deletes
    // the clipboard and the random generator.
    virtual void Shutdown();
    virtual void RequestQuit();
    virtual void SetActive(bool bActive);
    virtual bool IsActive();
    // One frame: counts it, updates the input, dispatches the due events.
    virtual void Step();
    virtual bool CanQuit();
    virtual uint32_t GetFrameCount();
    // The base counts frames as its milliseconds.
    uint32_t GetTimeMs() override;
    // GetTimeMs in seconds, computed on every call.
    float GetTime() override;
    virtual void Sleep(uint32_t uMilliseconds);
    // A Mersenne Twister seeded with GetTimeMs.
    virtual bool CreateRandom();
    CQRandom* GetRandom() override;
    virtual CQConsole* GetConsole();
    // False for null, for a cursor already listed and for a second cursor of
    // a listed name; otherwise the list owns it.
    virtual bool AddCursor(CQCursor* pCursor);
    virtual void RemoveCursor(const CQSID& sidName);
    // Null means "default". Activates the first cursor of that name unless
    // it is already current; an unknown name makes "default" current and
    // activates nothing.
    virtual void SetCursor(const CQSID& sidName);

    // The event lock: the event manager holds it around changes of its queue.
    OSCriticalSection* GetLock() override { return m_pEventLock; }

    CQInput* GetInput() const { return m_pInput; }
    CQEventManager* GetEventManager() const { return m_pEventManager; }
    CQClipboard* GetClipboard() const { return m_pClipboard; }
    const TCursorList& GetCursors() const { return m_Cursors; }
    const CQSID& GetCurrentCursorId() const { return m_sidCurrentCursor; }

protected:
    CQInput* m_pInput = nullptr;  // a reference held
    CQEventManager* m_pEventManager = nullptr;  // a reference held
    CQClipboard* m_pClipboard = nullptr;
    uint32_t m_uFrameCount = 0;
    CQRandom* m_pRandom = nullptr;
    OSCriticalSection* m_pEventLock;
    TCursorList m_Cursors;
    CQSID m_sidCurrentCursor;
};
