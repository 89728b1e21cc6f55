#pragma once
// The settings object behind the application's GetConfigValue and
// SetConfigValue ("LOCAL/Cfg/Settings.ini"). Until the settings store
// exists, a property list loaded from the ini answers.
class CQVarObject;

class IGameSettings
{
public:
    virtual ~IGameSettings() = default;

    // A missing file leaves the settings empty; false then.
    virtual bool Load(const char* pszPath) = 0;
    // Hands the settings that configure subsystems to them.
    virtual void Apply() = 0;
    virtual bool Save() = 0;
    // What the application's configuration lookups read and write.
    virtual CQVarObject* GetVars() = 0;
};

IGameSettings* CreateGameSettings();
