#pragma once
// The game's object definition: the base definition with a placement
// record ("place") and named sounds ("sounds"); a faction-slot variant
// takes the cost of its generic definition.
#include <vector>

#include "Src/Common/Data/CObjectDef.h"
#include "library/foundation/TFixp.h"

class CGameObjectDef : public CObjectDef
{
    QCLASS_DECLARE(CGameObjectDef)

public:
    struct TPlaceInfo
    {
        CQSID m_sidPlaceOnId;
        TFixp m_kStickyRadius {0};
        bool m_bNeutralOnly = false;
    };
    struct TSound
    {
        CQSID m_sidName;
        CQString m_strSound;
    };
    using TSoundList = std::vector<TSound, CQSTLAllocator<TSound>>;

    CGameObjectDef() = default;
    ~CGameObjectDef() override;

    bool InitFromTree(TVarTreeItem* pEntry) override;
    CObjectDef* Clone(bool bPostLoad) override;
    bool PostLoad() override;

    // Null when the definition has no "place".
    const TPlaceInfo* GetPlaceInfo() const { return m_pPlace; }
    // The "place" of a definition's tree; false when it has none.
    static bool ReadPlaceInfo(CQVarTree* pTree, TPlaceInfo& out);
    const TSoundList& GetSounds() const { return m_lstSounds; }
    // The named sounds of a definition tree's "sounds" block, in order.
    static TSoundList ReadSounds(CQVarTree* pTree);
    // A game definition's own list; read from the tree of any other.
    static TSoundList SoundsOf(const CObjectDef* pDef);

    // What the definition's actors did in this game, for the statistics.
    struct TTotals
    {
        int m_iDamageDone = 0;
        int m_iDamageTaken = 0;
        int m_iHealingDone = 0;
        int m_iHealingReceived = 0;
        int m_iDeaths = 0;
    };
    TTotals& GetTotals() { return m_kTotals; }

private:
    TPlaceInfo* m_pPlace = nullptr;
    TSoundList m_lstSounds;
    TTotals m_kTotals;
};
