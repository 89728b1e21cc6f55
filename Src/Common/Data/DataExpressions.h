#pragma once
// Expression values of the database: `stat`, `var` and `if`. They are plain
// variant classes created by type name ("stat: hp * 2 + 5"), evaluated each
// time they are read against the variable context (VarContext.h).
//
// The C++ names carry a trailing underscore where the registry name would
// clash: `if` is a keyword and `stat` is the POSIX structure that system
// headers declare. Scaling is done in TFixp, so every machine reads the same
// bits.
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVariant.h"

// While true (the default), cloning an expression clones the expression;
// while false, it clones the value the expression resolves to at that moment
// (damage records set it false while they copy their modifiers).
extern bool g_bCloneExpressions;

// The text an expression was written as ("hp * 2 + 5", "burning ? 2 : 1");
// for any other variant its value text.
CQString ExpressionSourceText(const CQVariant& value);

#define QUANDOR_EXPRESSION_OPERATIONS                                       \
    bool Equals(const CQVariant& other) const override;                     \
    bool SetData(const void* pData, int iSize) override;                    \
    bool Parse(const CQString& text) override;                              \
    bool AssignFrom(const CQVariant& other) override;                       \
    bool SetDouble(double dValue) override;                                 \
    bool SetInt(int iValue) override;                                       \
    bool SetFloat(float fValue) override;                                   \
    bool SetFixp(TFixp xValue) override;                                    \
    bool SetSID(CQSID sid) override;                                        \
    bool GetData(void** ppBuffer, int* piSize) const override;              \
    CQString ToValueText() const override;                                  \
    bool GetDouble(double* pdValue) const override;                         \
    bool GetInt(int* piValue) const override;                               \
    bool GetFloat(float* pfValue) const override;                           \
    bool GetFixp(TFixp* pxValue) const override;                            \
    bool GetDoubles(int n, double* pdValues) const override;                \
    bool GetInts(int n, int* piValues) const override;                      \
    bool GetFloats(int n, float* pfValues) const override;                  \
    bool GetFixps(int n, TFixp* pxValues) const override;                   \
    CQSID GetSID(bool bCreate) const override;                              \
    CQVariant* Clone() const override;                                      \
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;

// "stat": a value of the current object's stats object, found by a dotted
// path, times a multiplier plus an addend. Text form: path, optionally
// "* n" or "/ n", optionally "+ n" or "- n".
class stat_ : public CQVariant
{
    QCLASS_DECLARE(stat_)

public:
    stat_() = default;
    QUANDOR_EXPRESSION_OPERATIONS

    // The value the path names in the current context, or null.
    virtual CQVariant* Resolve() const;

    // Path joined by ".", then " * m" when m is not 1, then " + a" or " - |a|".
    CQString GetSourceText() const;
    bool IsScaled() const { return m_fMul != g_fixpOne || m_fAdd != g_fixpZero; }

    CQSIDVector m_path;
    TFixp m_fMul = g_fixpOne;
    TFixp m_fAdd = g_fixpZero;

protected:
    // A new expression of this object's class.
    virtual stat_* CreateEmpty() const;
    void Clear();
};

// "var": as `stat`, but the path is looked up in the current object's merged
// variables first and in its stats object after them.
class var : public stat_
{
    QCLASS_DECLARE(var)

public:
    var() = default;
    CQVariant* Resolve() const override;

protected:
    stat_* CreateEmpty() const override;
};

// "if": the state of a condition of the current object; reads give the
// then-value while it holds and the else-value otherwise (1 and 0 when the
// branch is absent). Text form: name, optionally "? value", optionally
// ": value".
class if_ : public CQVariant
{
    QCLASS_DECLARE(if_)

public:
    if_() = default;
    if_(const if_&) = delete;
    if_& operator=(const if_&) = delete;
    ~if_() override;
    QUANDOR_EXPRESSION_OPERATIONS

    // The condition's state for the current object; false without a context.
    virtual bool Evaluate() const;

    CQString GetSourceText() const;

    CQSID m_kCondition;
    CQVariant* m_pThen = nullptr;   // owned
    CQVariant* m_pElse = nullptr;   // owned

private:
    void DeleteBranches();
    const CQVariant* ChosenBranch(bool& rbState) const;
};
