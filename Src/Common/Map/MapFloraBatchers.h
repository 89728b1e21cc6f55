#pragma once
// The map's flora batchers as the logic lets them go: only the drawing side
// makes them (Models/FloraBatches.cpp), and it installs their deleter; by
// default no batchers exist and none is deleted.
#include "library/foundation/TInstalled.h"

struct TFloraBatchers;

class IMapFloraBatchers : public TInstalled<IMapFloraBatchers>
{
public:
    virtual ~IMapFloraBatchers() = default;

    virtual void DeleteBatchers(TFloraBatchers* pBatchers);
};
