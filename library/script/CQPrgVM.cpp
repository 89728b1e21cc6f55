/*
 * Keeps running programs in a doubly linked list threaded through the programs themselves, with
 * one reference per entry, and steps them from first to last. Update and Remove share
 * m_pNextToStep, which lets programs leave the list during a pass.
 */
#include "library/script/CQPrgVM.h"

#include "library/script/CQPrg.h"

CQPrgVM::~CQPrgVM()
{
    while (CQPrg* pProgram = m_pFirst)
    {
        pProgram->End();
        // A program that did not leave (ended before it was listed) is taken out.
        if (m_pFirst == pProgram)
            Remove(pProgram);
    }
}

void CQPrgVM::Update()
{
    for (CQPrg* pProgram = m_pFirst; pProgram; pProgram = m_pNextToStep)
    {
        // Read before the step, because a program that ends unlinks itself and clears its links.
        m_pNextToStep = pProgram->m_pMachineNext;
        pProgram->Step();
    }
    m_pNextToStep = nullptr;
}

void CQPrgVM::Add(CQPrg* pProgram)
{
    if (!pProgram || pProgram->m_pMachine)
        return;
    pProgram->AddRef();
    pProgram->m_pMachine = this;
    pProgram->m_pMachinePrev = m_pLast;
    pProgram->m_pMachineNext = nullptr;
    if (m_pLast)
        m_pLast->m_pMachineNext = pProgram;
    else
        m_pFirst = pProgram;
    m_pLast = pProgram;
    ++m_nPrograms;
}

void CQPrgVM::Remove(CQPrg* pProgram)
{
    if (!pProgram || pProgram->m_pMachine != this)
        return;
    // If the program due next is the one leaving, the pass goes on with its successor.
    if (m_pNextToStep == pProgram)
        m_pNextToStep = pProgram->m_pMachineNext;
    if (pProgram->m_pMachinePrev)
        pProgram->m_pMachinePrev->m_pMachineNext = pProgram->m_pMachineNext;
    else
        m_pFirst = pProgram->m_pMachineNext;
    if (pProgram->m_pMachineNext)
        pProgram->m_pMachineNext->m_pMachinePrev = pProgram->m_pMachinePrev;
    else
        m_pLast = pProgram->m_pMachinePrev;
    pProgram->m_pMachine = nullptr;
    pProgram->m_pMachinePrev = nullptr;
    pProgram->m_pMachineNext = nullptr;
    --m_nPrograms;
    // Last, since this may destroy the program.
    pProgram->Release();
}

QCLASS_REGISTER(CQPrgVM, CQObject)
