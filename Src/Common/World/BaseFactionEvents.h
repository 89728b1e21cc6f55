#pragma once
// What a faction tells the interface: its resources changed. The interface
// installs its own (App/BaseFactionDraw.cpp); by default nobody listens.
class CBaseFaction;

class IBaseFactionEvents
{
public:
    virtual ~IBaseFactionEvents() = default;

    virtual void OnResChanged(CBaseFaction& kFaction);

    static IBaseFactionEvents& Get();
    static void SetCurrent(IBaseFactionEvents* pEvents);
};
