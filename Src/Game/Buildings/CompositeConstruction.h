#pragma once
// CCompositeConstruction: the site of a composite building, standing for its
// main part. It carries the other parts and the ground decals of the
// composite description ("data/db/Composite/<name>.ini"), keeps their
// offsets and angles in step when it is turned or moved, and on completion
// creates them beside the building and hands them to it.
#include <cstdint>
#include <vector>

#include "Src/Common/Map/MapDetails.h"
#include "Src/Game/Buildings/Construction.h"

class CDecal;
class CWorldObject;

// The main part's entry: the first of the id, else (or without an id) the
// first entry; null without entries.
const TCompositeObject* ChooseCompositeMainPart(const TComposite& kComposite, const CQSID& sidMain);
// The current map's composite description of that name into out, and its
// main part; null without a map, a description or a main part.
const TCompositeObject* LoadCompositeMainPart(const char* pszName, const CQSID& sidMain, TComposite& out);

// A part or decal of a composite, relative to the main part.
struct TCompositeItem
{
    CQSID m_sidId;
    CQString m_strClass;   // decals: the decal object's class
    Vec3 m_kOffset{};
    TFixp m_xScale{};
    TFixp m_xRoll{}, m_xPitch{}, m_xYaw{};   // parts, degrees
    TFixp m_xRotation{};                       // decals, radians
    int32_t m_iLayer = 0;
    int32_t m_iOrder = 0;
};
struct TCompositeItemEntry
{
    TCompositeItem m_kCurrent;   // offset turned with the whole, world angles
    TCompositeItem m_kLocal;
};

// The item entries of a description relative to its main part: every
// object but the main one, and every decal whose id names a decal
// definition.
void CollectCompositeItems(const TComposite& kComposite, const TCompositeObject& kMain,
                           std::vector<TCompositeItemEntry>& rvecParts, std::vector<TCompositeItemEntry>& rvecDecals);
// Turns the entries by Rz(yaw) Rx(pitch) Ry(roll) (degrees): offsets turned,
// part angles added, decal rotations the yaw in radians plus their own.
void TurnCompositeItems(TFixp xRoll, TFixp xPitch, TFixp xYaw, std::vector<TCompositeItemEntry>& rvecParts,
                        std::vector<TCompositeItemEntry>& rvecDecals);
// A composite's scale: 0 (a description without "scale") keeps the
// object's own, which a zero scale would collapse.
void ApplyCompositeScale(CWorldObject& kObject, TFixp xScale);
// A decal of the entry at the point, registered with the map: its
// definition picked with the application's generator, its class one
// derived from CDecal; null when either is missing.
CDecal* CreateCompositeDecal(BaseMap& kMap, const TCompositeItem& kItem, const Vec3& kAt);
// The decal at a new point with the entry's rotation and scale.
void PlaceCompositeDecal(BaseMap& kMap, CDecal& kDecal, const TCompositeItem& kItem, const Vec3& kAt);

class CCompositeConstruction : public CConstruction
{
    QCLASS_DECLARE(CCompositeConstruction)

public:
    CCompositeConstruction();

    // Until completion only the site moves and turns: its entries keep
    // their offsets and angles for the parts and decals made then.
    void SetAngles(TFixp xRoll, TFixp xPitch, TFixp xYaw) override;
    // The building, then its parts and decals, handed to it when it is a
    // composite building (which then owns them).
    CMapObject* Complete() override;

    const TCompositeObject& GetMainPart() const { return m_kMain; }
    const std::vector<TCompositeItemEntry>& GetPartEntries() const { return m_vecParts; }
    const std::vector<TCompositeItemEntry>& GetDecalEntries() const { return m_vecDecals; }

private:
    friend class CompositeBuilding;

    TCompositeObject m_kMain;
    std::vector<TCompositeItemEntry> m_vecParts;
    std::vector<TCompositeItemEntry> m_vecDecals;
};
