/*
 * Keeps animation keys as arrays of fixed-size records and drives them through a table of routines
 * indexed by value content and interpolation kind. Static initialisation fills the table; loading,
 * evaluating, inserting and copying then pick their routine by that pair. Evaluation clamps to the
 * end keys, finds the two keys around the time and passes the fraction between them to the
 * registered interpolate routine. Arrays carry their count in a header before the first key, so
 * they must be made and freed by the matching routines here. Euler rotations branch off to
 * routines of their own.
 */
#include "engine/scene/animation/NiAnimationKey.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiKeyRecords.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiRotKey.h"
#include "library/foundation/CQAllocator.h"

// The literal sizes 8, 16 and 20 in the copy, create and registration code below depend on these
// record sizes.
static_assert(sizeof(FloatKey) == 8 && sizeof(PosKey) == 16 && sizeof(ColorKey) == 20 && sizeof(BoolKey) == 8,
              "key records are packed at their key sizes");

// Zero until the registrations run; constant-initialised, so a registration
// made during another module's static initialisation is kept.
KeyTypeTable g_kKeyTypeTable = {};

namespace
{
// The count sits in the last four bytes of an 8-byte header, so that records
// holding pointers (the Euler key) stay 8-byte aligned.
constexpr size_t KEY_ARRAY_HEADER = 8;

// Marks the pairs already entered; RegisterKeyType ignores a second registration of the same pair.
bool s_abRegistered[KeyTypeTable::ENTRIES] = {};

// The cast is unchecked: a routine may only be registered for a content whose records have type T.
template <class T> T& Rec(AnimKey* pkKey) { return *static_cast<T*>(pkKey); }
template <class T> const T& Rec(const AnimKey* pkKey) { return *static_cast<const T*>(pkKey); }

// ---------------------------------------------------------------------------
// Shared record routines.
void DoNothingFill(AnimKey*, uint32_t, uint8_t) {}
// Base kinds hold no records. Their table entries point at these empty routines, so a call through
// those columns needs no null test.
void DoNothingDelete(AnimKey*) {}
void DoNothingCopy(AnimKey*, const AnimKey*) {}
void DoNothingSave(NiSceneStream&, AnimKey*, uint32_t) {}
void DoNothingInterpolate(float, const AnimKey*, const AnimKey*, void*) {}
AnimKey* CreateNone(uint32_t) { return nullptr; }
// Consumes nothing from the stream, as a base kind has no stored form.
AnimKey* LoadNone(NiSceneStream&, uint32_t) { return nullptr; }
float CurvatureZero(const AnimKey*, uint32_t) { return 0.0f; }

AnimKey* Create8(uint32_t uiCount) { return AllocateKeyArray(uiCount, 8); }

void Copy8(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, 8); }
void Copy16(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, 16); }

// Float keys.
bool FloatEqual(const AnimKey& kA, const AnimKey& kB)
{
    // The comparison is exact, without a tolerance, for both time and value.
    return kA.m_fTime == kB.m_fTime && Rec<FloatKey>(&kA).m_fValue == Rec<FloatKey>(&kB).m_fValue;
}
void FloatSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, FloatKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        kStream.WriteFloat(kKey.m_fValue);
    };
    SaveKeyRecords<FloatKey>(kStream, pkKeys, uiCount, 8, fnWrite);
}
AnimKey* FloatLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, FloatKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        kStream.ReadFloat(kKey.m_fValue);
    };
    return LoadKeyRecords<FloatKey>(kStream, uiCount, 8, Create8, 8, fnRead);
}
// fU is the fraction of the way from key 0 to key 1. Values 2 and 6 with fU 0.25 give 0.75 * 2 +
// 0.25 * 6 = 3.
void FloatLinear(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    *static_cast<float*>(pvResult) = (1.0f - fU) * Rec<FloatKey>(pkKey0).m_fValue + fU * Rec<FloatKey>(pkKey1).m_fValue;
}
// Holds the first key's value over the whole interval and changes only when the fraction reaches
// 1.
void FloatStep(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    *static_cast<float*>(pvResult) = fU < 1.0f ? Rec<FloatKey>(pkKey0).m_fValue : Rec<FloatKey>(pkKey1).m_fValue;
}

// Adds a key at fTime that carries the value the curve already has there. The content and kind are
// template arguments because the table's insert signature has no room for them. It answers false,
// with array and count untouched, when a key already has that time. On success the array is
// replaced, so pointers into the old one become invalid.
template <uint32_t CONTENT, uint32_t KIND> bool InsertPlain(float fTime, AnimKey*& pkKeys, uint32_t& uiCount)
{
    uint32_t uiIndex = 0;
    AnimKey* pkNew = PrepareKeyInsert(CONTENT, KIND, fTime, pkKeys, uiCount, uiIndex);
    if (!pkNew)
        return false;
    // The old array can go only now, since PrepareKeyInsert copies from it and evaluates it.
    DeleteKeyArray(pkKeys);
    pkKeys = pkNew;
    uiCount++;
    return true;
}

