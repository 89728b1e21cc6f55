#pragma once
// Variants: small typed values (numbers, vectors, texts, ids, pointers, byte
// blocks) that every property of a property object is held as. Stores create
// them by class name through the class registry and fill them with Parse.
//
// Conversions report through their result: true when the value was taken or
// delivered completely and exactly. The value is stored or delivered even
// when the result is false, unless a class refuses the operation.
//
// Variants are not reference counted: each has one owner, which deletes it;
// copies are made with Clone.
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

struct lua_State;

class CQVariant : public CQObject
{
public:
    ~CQVariant() override = default;

    QCLASS_DECLARE(CQVariant)

    // The first eight operations are those of CQObject; every variant class
    // declares its own record with QCLASS_DECLARE. Slot 6 is the debug form:
    // class name, a colon, then the value text in double quotes (cut to fit).
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;

    virtual bool Equals(const CQVariant& other) const = 0;
    // Raw bytes in the layout GetData produces; fewer bytes than the value's
    // raw size are refused and leave the value unchanged.
    virtual bool SetData(const void* pData, int iSize) = 0;
    virtual bool Parse(const CQString& text) = 0;
    virtual bool AssignFrom(const CQVariant& other) = 0;
    virtual bool SetDouble(double dValue) = 0;
    virtual bool SetInt(int iValue) = 0;
    virtual bool SetFloat(float fValue) = 0;
    virtual bool SetFixp(TFixp xValue) = 0;
    // Parse of the id's text.
    virtual bool SetSID(CQSID sid);
    // When ppBuffer is given and *ppBuffer is null, a buffer of the raw size
    // is allocated through the memory manager (the caller frees it with
    // QFree); the value's bytes are then copied into *ppBuffer.
    virtual bool GetData(void** ppBuffer, int* piSize) const = 0;
    // The value's text form (the variant's ToText; CQObject::ToText keeps the
    // debug form in the shared buffer).
    virtual CQString ToValueText() const = 0;
    // ToValueText, never overridden.
    virtual CQString GetString() const final;
    virtual bool GetDouble(double* pdValue) const = 0;
    virtual bool GetInt(int* piValue) const = 0;
    virtual bool GetFloat(float* pfValue) const = 0;
    virtual bool GetFixp(TFixp* pxValue) const = 0;
    // Array getters: n values; a count below 1 writes nothing and fails.
    virtual bool GetDoubles(int n, double* pdValues) const = 0;
    virtual bool GetInts(int n, int* piValues) const = 0;
    virtual bool GetFloats(int n, float* pfValues) const = 0;
    virtual bool GetFixps(int n, TFixp* pxValues) const = 0;
    // The id of the value text; created in the id table when bCreate is set.
    virtual CQSID GetSID(bool bCreate) const;
    // New variant owned by the caller; null when allocation fails.
    virtual CQVariant* Clone() const = 0;
    // Script operations; they go through the script bridge.
    virtual void RegisterScriptType(lua_State* pState) const;
    virtual void AddScriptIndexers(lua_State* pState) const;
    virtual bool FromLua(lua_State* pState, int iIndex);
    virtual bool ToLua(lua_State* pState) const;

    // The debug form into the caller's buffer (slot 6).
    char* ToDebugString(char* pszBuffer, size_t uBufferSize) const { return ToString(pszBuffer, uBufferSize); }
    // GetInt's value, its result ignored.
    static int ToInt(const CQVariant& var);

protected:
    CQVariant() = default;
    CQVariant(const CQVariant&) = default;
    CQVariant& operator=(const CQVariant&) = default;

    // True when other is of exactly this object's class (record identity).
    bool SameClass(const CQVariant& other) const { return other.GetClass() == GetClass(); }
    // GetData's protocol over iSize raw bytes at pValue.
    static bool CopyRawData(const void* pValue, int iSize, void** ppBuffer, int* piSize);
};

// The object when its class derives from CQVariant, else null (also for null).
CQVariant* CastToVariant(CQObject* pObject);
const CQVariant* CastToVariant(const CQObject* pObject);

// A new variant of the registered class of that name; null when no variant
// class bears it.
CQVariant* CreateVariantByName(const char* pszClass);
CQVariant* CreateVariantById(CQSID classId);

// Typed literals, "class: value": a class name, a single colon, blanks, then
// the value text (double-quoted or the rest of the text, trailing blanks
// dropped). Null when the class is unknown or the value does not parse.
CQVariant* ParseTypedLiteral(const char* pszText);
// The literal of a variant: class name, ": ", the value text.
CQString TypedLiteralText(const CQVariant& var);

// The empty variant: accepts every value and holds none. Property code uses
// it to test whether a value exists.
class CQNullVariant : public CQVariant
{
public:
    QCLASS_DECLARE(CQNullVariant)

    CQNullVariant() = default;
    bool Equals(const CQVariant& other) const override;
    bool SetData(const void* pData, int iSize) override;
    bool Parse(const CQString& text) override;
    bool AssignFrom(const CQVariant& other) override;
    bool SetDouble(double dValue) override;
    bool SetInt(int iValue) override;
    bool SetFloat(float fValue) override;
    bool SetFixp(TFixp xValue) override;
    bool SetSID(CQSID sid) override;
    bool GetData(void** ppBuffer, int* piSize) const override;
    CQString ToValueText() const override;
    bool GetDouble(double* pdValue) const override;
    bool GetInt(int* piValue) const override;
    bool GetFloat(float* pfValue) const override;
    bool GetFixp(TFixp* pxValue) const override;
    bool GetDoubles(int n, double* pdValues) const override;
    bool GetInts(int n, int* piValues) const override;
    bool GetFloats(int n, float* pfValues) const override;
    bool GetFixps(int n, TFixp* pxValues) const override;
    CQSID GetSID(bool bCreate) const override;
    CQVariant* Clone() const override;
    bool FromLua(lua_State* pState, int iIndex) override;
    bool ToLua(lua_State* pState) const override;
};
