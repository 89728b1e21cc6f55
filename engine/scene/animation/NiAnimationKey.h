#pragma once
// Animation keys: timed values in arrays of fixed-size records, one array per
// animated channel. Every array has a content (what the value is) and a kind
// (how values between keys are computed); every operation that depends on
// them goes through the tables of KeyTypeTable, indexed by the pair.
//
// A key array is one engine-allocated block: a u32 count just ahead of the
// first record, then the records packed at the pair's key size. Keys are in
// ascending time order with distinct times.
#include <cstddef>
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiQuaternion.h"

class NiSceneStream;

enum KeyContent : uint32_t
{
    KEYCONTENT_FLOAT = 0,
    KEYCONTENT_POS = 1,
    KEYCONTENT_ROT = 2,
    KEYCONTENT_COLOR = 3,
    KEYCONTENT_TEXT = 4,
    KEYCONTENT_BOOL = 5,
    KEYCONTENT_COUNT = 6,
};

enum KeyKind : uint32_t
{
    KEYKIND_BASE = 0,
    KEYKIND_LINEAR = 1,
    KEYKIND_BEZIER = 2,
    KEYKIND_TCB = 3,
    KEYKIND_EULER = 4,
    KEYKIND_STEP = 5,
    KEYKIND_COUNT = 6,
};

// The leading time (seconds on the owner's key-time axis) of every record.
struct AnimKey
{
    float m_fTime;
};

struct FloatKey : AnimKey
{
    float m_fValue;
};

struct PosKey : AnimKey
{
    Point3 m_kValue;
};

struct ColorKey : AnimKey
{
    ColorA m_kValue;
};

// The value byte is 0 or 1; the record is padded to 8 bytes.
struct BoolKey : AnimKey
{
    uint8_t m_ucValue;
};

// Text keys hold an engine-allocated copy of their text.
class TextKey
{
public:
    TextKey() = default;
    ~TextKey();
    TextKey(const TextKey&) = delete;
    TextKey& operator=(const TextKey&) = delete;

    // Frees the old text, then stores a copy of the new one (or null).
    void SetText(const char* pcText);
    const char* GetText() const { return m_pcText; }

    float m_fTime = 0.0f;

private:
    char* m_pcText = nullptr;
};

typedef void (*FillDerivedFunction)(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize);
typedef bool (*InsertKeyFunction)(float fTime, AnimKey*& pkKeys, uint32_t& uiCount);
typedef void (*DeleteKeyArrayFunction)(AnimKey* pkKeys);
typedef AnimKey* (*CreateKeyArrayFunction)(uint32_t uiCount);
typedef void (*CopyKeyFunction)(AnimKey* pkDest, const AnimKey* pkSource);
// Saving rotation keys snaps their near-zero components in memory.
typedef void (*SaveKeysFunction)(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount);
typedef bool (*KeysEqualFunction)(const AnimKey& kA, const AnimKey& kB);
// Results are written to the value type of the content (Point3 for the
// derivatives; the bool base entries write a false byte).
typedef void (*DerivativeFunction)(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult);
typedef void (*InterpolateFunction)(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult);
typedef float (*CurvatureBoundFunction)(const AnimKey* pkKeys, uint32_t uiCount);
// Null for a count the bytes left cannot hold (the reader is then failed).
typedef AnimKey* (*LoadKeysFunction)(NiSceneStream& kStream, uint32_t uiCount);

// The size table and the twelve operation tables. Entries of pairs that are
// not registered are null (size 0). Filled once at start-up, read-only after.
struct KeyTypeTable
{
    static constexpr uint32_t ENTRIES = (uint32_t)KEYCONTENT_COUNT * (uint32_t)KEYKIND_COUNT;

    uint8_t m_aucKeySize[ENTRIES];
    FillDerivedFunction m_apfnFillDerived[ENTRIES];
    InsertKeyFunction m_apfnInsertKey[ENTRIES];
    DeleteKeyArrayFunction m_apfnDeleteKeyArray[ENTRIES];
    CreateKeyArrayFunction m_apfnCreateKeyArray[ENTRIES];
    CopyKeyFunction m_apfnCopyKey[ENTRIES];
    SaveKeysFunction m_apfnSaveKeys[ENTRIES];
    KeysEqualFunction m_apfnKeysEqual[ENTRIES];
    DerivativeFunction m_apfnSecondDerivative[ENTRIES];
    DerivativeFunction m_apfnFirstDerivative[ENTRIES];
    InterpolateFunction m_apfnInterpolate[ENTRIES];
    CurvatureBoundFunction m_apfnCurvatureBound[ENTRIES];
    LoadKeysFunction m_apfnLoadKeys[ENTRIES];