// Position keys.
bool PosEqual(const AnimKey& kA, const AnimKey& kB)
{
    return kA.m_fTime == kB.m_fTime && Rec<PosKey>(&kA).m_kValue == Rec<PosKey>(&kB).m_kValue;
}
void PosSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, PosKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        kStream.WriteFloat(kKey.m_kValue.x);
        kStream.WriteFloat(kKey.m_kValue.y);
        kStream.WriteFloat(kKey.m_kValue.z);
    };
    SaveKeyRecords<PosKey>(kStream, pkKeys, uiCount, 16, fnWrite);
}
AnimKey* PosLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, PosKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        kStream.ReadFloat(kKey.m_kValue.x);
        kStream.ReadFloat(kKey.m_kValue.y);
        kStream.ReadFloat(kKey.m_kValue.z);
    };
    return LoadKeyRecords<PosKey>(kStream, uiCount, 16, CreateKeys16, 16, fnRead);
}
// Serves as the base kind's value and derivatives, and as the second derivative of the linear and
// step kinds.
void PosZero(float, const AnimKey*, const AnimKey*, void* pvResult) { *static_cast<Point3*>(pvResult) = Point3::ZERO; }
void PosLinear(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    const Point3& kP0 = Rec<PosKey>(pkKey0).m_kValue;
    const Point3& kP1 = Rec<PosKey>(pkKey1).m_kValue;
    *static_cast<Point3*>(pvResult) = Point3(fU * kP1.x + (1.0f - fU) * kP0.x, fU * kP1.y + (1.0f - fU) * kP0.y,
                                             fU * kP1.z + (1.0f - fU) * kP0.z);
}
// The derivative is taken by the fraction, not by time: x going from 0 to 10 gives 10 even when
// the keys are 2 seconds apart.
void PosLinearD1(float, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    *static_cast<Point3*>(pvResult) = Rec<PosKey>(pkKey1).m_kValue - Rec<PosKey>(pkKey0).m_kValue;
}
void PosStep(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    *static_cast<Point3*>(pvResult) = fU < 1.0f ? Rec<PosKey>(pkKey0).m_kValue : Rec<PosKey>(pkKey1).m_kValue;
}
// The reverse of the linear kind's.
void PosStepD1(float, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    *static_cast<Point3*>(pvResult) = Rec<PosKey>(pkKey0).m_kValue - Rec<PosKey>(pkKey1).m_kValue;
}

// Colour keys; the 20-byte routines also serve the rotation records.
void ColorSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, ColorKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        kStream.WriteFloat(kKey.m_kValue.r);
        kStream.WriteFloat(kKey.m_kValue.g);
        kStream.WriteFloat(kKey.m_kValue.b);
        kStream.WriteFloat(kKey.m_kValue.a);
    };
    SaveKeyRecords<ColorKey>(kStream, pkKeys, uiCount, 20, fnWrite);
}
// Opaque black, the same value EvaluateColorKeys gives for an empty array.
void ColorBase(float, const AnimKey*, const AnimKey*, void* pvResult)
{
    *static_cast<ColorA*>(pvResult) = ColorA(0.0f, 0.0f, 0.0f, 1.0f);
}
void ColorLinear(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    const ColorA& kC0 = Rec<ColorKey>(pkKey0).m_kValue;
    const ColorA& kC1 = Rec<ColorKey>(pkKey1).m_kValue;
    const float fV = 1.0f - fU;
    *static_cast<ColorA*>(pvResult) =
        ColorA(fU * kC1.r + fV * kC0.r, fU * kC1.g + fV * kC0.g, fU * kC1.b + fV * kC0.b, fU * kC1.a + fV * kC0.a);
}

// Bool keys.
bool BoolEqual(const AnimKey& kA, const AnimKey& kB)
{
    return kA.m_fTime == kB.m_fTime && Rec<BoolKey>(&kA).m_ucValue == Rec<BoolKey>(&kB).m_ucValue;
}
void BoolSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, BoolKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        kStream.WriteU8(kKey.m_ucValue ? 1 : 0);
    };
    SaveKeyRecords<BoolKey>(kStream, pkKeys, uiCount, 8, fnWrite);
}
AnimKey* BoolLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, BoolKey& kKey) {
        uint8_t ucValue = 0;
        kStream.ReadFloat(kKey.m_fTime);
        kStream.ReadU8(ucValue);
        // Any nonzero byte is stored as 1, so BoolEqual, which compares the raw bytes, finds two
        // true keys equal.
        kKey.m_ucValue = ucValue ? 1 : 0;
    };
    // A stored key takes 5 bytes, a float and one byte, while the record in memory takes 8.
    return LoadKeyRecords<BoolKey>(kStream, uiCount, 5, Create8, 8, fnRead);
}
void BoolFalse(float, const AnimKey*, const AnimKey*, void* pvResult) { *static_cast<bool*>(pvResult) = false; }
void BoolStep(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    *static_cast<bool*>(pvResult) = (fU < 1.0f ? Rec<BoolKey>(pkKey0).m_ucValue : Rec<BoolKey>(pkKey1).m_ucValue) != 0;
}

