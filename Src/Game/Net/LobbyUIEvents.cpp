/*
 * Carries named events with typed arguments from the multiplayer code to the scripted interface.
 * Callers use ILobbyUIEvents::Send, which forwards to one process-wide sink; CGameUILobbyEvents
 * writes the arguments into the Lua table "ui", posts the event and clears them again.
 * TLobbyUIValue and TLobbyUITable hold the arguments as plain C++ data, and VarObjectToUITable
 * builds such a table from a variable tree.
 */
#include "Src/Game/Net/LobbyUIEvents.h"

#include <lua.hpp>

#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Not owned: SetCurrent only stores the pointer, so the sink has to be replaced or set to null
// before it is destroyed.
ILobbyUIEvents* s_pLobbyUISink = nullptr;
}

TLobbyUIValue TLobbyUIValue::Bool(bool bValue)
{
    TLobbyUIValue v;
    v.m_eKind = BOOLEAN;
    v.m_bValue = bValue;
    return v;
}

TLobbyUIValue TLobbyUIValue::Number(double dValue)
{
    TLobbyUIValue v;
    v.m_eKind = NUMBER;
    v.m_dValue = dValue;
    return v;
}

TLobbyUIValue TLobbyUIValue::Text(std::string strValue)
{
    TLobbyUIValue v;
    v.m_eKind = TEXT;
    v.m_strText = std::move(strValue);
    return v;
}

TLobbyUIValue TLobbyUIValue::Table(TLobbyUITable kTable)
{
    TLobbyUIValue v;
    v.m_eKind = TABLE;
    // The table is shared and const, so copying a value copies only a pointer and no holder can
    // change what another sees.
    v.m_spTable = std::make_shared<const TLobbyUITable>(std::move(kTable));
    return v;
}

bool TLobbyUIValue::operator==(const TLobbyUIValue& kOther) const
{
    if (m_eKind != kOther.m_eKind)
        return false;
    switch (m_eKind) {
    case NIL: return true;
    case BOOLEAN: return m_bValue == kOther.m_bValue;
    case NUMBER: return m_dValue == kOther.m_dValue;
    case TEXT: return m_strText == kOther.m_strText;
    // Compares contents, not pointers. Both pointers are dereferenced untested, so a value of kind
    // TABLE has to be made through Table().
    case TABLE: return *m_spTable == *kOther.m_spTable;
    }
    return false;
}

void TLobbyUITable::Set(const TLobbyUIValue& kKey, const TLobbyUIValue& kValue)
{
    // Keys match by kind and value, so the number 1 and the text "1" are separate fields. A
    // replaced field keeps its old position.
    for (auto& kField : m_vecFields) {
        if (kField.first == kKey) {
            kField.second = kValue;
            return;
        }
    }
    m_vecFields.emplace_back(kKey, kValue);
}

const TLobbyUIValue* TLobbyUITable::Find(const char* pszKey) const
{
    for (const auto& kField : m_vecFields)
        if (kField.first.m_eKind == TLobbyUIValue::TEXT && kField.first.m_strText == pszKey)
            return &kField.second;
    return nullptr;
}

const TLobbyUIValue* TLobbyUITable::Find(int iKey) const
{
    for (const auto& kField : m_vecFields)
        if (kField.first.m_eKind == TLobbyUIValue::NUMBER && kField.first.m_dValue == iKey)
            return &kField.second;
    return nullptr;
}

bool TLobbyUITable::operator==(const TLobbyUITable& kOther) const
{
    // Order counts: the same fields set in a different order compare unequal.
    return m_vecFields == kOther.m_vecFields;
}

ILobbyUIEvents* ILobbyUIEvents::GetCurrent()
{
    return s_pLobbyUISink;
}

void ILobbyUIEvents::SetCurrent(ILobbyUIEvents* pSink)
{
    s_pLobbyUISink = pSink;
}

void ILobbyUIEvents::Send(const char* pszEvent, const TLobbyUIArgs& args)
{
    if (s_pLobbyUISink)
        s_pLobbyUISink->Post(pszEvent, args);
}

void PushLobbyUIValue(lua_State* L, const TLobbyUIValue& kValue)
{
    switch (kValue.m_eKind) {
    case TLobbyUIValue::NIL: lua_pushnil(L); return;
    case TLobbyUIValue::BOOLEAN: lua_pushboolean(L, kValue.m_bValue ? 1 : 0); return;
    case TLobbyUIValue::NUMBER: lua_pushnumber(L, kValue.m_dValue); return;
    case TLobbyUIValue::TEXT: lua_pushlstring(L, kValue.m_strText.data(), kValue.m_strText.size()); return;
    case TLobbyUIValue::TABLE:
        lua_newtable(L);
        for (const auto& [kKey, kField] : kValue.m_spTable->m_vecFields) {
            // Lua raises an error when a table is indexed for writing with nil, so such a field is
            // left out.
            if (kKey.m_eKind == TLobbyUIValue::NIL)
                continue;
            PushLobbyUIValue(L, kKey);
            PushLobbyUIValue(L, kField);
            // With key and value pushed, the table sits at -3. The call pops both, leaving the
            // table on top for the next field.
            lua_settable(L, -3);
        }
        return;
    }
    lua_pushnil(L);
}

void CGameUILobbyEvents::Post(const char* pszEvent, const TLobbyUIArgs& args)
{
    lua_State* L = m_kUI.GetScriptState();
    // The lock is held from the first argument set to the last one cleared, so another thread that
    // takes it cannot see half of an event's arguments.
    m_kUI.Lock();
    if (L) {
        const int iTop = lua_gettop(L);
        lua_getglobal(L, "ui");
        if (lua_istable(L, -1)) {
            for (const auto& [strName, kValue] : args) {
                PushLobbyUIValue(L, kValue);
                lua_setfield(L, -2, strName.c_str());
            }
        }
        // Drops whatever lua_getglobal pushed, whether or not "ui" was a table.
        lua_settop(L, iTop);
    }
    m_kUI.PostEvent(pszEvent);
    if (L) {
        const int iTop = lua_gettop(L);
        lua_getglobal(L, "ui");
        if (lua_istable(L, -1)) {
            // The arguments last only until PostEvent returns. They are set to nil, so a value
            // that a field of the same name held before is not brought back.
            for (const auto& kArg : args) {
                lua_pushnil(L);
                lua_setfield(L, -2, kArg.first.c_str());
            }
        }
        lua_settop(L, iTop);
    }
    m_kUI.Unlock();
}

TLobbyUITable VarObjectToUITable(CQVarObject& kObject)
{
    TLobbyUITable kTable;
    // An object that is not a CQVarTree gives an empty table.
    if (auto* pTree = dynamic_cast<CQVarTree*>(&kObject)) {
        for (int i = 0; i < pTree->GetItemCount(); ++i) {
            TVarTreeItem* pItem = pTree->GetItem(i);
            if (pItem->m_sidName.IsNull() || CQVarIterator::IsHiddenName(pItem->m_sidName))
                continue;
            const char* pszName = pItem->m_sidName.GetTextPointer();
            if (pItem->m_pSubtree && pItem->m_pSubtree->GetItemCount() > 0)
                kTable.Set(pszName, TLobbyUIValue::Table(VarObjectToUITable(*pItem->m_pSubtree)));
            else if (pItem->m_pValue)
                kTable.Set(pszName, TLobbyUIValue::Text(pItem->m_pValue->ToValueText().GetText()));
            else
                kTable.Set(pszName, TLobbyUIValue::Bool(true));
        }
    }
    return kTable;
}
