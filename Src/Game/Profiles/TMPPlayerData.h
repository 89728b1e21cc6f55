#pragma once
// The record of a player of a multiplayer game that the staging room keeps
// and the map start and the player account carry.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

class CQNetAddress;

// What the staging room knows of one player that the start carries: name,
// race, lobby slot, queue player and the items brought into the game.
struct TMPPlayerData
{
    // One item a player brings: its slots, slot number, the item (template
    // id and level) and a flag.
    struct TItem
    {
        CQSID m_sidSlot;
        CQSID m_sidSecondSlot;
        int32_t m_iSlot = 0;
        int32_t m_iTemplateId = 0;
        int32_t m_iLevel = 0;
        bool m_bFlag = false;
    };
    using TItemList = std::vector<TItem, CQSTLAllocator<TItem>>;

    CQString m_strName;
    int32_t m_iRace = 1;
    uint8_t m_ucLobbySlot = 255;
    uint8_t m_ucQueuePlayer = 255;
    uint8_t m_ucColor = 255;
    TItemList m_lstItems;

    // The staging room's record (GameLobbyPlayers.h).
    enum : uint8_t { NO_COLOR = 255, NO_SLOT = 255 };
    enum : int32_t { NO_OVERRIDE = 8 };
    virtual ~TMPPlayerData() = default;

    // Bytes 0 to 3 of the position word: position (1-based, 0 not seated),
    // requested position, requested side, placement pending.
    uint8_t Position() const { return static_cast<uint8_t>(m_uPositionWord); }
    uint8_t RequestedPosition() const { return static_cast<uint8_t>(m_uPositionWord >> 8); }
    uint8_t RequestedSide() const { return static_cast<uint8_t>(m_uPositionWord >> 16); }
    bool IsPending() const { return static_cast<uint8_t>(m_uPositionWord >> 24) != 0; }
    // 0 while not seated.
    int Side() const { return Position() ? (Position() - 1) / 3 + 1 : 0; }
    bool SlotChangeIndicator() const { return RequestedPosition() != 0 || RequestedSide() != 0; }
    static uint32_t PackPosition(uint8_t ucPosition, uint8_t ucRequested, uint8_t ucSide, uint8_t ucPending)
    {
        return ucPosition | (uint32_t(ucRequested) << 8) | (uint32_t(ucSide) << 16) | (uint32_t(ucPending) << 24);
    }

    // The colour of "PlayerColors" as 0xRRGGBB (ColorValueFromFloats).
    uint32_t m_uColorValue = 0;
    uint8_t m_ucPreviousColor = NO_COLOR;
    uint32_t m_uPositionWord = 0;
    uint32_t m_uChecksum = 0;
    std::shared_ptr<CQNetAddress> m_spPublicAddress;
    std::shared_ptr<CQNetAddress> m_spPrivateAddress;
    std::vector<uint8_t> m_vecReportData;
    uint32_t m_uCookie = 0;
    uint8_t m_bReady = 0;
    uint8_t m_ucLoadingPercent = 0;
    int32_t m_iSlotOverride = NO_OVERRIDE;
    CQVarObjectPtr m_spUserData;
    CQVarObjectPtr m_spUserPrefs;
    CQVarObjectPtr m_spUserLogo;
    int32_t m_iConnectionState = 0;
};
using TMPPlayerDataList = std::vector<TMPPlayerData, CQSTLAllocator<TMPPlayerData>>;
