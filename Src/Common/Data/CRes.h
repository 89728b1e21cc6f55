#pragma once
// CRes: a resource amount or cost (resources, points, power, time). Cost
// texts are numbers each followed by a letter: "150r20t". Every change is
// reported through OnChanged, which the faction's store overrides.
#include <cstdint>

#include "library/foundation/CQObject.h"

class CQString;
class CQVarObject;
struct TTextCursor;
struct lua_State;

class CRes : public CQObject
{
    QCLASS_DECLARE(CRes)

public:
    CRes();
    ~CRes() override = default;
    CRes(const CRes&) = default;
    CRes& operator=(const CRes&) = default;

    // The text form: "%d%c" for each nonzero field of res (r), points (u),
    // power (w) and time (t), in that order; "" when all are zero.
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;

    virtual void OnChanged();
    // "res", "points", "power" and "time" as ints; a missing name leaves its
    // field. True.
    virtual bool Read(CQVarObject& vars);
    // The four values as int variants under the same names. True.
    virtual bool Write(CQVarObject& vars);

    // Reads the text form into rRes: fields the text names are replaced,
    // the others kept. False at the first malformed number or letter (what
    // was stored before it stays stored).
    static bool Parse(TTextCursor& cursor, CRes& rRes);
    // The text form as a string.
    CQString GetText() const;
    // A new table {res, points} on the script stack.
    void PushToScript(lua_State* pState) const;
    // The first argument must be a table (else false, nothing changed); a
    // number under res or points replaces that counter, truncated toward
    // zero, each followed by OnChanged.
    bool ReadFromScript(lua_State* pState);

    uint32_t m_dwOwner;
    int m_iRes;
    int m_iPoints;
    int m_iSpare;
    int m_iPower;
    int m_iTime;
};
