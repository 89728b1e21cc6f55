/*
 * The table lives in static storage, so registering needs no allocation or prior set-up, and the
 * create and destroy passes read it back through the pointers it keeps.
 */
#include "library/shell/AppModule.h"

namespace
{
struct TModuleTable
{
    // The table never deletes a module, so each one must outlive the last pass.
    AppModule* apModules[AppModule::GROUP_COUNT][AppModule::GROUP_SIZE];
    int aiCount[AppModule::GROUP_COUNT];
};

// Zero-initialised before any static initialiser registers into it.
constinit TModuleTable s_Table = {};
}  // namespace

bool AppModule::Register(AppModule* pModule)
{
    // The 65th registration is refused, and a module registered twice is called twice.
    if (!pModule || s_Table.aiCount[0] >= GROUP_SIZE)
        return false;
    s_Table.apModules[0][s_Table.aiCount[0]++] = pModule;
    return true;
}

int AppModule::GetCount(int iGroup)
{
    return iGroup >= 0 && iGroup < GROUP_COUNT ? s_Table.aiCount[iGroup] : 0;
}

void AppModule::CallCreate()
{
    for (int iGroup = 0; iGroup < GROUP_COUNT; ++iGroup)
    {
        for (int i = 0; i < s_Table.aiCount[iGroup]; ++i)
            s_Table.apModules[iGroup][i]->OnAppCreate();
    }
}

void AppModule::CallDestroy()
{
    for (int iGroup = 0; iGroup < GROUP_COUNT; ++iGroup)
    {
        for (int i = 0; i < s_Table.aiCount[iGroup]; ++i)
            s_Table.apModules[iGroup][i]->OnAppDestroy();
    }
}
