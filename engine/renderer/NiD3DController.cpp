/*
 * Anchors the renderer controllers' common base: its destructor and its class record.
 */
#include "engine/renderer/NiD3DController.h"

NiD3DController::~NiD3DController() = default;

NI_IMPLEMENT_CLASS(NiD3DController, NiTimeController)
