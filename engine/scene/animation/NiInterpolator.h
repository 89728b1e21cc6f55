#pragma once
// The source of one animated value at a time. Every interpolator serves one
// value kind; the update of that kind is the only meaningful one, the others
// answer false and leave the out value alone. Key-based interpolators read
// their values from key channels (arrays of one content and kind).
#include <cfloat>
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/animation/NiAnimationKey.h"

class NiAVObjectPalette;
class NiObjectNET;
class NiQuatTransform;
class NiSceneStream;

// In-band absence of a value: -FLT_MAX in every component, 2 for a bool byte.
// A value counts as invalid only when every component holds the marker.
constexpr float INVALID_FLOAT = -FLT_MAX;
constexpr uint8_t INVALID_BOOL = 2;
inline constexpr Point3 INVALID_POINT3(INVALID_FLOAT, INVALID_FLOAT, INVALID_FLOAT);
inline constexpr ColorA INVALID_COLORA(INVALID_FLOAT, INVALID_FLOAT, INVALID_FLOAT, INVALID_FLOAT);
inline constexpr Quaternion INVALID_QUATERNION(INVALID_FLOAT, INVALID_FLOAT, INVALID_FLOAT, INVALID_FLOAT);

constexpr bool IsValidValue(float fValue) { return fValue != INVALID_FLOAT; }
constexpr bool IsValidValue(const Point3& kValue) { return !(kValue == INVALID_POINT3); }
constexpr bool IsValidValue(const ColorA& kValue) { return !(kValue == INVALID_COLORA); }
constexpr bool IsValidValue(const Quaternion& kValue) { return !(kValue == INVALID_QUATERNION); }

// Debug lines of the value types: each a new engine-allocated text.
char* DebugTextPoint3(const char* pcName, const Point3& kValue);
char* DebugTextColorA(const char* pcName, const ColorA& kValue);
char* DebugTextQuaternion(const char* pcName, const Quaternion& kValue);

// Content code of a channel index that does not exist.
constexpr uint32_t KEYCONTENT_NONE = 6;

class NiInterpolator : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiInterpolator() = default;

    virtual bool UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue);
    virtual bool UpdateColor(float fTime, NiObjectNET* pkTarget, ColorA& kValue);
    virtual bool UpdatePoint3(float fTime, NiObjectNET* pkTarget, Point3& kValue);
    virtual bool UpdateQuaternion(float fTime, NiObjectNET* pkTarget, Quaternion& kValue);
    virtual bool UpdateFloat(float fTime, NiObjectNET* pkTarget, float& fValue);
    virtual bool UpdateBool(float fTime, NiObjectNET* pkTarget, bool& bValue);
    virtual bool IsBoolValue() const;
    virtual bool IsFloatValue() const;
    virtual bool IsQuaternionValue() const;
    virtual bool IsPoint3Value() const;
    virtual bool IsColorValue() const;
    virtual bool IsTransformValue() const;
    virtual void CollapseConstantKeys();
    virtual void GetKeyTimeRange(float& fBegin, float& fEnd) const;
    virtual void ExtendToTimeRange(float fStart, float fEnd);
    // A new interpolator (no reference taken) for the part between the times.
    virtual NiInterpolator* CloneForTimeRange(float fStart, float fEnd);
    virtual bool ResolveTargets(NiAVObjectPalette* pkPalette);
    virtual bool StoreTargetNames();
    virtual bool AlwaysUpdate() const;

    void AppendDebugLines(DebugLineList& lines) const override;

    float GetLastTime() const { return m_fLastTime; }

protected:
    // The time of the last update that produced a value.
    float m_fLastTime = INVALID_FLOAT;
};

class NiKeyBasedInterpolator : public NiInterpolator
{
    NI_DECLARE_CLASS()
public:
    virtual uint16_t GetChannelCount() const = 0;
    virtual uint32_t GetKeyCount(uint16_t usChannel) const = 0;
    virtual uint32_t GetKeyKind(uint16_t usChannel) const = 0;
    virtual uint32_t GetKeyContent(uint16_t usChannel) const = 0;
    virtual AnimKey* GetKeys(uint16_t usChannel) const = 0;
    virtual uint8_t GetKeySize(uint16_t usChannel) const = 0;
    virtual bool IsConstant(uint16_t usChannel) const = 0;

    // Earliest first key and latest last key over the channels; (0, 0)
    // without keys. Keys are in time order, so only the ends are read.
    void GetKeyTimeRange(float& fBegin, float& fEnd) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
};

// Widens [fBegin, fEnd] by a key array's first and last times (strictly).
void WidenKeyTimeRange(const AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize, float& fBegin, float& fEnd);
// Widens by an array of any content, the Euler kind by its angle channels.
void WidenKeyTimeRange(uint32_t uiContent, uint32_t uiKind, const AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize,
                       float& fBegin, float& fEnd);
// (+FLT_MAX, -FLT_MAX), the start of a widening, becomes (0, 0).
void FinishKeyTimeRange(float& fBegin, float& fEnd);
