#pragma once
// Detail lists: grass, trees, bushes and ground fog, kept per list key in
// buckets of one terrain patch each, a bucket holding groups of entries of
// one object definition. In the map file an entry is the text
// "x,y,z,roll,pitch,yaw,scale,zoffset".
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

struct TDetailEntry
{
    TFixp m_xRoll{}, m_xPitch{}, m_xYaw{}, m_xScale{};
    TFixp m_xX{}, m_xY{}, m_xZ{}, m_xZOffset{};
};

struct TDetailGroup
{
    CQSID m_sidDefinition;
    std::vector<TDetailEntry, CQSTLAllocator<TDetailEntry>> m_vecEntries;
};

struct TDetailSet
{
    using TBucket = std::vector<TDetailGroup, CQSTLAllocator<TDetailGroup>>;

    CQSID m_sidListKey;
    // Sized to the map's patch grid (at least 1 x 1); entries beyond it go
    // to the nearest edge bucket.
    int m_iColumns = 1;
    int m_iRows = 1;
    std::vector<TBucket, CQSTLAllocator<TBucket>> m_vecBuckets;

    void Resize(int iColumns, int iRows);
    TBucket& Bucket(int i, int j) { return m_vecBuckets[static_cast<size_t>(i + j * m_iColumns)]; }
    const TBucket& Bucket(int i, int j) const { return m_vecBuckets[static_cast<size_t>(i + j * m_iColumns)]; }
    // Files the entry into the bucket of its position (patch world size
    // fPatchSize), in the group of the definition.
    void Add(CQSID sidDefinition, const TDetailEntry& kEntry, float fPatchSize);
    size_t CountEntries() const;
};
using TDetailSetList = std::vector<TDetailSet, CQSTLAllocator<TDetailSet>>;

// Missing trailing fields read 0, except scale, which reads 1 when fewer
// than seven fields are given; an empty field reads 0.
TDetailEntry ParseDetailText(const char* pszText);
// "%G" fields; roll, pitch, yaw, scale and z offset empty when 0.
CQString FormatDetailText(const TDetailEntry& kEntry);

// A composite: objects and decals placed together, read from
// "data/db/Composite/<name>.ini" (children "objects" and "decals").
struct TCompositeObject
{
    CQSID m_sidId;
    TFixp m_axOffset[3] = {};
    TFixp m_xZOffset{}, m_xScale{}, m_xRoll{}, m_xPitch{}, m_xYaw{}, m_xHalfLength{};
};
struct TCompositeDecal
{
    CQSID m_sidId;
    CQString m_strClass;
    float m_afOffset[3] = {};
    TFixp m_xScale{}, m_xRotation{};
    int32_t m_iLayer = 0;
    int32_t m_iOrder = 0;
};
struct TComposite
{
    std::vector<TCompositeObject, CQSTLAllocator<TCompositeObject>> m_vecObjects;
    std::vector<TCompositeDecal, CQSTLAllocator<TCompositeDecal>> m_vecDecals;
};

// A composite name is a file title: empty names and names holding '/',
// '\\' or ".." are refused.
bool IsCompositeNameSafe(const char* pszName);
