#pragma once
// The application's configuration values as other parts of the game read
// them: the base application's GetConfigValue when one runs, else a store
// installed for programs without one (tools, tests), else the defaults.
class CQVarObject;

int GetAppConfigInt(const char* pszName, int iDefault);
// Not owned; null removes it.
void SetAppConfigStore(CQVarObject* pStore);
