#pragma once
// The program library: owns compiled programs. Nothing loads program files:
// the setting "programs_folder" is read at start-up and no program is loaded
// from it; programs are built in memory.
#include <vector>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

class CQPrg;

class CQPrgCompiler : public CQObject
{
    QCLASS_DECLARE(CQPrgCompiler)

public:
    CQPrgCompiler() = default;
    // Ends every listed program and releases it.
    ~CQPrgCompiler() override;
    CQPrgCompiler(const CQPrgCompiler&) = delete;
    CQPrgCompiler& operator=(const CQPrgCompiler&) = delete;

    // Visits every listed program that has been stepped; no output.
    virtual void CollectStatistics();
    // A new, empty program, not added to the list.
    virtual CQPrg* CreateProgram();

    // Takes a reference.
    void AddProgram(CQPrg* pProgram);
    int GetProgramCount() const { return static_cast<int>(m_Programs.size()); }
    int GetStatisticsVisits() const { return m_nStatisticsVisits; }

    // Remembers the configured folder (the default when none is configured)
    // and loads nothing from it.
    void ReadProgramsFolder(const char* pszConfigured);
    const CQString& GetProgramsFolder() const { return m_strProgramsFolder; }

    static const char* const s_pszDefaultProgramsFolder;

private:
    std::vector<CQPrg*> m_Programs;
    CQString m_strProgramsFolder;
    int m_nStatisticsVisits = 0;
};
