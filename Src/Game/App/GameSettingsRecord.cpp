/*
 * Zeroes the whole multiplayer settings record first, then sets the fields whose default is not
 * zero.
 */
#include "Src/Game/App/GameSettingsRecord.h"

#include <cstring>

#include "library/net/TGameSettings.h"

void InitGameSettings(TGameSettings& settings)
{
    std::memset(&settings, 0, sizeof settings);
    settings.m_uType = TGameSettings::TYPE_NONE;
    settings.m_uFlags = TGameSettings::FLAG_DEFAULT;
    settings.m_uRace = 1;
    settings.m_ucColour = TGameSettings::COLOUR_NONE;
}
