#pragma once
// What a faction tells the interface: its resources changed. The interface
// installs its own (App/BaseFactionDraw.cpp); by default nobody listens.
#include "library/foundation/TInstalled.h"

class CBaseFaction;

class IBaseFactionEvents : public TInstalled<IBaseFactionEvents>
{
public:
    virtual ~IBaseFactionEvents() = default;

    virtual void OnResChanged(CBaseFaction& kFaction);
};