// ---------------------------------------------------------------------------
// The cached search, the same steps for every content. T is the value type;
// every record holds its value right after the time.
template <class T> T ValueOf(const AnimKey* pkKey)
{
    // The bytes are copied from offset 4 because the record's real type is not known here; T must
    // be the plain value type of this content.
    T kValue;
    memcpy(&kValue, reinterpret_cast<const char*>(pkKey) + sizeof(float), sizeof(T));
    return kValue;
}

// The stored byte is tested instead of copied, since a bool object may not hold a byte pattern
// other than true or false.
template <> bool ValueOf<bool>(const AnimKey* pkKey) { return static_cast<const BoolKey*>(pkKey)->m_ucValue != 0; }

// Gives the value at fTime and keeps the lower key's index in uiLastIndex, so that a caller who
// passes it back helps the next search. The keys must be sorted by time and there must be at least
// one.
template <class T>
T SearchKeys(uint32_t uiContent, float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
             uint32_t& uiLastIndex)
{
    // A single key means a constant curve; the cached index is left alone.
    if (uiCount == 1)
        return ValueOf<T>(pkKeys);
    // A cached index from another (longer) array is reset there.
    float fU = 0.0f;
    if (FindKeyPair(fTime, pkKeys, uiCount, ucSize, uiLastIndex, fU))
    {
        // FindKeyPair has left the index of the pair's lower key in uiLastIndex, so the upper key
        // is the one after it.
        const AnimKey* pkKey0 = GetKeyAt(pkKeys, uiLastIndex, ucSize);
        const AnimKey* pkKey1 = GetKeyAt(pkKeys, uiLastIndex + 1, ucSize);
        T kResult{};
        InterpolateFunction pfnInterpolate = g_kKeyTypeTable.m_apfnInterpolate[KeyTypeTable::Index(uiContent, uiKind)];
        // A pair of content and kind without an interpolate routine yields the value-initialised
        // result.
        if (pfnInterpolate)
            pfnInterpolate(fU, pkKey0, pkKey1, &kResult);
        return kResult;
    }
    // No pair encloses the time, so the last key's value holds and the cache moves to that key.
    uiLastIndex = uiCount - 1;
    return ValueOf<T>(GetKeyAt(pkKeys, uiCount - 1, ucSize));
}

// The one-off form of the search: it handles an empty array, clamps at both ends and keeps no
// cached index. With linear float keys (1, 10) and (3, 20), time 0 gives 10, time 5 gives 20 and
// time 2 gives 15.
template <class T>
T EvaluateKeys(uint32_t uiContent, const T& kEmpty, float fTime, const AnimKey* pkKeys, uint32_t uiCount,
               uint32_t uiKind, uint8_t ucSize)
{
    if (uiCount == 0 || !pkKeys)
        return kEmpty;
    if (fTime < pkKeys->m_fTime)
        return ValueOf<T>(pkKeys);
    if (fTime > GetKeyAt(pkKeys, uiCount - 1, ucSize)->m_fTime)
        return ValueOf<T>(GetKeyAt(pkKeys, uiCount - 1, ucSize));
    // There is no index from an earlier call to use, so the search starts at the first key.
    uint32_t uiLastIndex = 0;
    return SearchKeys<T>(uiContent, fTime, pkKeys, uiKind, uiCount, ucSize, uiLastIndex);
}

