#pragma once
// Collects visible geometry during a camera's render and draws it in its own
// order when the render ends. The renderer holds the current one as its sorter.
#include "engine/scene/NiObject.h"

class NiAccumulator : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiAccumulator() = default;
    ~NiAccumulator() override = default;
};

using NiAccumulatorPtr = RefPtr<NiAccumulator>;
