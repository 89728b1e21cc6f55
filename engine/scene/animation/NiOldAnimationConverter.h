#pragma once
// Turns the roll, look-at and path controllers of files before 10.1.0.104
// into interpolators of transform controllers. It runs as the animation
// library's post-load callback on each top object of a loaded file and only
// rewires objects.
class NiObject;
class NiSceneStream;
class NiTimeController;

void ConvertOldAnimationControllers(NiSceneStream& kStream, NiObject* pkObject);

// Copies the start mode, cycle type, active and backwards bits and the
// frequency, phase and key range; the destination's other flags stay.
void CopyTimeControllerSettings(NiTimeController* pkDest, const NiTimeController* pkSource);
