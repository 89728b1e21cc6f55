#pragma once
// IBuildingRadars: the radar a building carries while its "radar_range" is
// not 0 (the human faction's radar controller, which scans for moving
// enemies). The default is the radar's own (HumanRadar.cpp); tests install
// their own.
#include "library/foundation/TFixp.h"

class Building;

class IBuildingRadars
{
public:
    virtual ~IBuildingRadars() = default;
    // Finds the building's radar controller, or creates and attaches one,
    // and sets its range.
    virtual void SetRadarRange(Building& /*kBuilding*/, TFixp /*xRange*/) {}

    static IBuildingRadars& Get();
    // Not owned; null restores the default.
    static void SetCurrent(IBuildingRadars* pRadars);
};

// Finds or attaches the building's CRadarController and sets its radius.
IBuildingRadars& DefaultBuildingRadars();
