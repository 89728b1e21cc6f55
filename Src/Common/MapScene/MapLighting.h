#pragma once
// Free helpers of the map's lighting.
class CQVarObject;

// With bForUnits the object's "sun_azimuth_unit" when it has one; otherwise
// its "sun_azimuth" (0 when it has neither).
float ReadSunAzimuth(CQVarObject& kObject, bool bForUnits);
