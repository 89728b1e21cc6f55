#pragma once
// The common base of the renderer's time controllers; it adds nothing to
// the scene engine's controller but its class record.
#include "engine/scene/NiTimeController.h"

class NiD3DController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    ~NiD3DController() override;
};