    // Out-of-range codes map to an entry that is never registered.
    static uint32_t Index(uint32_t uiContent, uint32_t uiKind)
    {
        return (uiContent < KEYCONTENT_COUNT && uiKind < KEYKIND_COUNT)
                   ? uiContent * (uint32_t)KEYKIND_COUNT + uiKind
                   : (uint32_t)KEYCONTENT_TEXT * (uint32_t)KEYKIND_COUNT;
    }
};

extern KeyTypeTable g_kKeyTypeTable;

// One entry of a pair's registration.
struct KeyTypeEntries
{
    uint8_t m_ucKeySize;
    FillDerivedFunction m_pfnFillDerived;
    InsertKeyFunction m_pfnInsertKey;
    DeleteKeyArrayFunction m_pfnDeleteKeyArray;
    CreateKeyArrayFunction m_pfnCreateKeyArray;
    CopyKeyFunction m_pfnCopyKey;
    SaveKeysFunction m_pfnSaveKeys;
    KeysEqualFunction m_pfnKeysEqual;
    DerivativeFunction m_pfnSecondDerivative;
    DerivativeFunction m_pfnFirstDerivative;
    InterpolateFunction m_pfnInterpolate;
    CurvatureBoundFunction m_pfnCurvatureBound;
    LoadKeysFunction m_pfnLoadKeys;
};

// Writes a pair's entries once; later calls for the pair do nothing.
void RegisterKeyType(uint32_t uiContent, uint32_t uiKind, const KeyTypeEntries& kEntries);
// Registers all 21 pairs; any module may call it, in any order.
void RegisterAllKeyTypes();

inline uint8_t GetKeySize(uint32_t uiContent, uint32_t uiKind)
{
    return g_kKeyTypeTable.m_aucKeySize[KeyTypeTable::Index(uiContent, uiKind)];
}
// True for the 21 registered pairs.
inline bool IsKeyTypeRegistered(uint32_t uiContent, uint32_t uiKind)
{
    return GetKeySize(uiContent, uiKind) != 0;
}

inline AnimKey* GetKeyAt(AnimKey* pkKeys, uint32_t uiIndex, uint8_t ucSize)
{
    return reinterpret_cast<AnimKey*>(reinterpret_cast<char*>(pkKeys) + (size_t)uiIndex * ucSize);
}
inline const AnimKey* GetKeyAt(const AnimKey* pkKeys, uint32_t uiIndex, uint8_t ucSize)
{
    return reinterpret_cast<const AnimKey*>(reinterpret_cast<const char*>(pkKeys) + (size_t)uiIndex * ucSize);
}

// The search of the interpolating routines, from the cached index (reset to 0
// when past the array or later than the time): true with the pair's first key
// in uiLastIndex (the second follows it) and the fraction between them; false
// when no key after the cached one reaches the time (count >= 2).
inline bool FindKeyPair(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize, uint32_t& uiLastIndex,
                        float& fU)
{
    if (uiLastIndex >= uiCount || GetKeyAt(pkKeys, uiLastIndex, ucSize)->m_fTime > fTime)
        uiLastIndex = 0;
    uint32_t j = uiLastIndex + 1;
    while (j < uiCount && GetKeyAt(pkKeys, j, ucSize)->m_fTime < fTime)
    {
        uiLastIndex = j;
        j++;
    }
    if (j == uiCount)
        return false;
    const float fTime0 = GetKeyAt(pkKeys, uiLastIndex, ucSize)->m_fTime;
    fU = (fTime - fTime0) / (GetKeyAt(pkKeys, j, ucSize)->m_fTime - fTime0);
    return true;
}

// Block helpers shared by the pairs' creation and deletion routines. The
// records are zeroed; the count prefix sits just ahead of the first one.
AnimKey* AllocateKeyArray(uint32_t uiCount, uint8_t ucSize);
void DeleteKeyArray(AnimKey* pkKeys);
uint32_t GetKeyArrayCount(const AnimKey* pkKeys);

