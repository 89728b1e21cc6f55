#pragma once
// The health bars over the map: the gauges hand their rows to a bar sink
// part by part; the map keeps the bars manager (CBarsManager) that draws
// them in batches, made on first use by its looks (IGameMapLooks.h) and
// built once a frame.
#include <vector>

#include "engine/scene/NiPoint3.h"

// One part of a bar: colour, the anchor, the offset from it, length and
// height.
struct TBarPart
{
    float m_afColor[4];
    Point3 m_kAnchor;
    Point3 m_kOffset;
    float m_fLength;
    float m_fHeight;
};

class IBarSink
{
public:
    virtual ~IBarSink() = default;
    virtual void AddBar(const TBarPart& kPart) = 0;

    // The installed sink; the recording one when none is installed.
    static IBarSink& Get();
    static void SetCurrent(IBarSink* pSink);
};

class CRecordingBars : public IBarSink
{
public:
    void AddBar(const TBarPart& kPart) override { m_Parts.push_back(kPart); }
    std::vector<TBarPart> m_Parts;
};
