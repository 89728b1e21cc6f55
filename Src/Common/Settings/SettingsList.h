#pragma once
// CSettingsList: one section of the user's settings store. Its values sit
// directly in the section (no "$vars" child), and it holds no sections of its
// own, so the store has two levels only.
#include "library/foundation/CQVarList.h"

class CSettingsList : public CQVarList
{
    QCLASS_DECLARE(CSettingsList)

public:
    CSettingsList() = default;
    ~CSettingsList() override = default;

    // Takes the source's plain values; values that hold objects (a section
    // nested in a section of the file) are dropped, since a list keeps no
    // children and a held ini section would outlive the file it belongs to.
    bool LoadVars(CQVarObject& source) override;
    // Always none.
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;
    // The null id: values are stored at the top of the target.
    CQSID GetStoreKey() override;
};
