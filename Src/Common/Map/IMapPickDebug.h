#pragma once
// Where the map's ray picks report what they test while the picking-debug
// switch is on: the boxes of the patches and cells (with whether they passed
// the height cull) and the ray's pieces. Nothing of it changes a result.
class IMapPickDebug
{
public:
    virtual ~IMapPickDebug() = default;

    // A new pick: the previous pick's geometry is dropped.
    virtual void Begin() = 0;
    // Box corners as (x, y, z) triples.
    virtual void AddBox(const float* pfMin, const float* pfMax, bool bPassed) = 0;
    virtual void AddSegment(const float* pfFrom, const float* pfTo) = 0;
    virtual void End() = 0;
};
