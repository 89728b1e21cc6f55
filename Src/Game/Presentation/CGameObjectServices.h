#pragma once
// The game's answers to what game objects ask of later subsystems; what it
// does not override keeps the defaults. The game application installs it.
// The objects' starts, ends and moves reach the computer players' registry.
#include "Src/Game/AI/AIRegistry.h"

class CGameObjectServices : public AIRegistryObjectServices
{
public:
    // A camera shake on the main camera at the point (presentation only).
    void ShakeCamera(const Vec3& kAt) override;
    // A record with a ground ring ("GroundSelection") or corners
    // ("GameSelectionGreen"); the ring takes the colour. Made hidden.
    CQObject* CreateSelectionRecord(uint32_t uHandle, bool bGroundPart, const float* pfColour) override;
    void ShowSelectionRecord(CQObject* pRecord, bool bShow) override;
    void DeleteSelectionRecord(CQObject* pRecord) override;
};
