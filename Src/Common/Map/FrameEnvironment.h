#pragma once
// The frame environment: the light colours, sun angles, brightness, fog,
// wind and field of view the renderer lights a frame with, recomputed every
// frame from the map's own values and the environment changers near the
// point the camera looks at. Binary32 values, in the members' fixed order.
#include <cstdint>

struct TFrameEnvironment
{
    // Slots of m_afValues: five colours of three floats, then nine floats.
    enum : int
    {
        FOG = 0,
        SUN = 3,
        SUN_UNIT = 6,
        AMBIENT = 9,
        AMBIENT_UNIT = 12,
        BRIGHTNESS = 15,
        BRIGHTNESS_UNIT = 16,
        FOG_DISTANCE = 17,
        SUN_ALTITUDE = 18,
        SUN_ALTITUDE_UNIT = 19,
        SUN_AZIMUTH = 20,
        SUN_AZIMUTH_UNIT = 21,
        WIND_POWER = 22,
        FOV = 23,
        VALUE_COUNT = 24,
    };

    float m_afValues[VALUE_COUNT] = {};

    // Set 0 lights the world and the terrain, set 1 the units.
    const float* SunColor(int iSet) const { return &m_afValues[iSet ? SUN_UNIT : SUN]; }
    const float* AmbientColor(int iSet) const { return &m_afValues[iSet ? AMBIENT_UNIT : AMBIENT]; }
    float Brightness(int iSet) const { return m_afValues[iSet ? BRIGHTNESS_UNIT : BRIGHTNESS]; }
    float& SunAltitude(int iSet) { return m_afValues[iSet ? SUN_ALTITUDE_UNIT : SUN_ALTITUDE]; }
    float& SunAzimuth(int iSet) { return m_afValues[iSet ? SUN_AZIMUTH_UNIT : SUN_AZIMUTH]; }
    float SunAltitude(int iSet) const { return m_afValues[iSet ? SUN_ALTITUDE_UNIT : SUN_ALTITUDE]; }
    float SunAzimuth(int iSet) const { return m_afValues[iSet ? SUN_AZIMUTH_UNIT : SUN_AZIMUTH]; }
};

// An altitude above 90 degrees seen from the other side: 90 - |a - 90|.
inline float FoldSunAltitude(float fAltitude)
{
    const float fOff = fAltitude - 90.0f;
    return 90.0f - (fOff < 0.0f ? -fOff : fOff);
}
