#pragma once
// The game's console processor between the engine console and the console
// window's object: it captures the selected map objects for the commands of
// one line, keeps the console key and reports lines that name no command.
#include <cstdint>
#include <vector>

#include "library/foundation/CQConsole.h"

class CWorldObject;

class CGameConsoleBase : public CQConsole
{
public:
    // The running map's selection as the console sees it; the map's owner
    // sets it.
    class ISelection
    {
    public:
        virtual ~ISelection() = default;
        // Appends the selected objects in the set's order.
        virtual void GetSelected(std::vector<CWorldObject*>& rObjects) = 0;
        // 0 for an object without an id.
        virtual uint32_t GetObjectId(CWorldObject* pObject) = 0;
        // Null for 0 and for ids of objects that are gone.
        virtual CWorldObject* FindObject(uint32_t uId) = 0;
    };

    // The key named "Tilde".
    enum : int { DEFAULT_CONSOLE_KEY = 348 };

    CGameConsoleBase() = default;
    ~CGameConsoleBase() override;

    // Captures the selection, runs the line and prints "Unrecognised
    // command" once when any statement named no command.
    void ExecuteAndReport(const char* pszText) override;

    // Inside the simulation the first captured object; otherwise, with a
    // map, the live selection's first object.
    virtual CWorldObject* GetSelectedObject();
    // Only with a map and outside the simulation: appends the live selection.
    virtual void CaptureSelection();

    void SetSelectionSource(ISelection* pSelection) { m_pSelection = pSelection; }
    ISelection* GetSelectionSource() const { return m_pSelection; }
    // The list a console event fills before its line runs.
    std::vector<CWorldObject*>& GetCapturedObjects() { return m_kSelection; }
    void ClearCapturedObjects() { m_kSelection.clear(); }

    int GetConsoleKey() const { return m_iConsoleKey; }
    void SetConsoleKey(int iKey) { m_iConsoleKey = iKey; }

private:
    std::vector<CWorldObject*> m_kSelection;
    int m_iConsoleKey = DEFAULT_CONSOLE_KEY;
    ISelection* m_pSelection = nullptr;
};
