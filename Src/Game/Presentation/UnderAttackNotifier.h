#pragma once
// CUnderAttackNotifier: tells the local player that one of their units is
// attacked (a message, the advisor's line, a minimap ping and the unit's
// damage sound). An alert covers 2500 units around the attacked unit for
// 12 s, so one fight raises it once. Its entries are display state of this
// machine: outside the checksum and saved games. The map owns one.
#include <cstdint>
#include <vector>

#include "Src/Common/Map/BaseMap.h"

class Actor;

class CUnderAttackNotifier : public BaseMap::CLocalAdvisor
{
public:
    static constexpr float RADIUS = 2500.0f;
    static constexpr float DURATION = 12.0f;
    static const char* const MESSAGE;
    static const char* const SPEECH;

    // What the alert reaches outside the map; the default reads the game's
    // interface, tests install their own.
    class IHost
    {
    public:
        virtual ~IHost() = default;
        // The interface's error-message event.
        virtual void ShowMessage(const char* pszTextId);
        // A sound through the interface with its sound option.
        virtual void PlaySound(const char* pszFile, int iOption);
        static IHost& Get();
        static void SetCurrent(IHost* pHost);
    };

    struct TEntry
    {
        uint32_t m_hObject = 0;
        float m_fExpiry = 0.0f;
    };

    // The map's advisor, made on first use.
    static CUnderAttackNotifier& OfMap(BaseMap& kMap);

    void OnUnitDamaged(Actor& kUnit);
    void Announce(Actor& kUnit);

    const std::vector<TEntry>& GetEntries() const { return m_vecEntries; }

private:
    std::vector<TEntry> m_vecEntries;
};
