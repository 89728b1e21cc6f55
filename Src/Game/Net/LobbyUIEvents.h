#pragma once
// Named events of the multiplayer front-end with their "ui" table arguments:
// nil, booleans, numbers, texts and tables (whose keys are texts or
// numbers). The sink takes the interface's lock, sets each argument, posts
// the event and sets every argument back to nil.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGameUI;
class CQVarObject;
struct lua_State;
struct TLobbyUITable;

struct TLobbyUIValue
{
    enum EKind : uint8_t { NIL, BOOLEAN, NUMBER, TEXT, TABLE };

    static TLobbyUIValue Bool(bool bValue);
    static TLobbyUIValue Number(double dValue);
    static TLobbyUIValue Text(std::string strValue);
    static TLobbyUIValue Table(TLobbyUITable kTable);

    bool operator==(const TLobbyUIValue& kOther) const;

    EKind m_eKind = NIL;
    bool m_bValue = false;
    double m_dValue = 0.0;
    std::string m_strText;
    std::shared_ptr<const TLobbyUITable> m_spTable;
};

// Fields in the order they were set; setting a key again replaces it.
struct TLobbyUITable
{
    void Set(const TLobbyUIValue& kKey, const TLobbyUIValue& kValue);
    void Set(const char* pszKey, const TLobbyUIValue& kValue) { Set(TLobbyUIValue::Text(pszKey), kValue); }
    void Set(int iKey, const TLobbyUIValue& kValue) { Set(TLobbyUIValue::Number(iKey), kValue); }
    // Null when absent.
    const TLobbyUIValue* Find(const char* pszKey) const;
    const TLobbyUIValue* Find(int iKey) const;
    bool operator==(const TLobbyUITable& kOther) const;

    std::vector<std::pair<TLobbyUIValue, TLobbyUIValue>> m_vecFields;
};

using TLobbyUIArgs = std::vector<std::pair<std::string, TLobbyUIValue>>;

class ILobbyUIEvents
{
public:
    virtual ~ILobbyUIEvents() = default;
    virtual void Post(const char* pszEvent, const TLobbyUIArgs& args) = 0;

    static ILobbyUIEvents* GetCurrent();
    static void SetCurrent(ILobbyUIEvents* pSink);
    // To the current sink; nothing without one.
    static void Send(const char* pszEvent, const TLobbyUIArgs& args = {});
};

// The sink of the game's scripted interface: the arguments become fields of
// the global table "ui" under the interface's lock.
class CGameUILobbyEvents : public ILobbyUIEvents
{
public:
    explicit CGameUILobbyEvents(CGameUI& kUI) : m_kUI(kUI) {}
    void Post(const char* pszEvent, const TLobbyUIArgs& args) override;

private:
    CGameUI& m_kUI;
};

// Pushes the value onto the script stack (nil for NIL).
void PushLobbyUIValue(lua_State* L, const TLobbyUIValue& kValue);
// A variable object as a script table: each visible entry by name, its
// children as a table, else its value's text.
TLobbyUITable VarObjectToUITable(CQVarObject& kObject);
