#pragma once
// The root object of very old animation files: its controllers and string
// extra data (the targets' names, in the same order) carry one clip.
#include "engine/scene/NiObjectNET.h"

class NiSequence;

class NiSequenceStreamHelper : public NiObjectNET
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override;

    // Moves the clip into a new old sequence: the first text keys, each
    // controller with the string at its position as target name; the
    // helper is left without controllers and extra data.
    NiSequence* TakeSequence(const char* pcName);
};
