#pragma once
// The running programs of a map: each logic step calls Update, which steps
// every listed program in list order. Programs may leave the list while it
// is stepped (theirs or any other's step), without disturbing the rest.
#include "library/foundation/CQObject.h"

class CQPrg;

class CQPrgVM : public CQObject
{
    QCLASS_DECLARE(CQPrgVM)

public:
    CQPrgVM() = default;
    // Ends every listed program.
    ~CQPrgVM() override;
    CQPrgVM(const CQPrgVM&) = delete;
    CQPrgVM& operator=(const CQPrgVM&) = delete;

    virtual void Update();

    // Appends the program (a reference held) or takes it out (released).
    void Add(CQPrg* pProgram);
    void Remove(CQPrg* pProgram);
    int GetCount() const { return m_nPrograms; }
    CQPrg* GetFirst() const { return m_pFirst; }

private:
    CQPrg* m_pFirst = nullptr;
    CQPrg* m_pLast = nullptr;
    CQPrg* m_pNextToStep = nullptr;
    int m_nPrograms = 0;
};
