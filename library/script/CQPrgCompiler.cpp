/*
 * Keeps a list of programs with one reference held per entry, hands out new empty ones, and stores
 * the folder setting as text; the destructor ends and releases what is listed.
 */
#include "library/script/CQPrgCompiler.h"

#include "library/script/CQPrg.h"

const char* const CQPrgCompiler::s_pszDefaultProgramsFolder = "DATA/DB/Programs/*.prg";

CQPrgCompiler::~CQPrgCompiler()
{
    for (CQPrg* pProgram : m_Programs)
    {
        pProgram->End();
        pProgram->Release();
    }
    m_Programs.clear();
}

void CQPrgCompiler::CollectStatistics()
{
    for (CQPrg* pProgram : m_Programs)
        if (pProgram->GetStepCount() != 0)
            ++m_nStatisticsVisits;
}

CQPrg* CQPrgCompiler::CreateProgram()
{
    return new CQPrg;
}

// Null is ignored; a program added twice is listed twice, with two references.
void CQPrgCompiler::AddProgram(CQPrg* pProgram)
{
    if (!pProgram)
        return;
    pProgram->AddRef();
    m_Programs.push_back(pProgram);
}

void CQPrgCompiler::ReadProgramsFolder(const char* pszConfigured)
{
    m_strProgramsFolder = pszConfigured && *pszConfigured ? pszConfigured : s_pszDefaultProgramsFolder;
}

QCLASS_REGISTER(CQPrgCompiler, CQObject)
