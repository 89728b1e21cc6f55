/*
 * Adds the manager-controlled flag to the loading and debug output of the time controller base.
 * The flag is a bit in the inherited flags word, so nothing here stores it separately.
 */
#include "engine/scene/animation/NiInterpController.h"

#include "engine/scene/NiSceneStream.h"

NI_IMPLEMENT_CLASS(NiInterpController, NiTimeController)

namespace
{
// Files of these versions carry the manager-controlled flag as a byte of its own.
constexpr uint32_t MANAGED_BYTE_FIRST = NiStreamVersion(10, 1, 0, 104);
constexpr uint32_t MANAGED_BYTE_LAST = NiStreamVersion(10, 1, 0, 108);
} // namespace

NiInterpController::NiInterpController()
{
    SetManagerControlled(false);
}

void NiInterpController::LoadFromStream(NiSceneStream& stream)
{
    NiTimeController::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    // Both bounds are inclusive. The byte is read after the base has loaded, so in these versions
    // it decides the flag; in others the flag stays as the base load left it.
    if (uiVersion >= MANAGED_BYTE_FIRST && uiVersion <= MANAGED_BYTE_LAST)
    {
        uint8_t ucManaged = 0;
        stream.ReadU8(ucManaged);
        SetManagerControlled(ucManaged != 0);
    }
}

void NiInterpController::AppendDebugLines(DebugLineList& lines) const
{
    NiTimeController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiInterpController"));
    lines.Add(DebugTextBool("IsManagerControlled", GetManagerControlled()));
}