// Fills in the kinds that need no data beyond time and value. The initialisers are positional:
// size, fill, insert, delete, create, copy, save, equal, second derivative, first derivative,
// interpolate, curvature bound, load. The second derivative comes before the first, and swapping
// two routines of the same signature would still compile.
void RegisterPlainKeyTypes()
{
    // The null insert routine tells ExtendKeysToRange that this kind cannot take keys.
    KeyTypeEntries kFloatBase = {8,       DoNothingFill, nullptr, DoNothingDelete, CreateNone,          DoNothingCopy,
                                 DoNothingSave, FloatEqual, nullptr, nullptr,       DoNothingInterpolate, nullptr,
                                 LoadNone};
    KeyTypeEntries kFloatLinear = {8,        DoNothingFill, InsertPlain<KEYCONTENT_FLOAT, KEYKIND_LINEAR>,
                                   DeleteKeyArray, Create8,  Copy8,
                                   FloatSave, FloatEqual,   nullptr,
                                   nullptr,  FloatLinear,   nullptr,
                                   FloatLoad};
    KeyTypeEntries kFloatStep = kFloatLinear;
    // Step shares the linear records but needs its own insert routine: the linear one would give a
    // new key the blended value instead of the held one.
    kFloatStep.m_pfnInsertKey = InsertPlain<KEYCONTENT_FLOAT, KEYKIND_STEP>;
    kFloatStep.m_pfnInterpolate = FloatStep;
    RegisterKeyType(KEYCONTENT_FLOAT, KEYKIND_BASE, kFloatBase);
    RegisterKeyType(KEYCONTENT_FLOAT, KEYKIND_LINEAR, kFloatLinear);
    RegisterKeyType(KEYCONTENT_FLOAT, KEYKIND_STEP, kFloatStep);

    KeyTypeEntries kPosBase = {16,      DoNothingFill, nullptr, DoNothingDelete, CreateNone,   DoNothingCopy,
                               DoNothingSave, PosEqual, PosZero, PosZero,        PosZero,      CurvatureZero,
                               LoadNone};
    KeyTypeEntries kPosLinear = {16,      DoNothingFill, InsertPlain<KEYCONTENT_POS, KEYKIND_LINEAR>,
                                 DeleteKeyArray, CreateKeys16, Copy16,
                                 PosSave, PosEqual,      PosZero,
                                 PosLinearD1, PosLinear, CurvatureZero,
                                 PosLoad};
    KeyTypeEntries kPosStep = kPosLinear;
    kPosStep.m_pfnInsertKey = InsertPlain<KEYCONTENT_POS, KEYKIND_STEP>;
    kPosStep.m_pfnFirstDerivative = PosStepD1;
    kPosStep.m_pfnInterpolate = PosStep;
    RegisterKeyType(KEYCONTENT_POS, KEYKIND_BASE, kPosBase);
    RegisterKeyType(KEYCONTENT_POS, KEYKIND_LINEAR, kPosLinear);
    RegisterKeyType(KEYCONTENT_POS, KEYKIND_STEP, kPosStep);

    // Colour entries leave the fill routine null, unlike the float, position and bool entries, so
    // code using that column must test it.
    KeyTypeEntries kColorBase = {20,      nullptr,  nullptr, DoNothingDelete, CreateNone, DoNothingCopy,
                                 DoNothingSave, KeysEqual20, nullptr, nullptr,        ColorBase,  nullptr,
                                 LoadNone};
    KeyTypeEntries kColorLinear = {20,        nullptr, InsertPlain<KEYCONTENT_COLOR, KEYKIND_LINEAR>,
                                   DeleteKeyArray, CreateKeys20, CopyKey20,
                                   ColorSave, KeysEqual20, nullptr,
                                   nullptr,  ColorLinear, nullptr,
                                   LoadKeys20};
    KeyTypeEntries kColorStep = kColorLinear;
    kColorStep.m_pfnInsertKey = InsertPlain<KEYCONTENT_COLOR, KEYKIND_STEP>;
    kColorStep.m_pfnInterpolate = InterpolateStep20;
    RegisterKeyType(KEYCONTENT_COLOR, KEYKIND_BASE, kColorBase);
    RegisterKeyType(KEYCONTENT_COLOR, KEYKIND_LINEAR, kColorLinear);
    RegisterKeyType(KEYCONTENT_COLOR, KEYKIND_STEP, kColorStep);

    KeyTypeEntries kBoolBase = {8,       DoNothingFill, nullptr, DoNothingDelete, CreateNone, DoNothingCopy,
                                DoNothingSave, BoolEqual, BoolFalse, BoolFalse,   BoolFalse,  CurvatureZero,
                                LoadNone};
    // Bool has only base and step here, as there is nothing to blend between true and false.
    KeyTypeEntries kBoolStep = {8,        DoNothingFill, InsertPlain<KEYCONTENT_BOOL, KEYKIND_STEP>,
                                DeleteKeyArray, Create8, Copy8,
                                BoolSave, BoolEqual,     nullptr,
                                nullptr,  BoolStep,      nullptr,
                                BoolLoad};
    RegisterKeyType(KEYCONTENT_BOOL, KEYKIND_BASE, kBoolBase);
    RegisterKeyType(KEYCONTENT_BOOL, KEYKIND_STEP, kBoolStep);
}
} // namespace

// ---------------------------------------------------------------------------
AnimKey* CreateKeys16(uint32_t uiCount) { return AllocateKeyArray(uiCount, 16); }
// Declared outside the unnamed namespace, like the other 20-byte routines, so that the rotation
// key code can use them too.
AnimKey* CreateKeys20(uint32_t uiCount) { return AllocateKeyArray(uiCount, 20); }
void CopyKey20(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, 20); }

bool KeysEqual20(const AnimKey& kA, const AnimKey& kB)
{
    return kA.m_fTime == kB.m_fTime && Rec<ColorKey>(&kA).m_kValue == Rec<ColorKey>(&kB).m_kValue;
}

AnimKey* LoadKeys20(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, ColorKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        kStream.ReadFloat(kKey.m_kValue.r);
        kStream.ReadFloat(kKey.m_kValue.g);
        kStream.ReadFloat(kKey.m_kValue.b);
        kStream.ReadFloat(kKey.m_kValue.a);
    };
    return LoadKeyRecords<ColorKey>(kStream, uiCount, 20, CreateKeys20, 20, fnRead);
}

