#pragma once
// The settings object behind the application's GetConfigValue and
// SetConfigValue ("LOCAL/Cfg/Settings.ini"), backed by the settings store
// (CSettings).
class CQVarObject;

class IGameSettings
{
public:
    virtual ~IGameSettings() = default;

    // A missing file leaves the store's defaults; false then.
    virtual bool Load(const char* pszPath) = 0;
    // Hands the settings that configure subsystems to them.
    virtual void Apply() = 0;
    virtual bool Save() = 0;
    // What the application's configuration lookups read and write.
    virtual CQVarObject* GetVars() = 0;
};

IGameSettings* CreateGameSettings();
