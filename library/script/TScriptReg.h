#pragma once
// The script registration table: native functions and class tables that the
// modules (global tables) of scripts are built from. Records are appended by
// static initialisers before the program's entry runs and are never removed.
struct lua_State;
using TScriptFunction = int (*)(lua_State*);

// Five fields in this order. A record without module belongs to every
// module; a record with a table and no name is a class record (the table
// field is then the engine class's name).
struct TScriptReg
{
    const char* m_pszModule;
    const char* m_pszName;
    const char* m_pszTable;
    TScriptFunction m_pfnFunction;
    TScriptFunction m_pfnConstructor;

    bool IsClassRecord() const { return m_pszTable && !m_pszName; }
};

// A table of at most SCRIPT_REG_MAX records, in registration order. Records
// beyond the room are refused and counted, so that the start-up check can say
// so instead of the scripts missing a function.
class CQScriptRegTable
{
public:
    enum : int { SCRIPT_REG_MAX = 1024 };

    // Appends a copy; false (and counted as refused) when the table is full.
    bool Register(const TScriptReg& record);
    int GetCount() const { return m_iCount; }
    int GetRefusedCount() const { return m_iRefused; }
    // Null outside 0 .. count-1.
    const TScriptReg* GetAt(int i) const { return i >= 0 && i < m_iCount ? &m_aRecords[i] : nullptr; }

private:
    TScriptReg m_aRecords[SCRIPT_REG_MAX];
    int m_iCount = 0;
    int m_iRefused = 0;
};

// The process-wide table (made on first use, so that static initialisers of
// every file may register in any order).
CQScriptRegTable& GetScriptRegTable();
// Appends a copy to the process-wide table; false when it is full.
bool RegisterTypeRecord(const TScriptReg& record);
// The start-up check: true when every registration of the table was kept;
// otherwise logs how many were refused and gives false.
bool CheckScriptRegistrations(const CQScriptRegTable& table = GetScriptRegTable());

// Registers a record from a static initialiser at the bottom of its file.
struct TScriptRegistrar
{
    explicit TScriptRegistrar(const TScriptReg& record) { RegisterTypeRecord(record); }
};