void InterpolateStep20(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    // Copies the 16 value bytes after the time without looking at their type, so it suits any
    // record of a time and four floats.
    memcpy(pvResult, reinterpret_cast<const char*>(fU < 1.0f ? pkKey0 : pkKey1) + sizeof(float), 16);
}

// ---------------------------------------------------------------------------
void ReadAnimPoint3(NiSceneStream& kStream, Point3& kValue)
{
    kStream.ReadFloat(kValue.x);
    kStream.ReadFloat(kValue.y);
    kStream.ReadFloat(kValue.z);
}

void WriteAnimPoint3(NiSceneStream& kStream, const Point3& kValue)
{
    kStream.WriteFloat(kValue.x);
    kStream.WriteFloat(kValue.y);
    kStream.WriteFloat(kValue.z);
}

void ReadAnimColorA(NiSceneStream& kStream, ColorA& kValue)
{
    kStream.ReadFloat(kValue.r);
    kStream.ReadFloat(kValue.g);
    kStream.ReadFloat(kValue.b);
    kStream.ReadFloat(kValue.a);
}

void WriteAnimColorA(NiSceneStream& kStream, const ColorA& kValue)
{
    kStream.WriteFloat(kValue.r);
    kStream.WriteFloat(kValue.g);
    kStream.WriteFloat(kValue.b);
    kStream.WriteFloat(kValue.a);
}

// The stored order is W, X, Y, Z; WriteAnimQuaternion must keep the same order.
void ReadAnimQuaternion(NiSceneStream& kStream, Quaternion& kValue)
{
    kStream.ReadFloat(kValue.m_fW);
    kStream.ReadFloat(kValue.m_fX);
    kStream.ReadFloat(kValue.m_fY);
    kStream.ReadFloat(kValue.m_fZ);
}

void WriteAnimQuaternion(NiSceneStream& kStream, Quaternion& kValue)
{
    // This works on the caller's quaternion and not on a copy, hence the non-const parameter.
    kValue.SnapToZero();
    kStream.WriteFloat(kValue.m_fW);
    kStream.WriteFloat(kValue.m_fX);
    kStream.WriteFloat(kValue.m_fY);
    kStream.WriteFloat(kValue.m_fZ);
}

// ---------------------------------------------------------------------------
TextKey::~TextKey()
{
    QFree(m_pcText);
}

void TextKey::SetText(const char* pcText)
{
    QFree(m_pcText);
    // Cleared so that a null argument leaves the key without text and the destructor does not free
    // the old block again.
    m_pcText = nullptr;
    if (pcText)
    {
        const size_t uLength = strlen(pcText);
        m_pcText = static_cast<char*>(QAlloc(uLength + 1));
        memcpy(m_pcText, pcText, uLength + 1);
    }
}

// ---------------------------------------------------------------------------
void RegisterKeyType(uint32_t uiContent, uint32_t uiKind, const KeyTypeEntries& kEntries)
{
    // Text keys have no place in the table, and an index beyond either count must not reach it.
    if (uiContent >= KEYCONTENT_COUNT || uiKind >= KEYKIND_COUNT || uiContent == KEYCONTENT_TEXT)
        return;
    const uint32_t i = KeyTypeTable::Index(uiContent, uiKind);
    // The first registration of a pair wins, which also makes a repeated RegisterAllKeyTypes
    // harmless.
    if (s_abRegistered[i])
        return;
    s_abRegistered[i] = true;
    KeyTypeTable& t = g_kKeyTypeTable;
    t.m_aucKeySize[i] = kEntries.m_ucKeySize;
    t.m_apfnFillDerived[i] = kEntries.m_pfnFillDerived;
    t.m_apfnInsertKey[i] = kEntries.m_pfnInsertKey;
    t.m_apfnDeleteKeyArray[i] = kEntries.m_pfnDeleteKeyArray;
    t.m_apfnCreateKeyArray[i] = kEntries.m_pfnCreateKeyArray;
    t.m_apfnCopyKey[i] = kEntries.m_pfnCopyKey;
    t.m_apfnSaveKeys[i] = kEntries.m_pfnSaveKeys;
    t.m_apfnKeysEqual[i] = kEntries.m_pfnKeysEqual;
    t.m_apfnSecondDerivative[i] = kEntries.m_pfnSecondDerivative;
    t.m_apfnFirstDerivative[i] = kEntries.m_pfnFirstDerivative;
    t.m_apfnInterpolate[i] = kEntries.m_pfnInterpolate;
    t.m_apfnCurvatureBound[i] = kEntries.m_pfnCurvatureBound;
    t.m_apfnLoadKeys[i] = kEntries.m_pfnLoadKeys;
}

void RegisterAllKeyTypes()
{
    RegisterPlainKeyTypes();
    RegisterHermiteKeyTypes();
    RegisterRotKeyTypes();
}