// Routines shared by pairs whose records have the same layout: the 16-byte
// records (position, float Bezier) and the 20-byte ones (time and four floats:
// colour and the plain rotation kinds).
AnimKey* CreateKeys16(uint32_t uiCount);
AnimKey* CreateKeys20(uint32_t uiCount);
void CopyKey20(AnimKey* pkDest, const AnimKey* pkSource);
bool KeysEqual20(const AnimKey& kA, const AnimKey& kB);
AnimKey* LoadKeys20(NiSceneStream& kStream, uint32_t uiCount);
// u < 1: key0's four floats, else key1's.
void InterpolateStep20(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult);

// Value streaming of the animation records: raw floats, the quaternion as w,
// x, y, z. Writing a quaternion first sets its components of magnitude at
// most 1e-8 to 0 in place, so that the saved object equals its reloaded copy.
void ReadAnimPoint3(NiSceneStream& kStream, Point3& kValue);
void WriteAnimPoint3(NiSceneStream& kStream, const Point3& kValue);
void ReadAnimColorA(NiSceneStream& kStream, ColorA& kValue);
void WriteAnimColorA(NiSceneStream& kStream, const ColorA& kValue);
void ReadAnimQuaternion(NiSceneStream& kStream, Quaternion& kValue);
void WriteAnimQuaternion(NiSceneStream& kStream, Quaternion& kValue);

// Bytes per key of a pair's stream form (0 when it has none); the minimum for
// the Euler kind, whose keys carry their channels.
uint32_t GetKeyStreamSize(uint32_t uiContent, uint32_t uiKind);

// Loads uiCount keys of a pair read from a file. A pair that is not
// registered, a base kind (which has no stream form) or a count that the bytes
// left cannot hold fails the stream's reader and gives null, so that the
// object reading them fails its load. A count of 0 gives null and no failure.
AnimKey* LoadKeyArray(NiSceneStream& kStream, uint32_t uiContent, uint32_t uiKind, uint32_t uiCount);

// The value at a time, searching from the caller's cached index and updating
// it (count >= 1). A rotation array of the Euler kind goes to its key's
// channels, whose own cached indices are used.
float InterpolateFloatKeys(float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                           uint32_t& uiLastIndex);
Point3 InterpolatePosKeys(float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                          uint32_t& uiLastIndex);
Quaternion InterpolateRotKeys(float fTime, AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                              uint32_t& uiLastIndex);
ColorA InterpolateColorKeys(float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                            uint32_t& uiLastIndex);
bool InterpolateBoolKeys(float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                         uint32_t& uiLastIndex);

// The value at a time without a cache: an empty array gives the content's
// empty value; times outside the keys clamp to the end keys.
float EvaluateFloatKeys(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize);
Point3 EvaluatePosKeys(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize);
Quaternion EvaluateRotKeys(float fTime, AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize);
ColorA EvaluateColorKeys(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize);
// Always the step kind.
bool EvaluateBoolKeys(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize);

// The index of the first key later than the time (the count when none) and
// true; a key at exactly the time gives its index and false.
bool FindKeyInsertIndex(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize, uint32_t& uiIndex);

// The first steps of every kind's InsertKey: a new zeroed array of count + 1
// keys with the new key at uiIndex, holding the time and the old array's value
// there. Null when a key has exactly that time. The old array is untouched.
AnimKey* PrepareKeyInsert(uint32_t uiContent, uint32_t uiKind, float fTime, AnimKey* pkKeys, uint32_t uiCount,
                          uint32_t& uiIndex);

// The keys with start <= time <= end, copied into a new array with their
// times reduced by start; (null, 0) when none. The Euler kind always gives
// one new Euler key.
void CopyKeysInRange(uint32_t uiContent, uint32_t uiKind, const AnimKey* pkKeys, uint32_t uiCount, float fStart,
                     float fEnd, AnimKey*& pkNewKeys, uint32_t& uiNewCount);

// Adds keys at start and end (unless the array is one key at start).
void ExtendKeysToRange(uint32_t uiContent, uint32_t uiKind, AnimKey*& pkKeys, uint32_t& uiCount, float fStart,
                       float fEnd);
