#pragma once
// Object definitions: one CObjectDef per definition (an entry of the data
// tree whose type word names a world-object class, with the values of its
// subtree), and CData::ObjDefSet, the generic definition of an id with its
// faction-slot variants 1 to 12.
#include <cstdint>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CRes.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"

class CGLNode;
class CObjectDefTags;
class CObjectDef;
struct TClassRecord;
struct TVarTreeItem;

// One stat of a definition.
struct TStatRecord : CQHeapObject
{
    TVarTreeItem* m_pItem = nullptr;   // the stat's entry under "stats"
    fixp m_kValue;
    float m_fPercent = 0.0f;
    float m_fFlat = 0.0f;
    TVarTreeItem* m_pBase = nullptr;   // the entry holding the base value
};

// (flat + base) * (percent + 100) / 100, each step in 32-bit floats.
float ComputeStatValue(const TStatRecord& record, float fBase);

class CObjectDef : public CQObject
{
    QCLASS_DECLARE(CObjectDef)

public:
    using TStatList = std::vector<TStatRecord*, CQSTLAllocator<TStatRecord*>>;

    CObjectDef();
    CObjectDef(const CObjectDef&) = delete;
    CObjectDef& operator=(const CObjectDef&) = delete;
    ~CObjectDef() override;

    virtual bool IsGameDef() const { return false; }
    virtual bool IsTemplateDef() const { return false; }
    // A new tag set made from the source (empty without one).
    virtual void SetTagSet(CObjectDef* pSource);
    virtual bool InitFromTree(TVarTreeItem* pEntry);
    // Same class, slot, id and class record, a deep copy of the tree;
    // PostLoad runs on the copy when asked.
    virtual CObjectDef* Clone(bool bPostLoad);
    virtual bool PostLoad();

    TStatRecord* FindStat(CQSID sidName) const;
    // The definition's value of that name (its tree), or null.
    CQVariant* FindVar(CQSID sidName) const;
    CQString GetIdText() const { return m_kId.GetText(); }
    // The file the entry came from ("%source%"), or empty.
    CQString GetSource() const;

    CObjectDefTags* m_spTags = nullptr;   // owned
    CQSID m_kId;
    uint8_t m_ucFactionSlot = 0;
    const TClassRecord* m_pClass = nullptr;
    CQString m_sModel;
    CQVarTree* m_spTree = nullptr;        // one reference
    TVarTreeItem* m_pEntry = nullptr;     // the entry the tree belongs to
    TStatList m_lstStats;
    CRes m_kCost;
    int32_t m_aiCounters[8] = {};
    // What the definition's actors did in this game, for the statistics.
    struct TTotals
    {
        int m_iDamageDone = 0;
        int m_iDamageTaken = 0;
        int m_iHealingDone = 0;
        int m_iHealingReceived = 0;
        int m_iDeaths = 0;
        int m_iKills = 0;
    };
    TTotals m_kTotals;
    int m_iMaxAlive = -1;
    int m_iMaxOnscreen = -1;
    int m_iDiscardArea = -1;
    int m_iOffscreenMode = 0;
    float m_fOffscreenThreshold = 100.0f;
    float m_afBlodDist[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    int m_iBlodMin = -1;
    int m_iBlodMax = -1;
    CQObject* m_pAttached = nullptr;      // owned
    // The logic nodes the first started game object of the definition
    // leaves for later ones (owned; null until then).
    CGLNode* m_pLogicTemplate = nullptr;
    CData::TObjectList m_lstGame;         // owned, the game's

private:
    void ClearStats();
    void ReadStats();
    void ReadTags();
};

class CData::ObjDefSet : public CQObject
{
    QCLASS_DECLARE(ObjDefSet)

public:
    ObjDefSet() = default;
    ObjDefSet(const ObjDefSet&) = delete;
    ObjDefSet& operator=(const ObjDefSet&) = delete;
    // Deletes all 13 definitions and the templates.
    ~ObjDefSet() override;

    static ObjDefSet* Create() { return new ObjDefSet; }

    // Slot 0: every slot 1..12. Builds where a template exists or the generic
    // definition is "faction_specific".
    void BuildSlotDef(CData& data, int iSlot);
    // Slot 0: every slot 1..12.
    void ReleaseSlotEntry(int iSlot);
    // The attached object of the generic definition, slots 1..12.
    void ReleaseSlotDefs();

    CObjectDef* m_apDefs[FACTION_SLOTS + 1] = {};
    TVarTreeItem* m_apSlotEntries[FACTION_SLOTS + 1] = {};   // owned, 1..12
};

// True for a class that is CWorldObject or CSelectionObject, or derives
// from one of them.
bool IsObjectDefClass(const TClassRecord* pClass);
bool IsObjectDefClassId(CQSID sidClass);