// Lays out an 8-byte header followed by the records and returns the address of the first record.
// Three float keys take 8 + 3 * 8 = 32 bytes, with the count in bytes 4 to 7 and the first key at
// byte 8. Everything starts as zero, so pointers inside records begin null and fields that an
// insert does not set have a known value.
AnimKey* AllocateKeyArray(uint32_t uiCount, uint8_t ucSize)
{
    char* pcBlock = static_cast<char*>(QAllocObject(KEY_ARRAY_HEADER + (size_t)uiCount * ucSize, 8));
    memset(pcBlock, 0, KEY_ARRAY_HEADER + (size_t)uiCount * ucSize);
    memcpy(pcBlock + KEY_ARRAY_HEADER - sizeof(uint32_t), &uiCount, sizeof(uint32_t));
    return reinterpret_cast<AnimKey*>(pcBlock + KEY_ARRAY_HEADER);
}

// Steps back over the header to the address that was allocated, so only pointers from
// AllocateKeyArray may come here. It frees the block alone and does not follow pointers held in
// the records. Null is accepted.
void DeleteKeyArray(AnimKey* pkKeys)
{
    if (pkKeys)
        QFreeObject(reinterpret_cast<char*>(pkKeys) - KEY_ARRAY_HEADER);
}

// Reads the count stored just before the first key; null counts as 0 keys. The pointer must be the
// start of the array, not a key within it.
uint32_t GetKeyArrayCount(const AnimKey* pkKeys)
{
    uint32_t uiCount = 0;
    if (pkKeys)
        memcpy(&uiCount, reinterpret_cast<const char*>(pkKeys) - sizeof(uint32_t), sizeof(uint32_t));
    return uiCount;
}

// The bytes one key takes in a stream, used to check a count before loading. 0 means that the pair
// cannot be loaded.
uint32_t GetKeyStreamSize(uint32_t uiContent, uint32_t uiKind)
{
    if (!IsKeyTypeRegistered(uiContent, uiKind) || uiKind == KEYKIND_BASE)
        return 0;
    switch (uiContent)
    {
    case KEYCONTENT_FLOAT:
        return uiKind == KEYKIND_BEZIER ? 16 : uiKind == KEYKIND_TCB ? 20 : 8;
    case KEYCONTENT_POS:
        // Bezier is a time and three points, 4 + 3 * 12 = 40; TCB is a time, a point and three
        // floats, 4 + 12 + 12 = 28.
        return uiKind == KEYKIND_BEZIER ? 40 : uiKind == KEYKIND_TCB ? 28 : 16;
    case KEYCONTENT_ROT:
        // An Euler key is at least its three channel counts.
        return uiKind == KEYKIND_TCB ? 32 : uiKind == KEYKIND_EULER ? 12 : 20;
    case KEYCONTENT_COLOR:
        return 20;
    case KEYCONTENT_BOOL:
        return 5;
    default:
        return 0;
    }
}

AnimKey* LoadKeyArray(NiSceneStream& kStream, uint32_t uiContent, uint32_t uiKind, uint32_t uiCount)
{
    // An empty array is valid input, so this null does not mark the reader as failed.
    if (uiCount == 0)
        return nullptr;
    // The tables are indexed by the pair read from the file: an unknown pair
    // or a base kind (no stream form) is malformed input, not a crash.
    const uint32_t uiStreamSize = GetKeyStreamSize(uiContent, uiKind);
    LoadKeysFunction pfnLoad = g_kKeyTypeTable.m_apfnLoadKeys[KeyTypeTable::Index(uiContent, uiKind)];
    // The count comes from the stream, so it is checked against the data that can be read before
    // anything is allocated. A count of 1000000 linear float keys needs 8000000 bytes to follow.
    if (uiStreamSize == 0 || !pfnLoad || !kStream.GetReader().CanRead(uiCount, uiStreamSize))
    {
        // The failure mark lets a caller tell malformed input from an empty array, as both return
        // null.
        kStream.GetReader().Fail();
        return nullptr;
    }
    return pfnLoad(kStream, uiCount);
}

// ---------------------------------------------------------------------------
float InterpolateFloatKeys(float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                           uint32_t& uiLastIndex)
{
    // Goes straight to the search, so the caller must have at least one key; EvaluateFloatKeys is
    // the form that accepts none.
    return SearchKeys<float>(KEYCONTENT_FLOAT, fTime, pkKeys, uiKind, uiCount, ucSize, uiLastIndex);
}

Point3 InterpolatePosKeys(float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                          uint32_t& uiLastIndex)
{
    return SearchKeys<Point3>(KEYCONTENT_POS, fTime, pkKeys, uiKind, uiCount, ucSize, uiLastIndex);
}

Quaternion InterpolateRotKeys(float fTime, AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                              uint32_t& uiLastIndex)
{
    // An Euler rotation is evaluated from its one record as a whole, so no search takes place and
    // uiLastIndex stays unchanged.
    if (uiKind == KEYKIND_EULER)
        return EvaluateEulerKey(fTime, *static_cast<EulerKey*>(pkKeys));
    return SearchKeys<Quaternion>(KEYCONTENT_ROT, fTime, pkKeys, uiKind, uiCount, ucSize, uiLastIndex);
}

ColorA InterpolateColorKeys(float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                            uint32_t& uiLastIndex)
{
    return SearchKeys<ColorA>(KEYCONTENT_COLOR, fTime, pkKeys, uiKind, uiCount, ucSize, uiLastIndex);
}

bool InterpolateBoolKeys(float fTime, const AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                         uint32_t& uiLastIndex)
{
    return SearchKeys<bool>(KEYCONTENT_BOOL, fTime, pkKeys, uiKind, uiCount, ucSize, uiLastIndex);
}

// The Evaluate functions take the count before the kind, while the Interpolate functions take the
// kind first. Both are uint32_t, so the compiler does not notice a swap.
float EvaluateFloatKeys(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize)
{
    return EvaluateKeys<float>(KEYCONTENT_FLOAT, 0.0f, fTime, pkKeys, uiCount, uiKind, ucSize);
}

Point3 EvaluatePosKeys(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize)
{
    return EvaluateKeys<Point3>(KEYCONTENT_POS, Point3::ZERO, fTime, pkKeys, uiCount, uiKind, ucSize);
}

Quaternion EvaluateRotKeys(float fTime, AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize)
{
    // An Euler array's single key has no meaningful time of its own.
    if (uiKind == KEYKIND_EULER && pkKeys && uiCount)
        return EvaluateEulerKey(fTime, *static_cast<EulerKey*>(pkKeys));
    // An empty rotation array evaluates to the identity.
    return EvaluateKeys<Quaternion>(KEYCONTENT_ROT, Quaternion::IDENTITY, fTime, pkKeys, uiCount, uiKind, ucSize);
}

ColorA EvaluateColorKeys(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind, uint8_t ucSize)
{
    return EvaluateKeys<ColorA>(KEYCONTENT_COLOR, ColorA(0.0f, 0.0f, 0.0f, 1.0f), fTime, pkKeys, uiCount, uiKind,
                                ucSize);
}

// The kind argument is ignored, because step is the only bool kind registered with stored keys.
bool EvaluateBoolKeys(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint32_t, uint8_t ucSize)
{
    return EvaluateKeys<bool>(KEYCONTENT_BOOL, false, fTime, pkKeys, uiCount, KEYKIND_STEP, ucSize);
}

// ---------------------------------------------------------------------------
bool FindKeyInsertIndex(float fTime, const AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize, uint32_t& uiIndex)
{
    // Finds the first later key, so inserting before it keeps the times sorted. For times 0, 2 and
    // 4, time 3 gives index 2 and time 5 gives index 3, the end. A key with exactly this time
    // answers false, which keeps times unique.
    for (uiIndex = 0; uiIndex < uiCount; uiIndex++)
    {
        const float fKeyTime = GetKeyAt(pkKeys, uiIndex, ucSize)->m_fTime;
        if (fKeyTime == fTime)
            return false;
        if (fKeyTime > fTime)
            break;
    }
    return true;
}

// Builds a new array one key longer, with a gap filled at uiIndex by the time and the curve's
// current value. The old array and its count stay as they are: the caller frees the one and raises
// the other. Further fields of the new key stay zero, so kinds that have them must complete the
// key afterwards.
AnimKey* PrepareKeyInsert(uint32_t uiContent, uint32_t uiKind, float fTime, AnimKey* pkKeys, uint32_t uiCount,
                          uint32_t& uiIndex)
{
    const uint8_t ucSize = GetKeySize(uiContent, uiKind);
    if (ucSize == 0 || !FindKeyInsertIndex(fTime, pkKeys, uiCount, ucSize, uiIndex))
        return nullptr;
    AnimKey* pkNew = AllocateKeyArray(uiCount + 1, ucSize);
    // Both copies are skipped when they would be empty, so a null pkKeys with count 0 works.
    if (uiIndex > 0)
        memcpy(pkNew, pkKeys, (size_t)uiIndex * ucSize);
    if (uiIndex < uiCount)
        memcpy(GetKeyAt(pkNew, uiIndex + 1, ucSize), GetKeyAt(pkKeys, uiIndex, ucSize),
               (size_t)(uiCount - uiIndex) * ucSize);

    AnimKey* pkKey = GetKeyAt(pkNew, uiIndex, ucSize);
    pkKey->m_fTime = fTime;
    char* pcValue = reinterpret_cast<char*>(pkKey) + sizeof(float);
    switch (uiContent)
    {
    case KEYCONTENT_FLOAT:
    {
        // Evaluating the old array keeps a linear curve's shape: between (0, 10) and (4, 30) a new
        // key at 1 gets 0.75 * 10 + 0.25 * 30 = 15. Before the first or after the last key it
        // takes that key's value, and in an empty array the content's default.
        const float fValue = EvaluateFloatKeys(fTime, pkKeys, uiCount, uiKind, ucSize);
        memcpy(pcValue, &fValue, sizeof(fValue));
        break;
    }
    case KEYCONTENT_POS:
    {
        const Point3 kValue = EvaluatePosKeys(fTime, pkKeys, uiCount, uiKind, ucSize);
        memcpy(pcValue, &kValue, sizeof(kValue));
        break;
    }
    case KEYCONTENT_ROT:
    {
        const Quaternion kValue = EvaluateRotKeys(fTime, pkKeys, uiCount, uiKind, ucSize);
        memcpy(pcValue, &kValue, sizeof(kValue));
        break;
    }
    case KEYCONTENT_COLOR:
    {
        const ColorA kValue = EvaluateColorKeys(fTime, pkKeys, uiCount, uiKind, ucSize);
        memcpy(pcValue, &kValue, sizeof(kValue));
        break;
    }
    case KEYCONTENT_BOOL:
        // Written through the record's byte field to store exactly 0 or 1.
        static_cast<BoolKey*>(pkKey)->m_ucValue = EvaluateBoolKeys(fTime, pkKeys, uiCount, uiKind, ucSize) ? 1 : 0;
        break;
    default:
        break;
    }
    return pkNew;
}

void CopyKeysInRange(uint32_t uiContent, uint32_t uiKind, const AnimKey* pkKeys, uint32_t uiCount, float fStart,
                     float fEnd, AnimKey*& pkNewKeys, uint32_t& uiNewCount)
{
    // The outputs are cleared first, so every early return below leaves a null array and count 0.
    pkNewKeys = nullptr;
    uiNewCount = 0;
    if (uiContent == KEYCONTENT_ROT && uiKind == KEYKIND_EULER)
    {
        CopyEulerKeysInRange(pkKeys, uiCount, fStart, fEnd, pkNewKeys, uiNewCount);
        return;
    }
    const uint32_t i = KeyTypeTable::Index(uiContent, uiKind);
    const uint8_t ucSize = g_kKeyTypeTable.m_aucKeySize[i];
    CreateKeyArrayFunction pfnCreate = g_kKeyTypeTable.m_apfnCreateKeyArray[i];
    CopyKeyFunction pfnCopy = g_kKeyTypeTable.m_apfnCopyKey[i];
    if (!ucSize || !pfnCreate || !pfnCopy)
        return;

    // Stays at the count until a key in range is found; the test for no keys returns before it is
    // used.
    uint32_t uiFirst = uiCount;
    uint32_t uiInRange = 0;
    for (uint32_t j = 0; j < uiCount; j++)
    {
        const float fTime = GetKeyAt(pkKeys, j, ucSize)->m_fTime;
        // The keys are sorted by time, so nothing after this one can be in range.
        if (fTime > fEnd)
            break;
        // Both ends are included, so a key exactly at fStart or fEnd is copied.
        if (fTime >= fStart)
        {
            if (uiInRange == 0)
                uiFirst = j;
            uiInRange++;
        }
    }
    if (uiInRange == 0)
        return;
    AnimKey* pkNew = pfnCreate(uiInRange);
    if (!pkNew)
        return;
    for (uint32_t j = 0; j < uiInRange; j++)
    {
        AnimKey* pkDest = GetKeyAt(pkNew, j, ucSize);
        pfnCopy(pkDest, GetKeyAt(pkKeys, uiFirst + j, ucSize));
        // Times become relative to the start: of keys at 1, 2, 3 and 4, the range 2 to 3 yields
        // two keys at 0 and 1. No keys are made at the ends of the range; ExtendKeysToRange does
        // that on the source array.
        pkDest->m_fTime -= fStart;
    }
    pkNewKeys = pkNew;
    uiNewCount = uiInRange;
}

void ExtendKeysToRange(uint32_t uiContent, uint32_t uiKind, AnimKey*& pkKeys, uint32_t& uiCount, float fStart,
                       float fEnd)
{
    if (uiContent == KEYCONTENT_ROT && uiKind == KEYKIND_EULER)
    {
        ExtendEulerKeysToRange(pkKeys, uiCount, fStart, fEnd);
        return;
    }
    // A single key already at the start is constant over the range, so it needs no second key at
    // the end.
    if (uiCount == 1 && pkKeys && pkKeys->m_fTime == fStart)
        return;
    InsertKeyFunction pfnInsert = g_kKeyTypeTable.m_apfnInsertKey[KeyTypeTable::Index(uiContent, uiKind)];
    // Base kinds and unregistered pairs have no insert routine and keep their array.
    if (!pfnInsert)
        return;
    // Each call may replace pkKeys and raise uiCount, so the second one works on the first one's
    // result. A false answer is ignored, since it can mean that a key already stands at that time.
    // An empty array gets its default value at fStart, which the key at fEnd then repeats.
    pfnInsert(fStart, pkKeys, uiCount);
    pfnInsert(fEnd, pkKeys, uiCount);
}

// Registered before any scene file is read.
static const bool s_bKeyTypesRegistered = (RegisterAllKeyTypes(), true);
