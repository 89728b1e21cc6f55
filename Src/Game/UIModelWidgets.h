#pragma once
// The interface's model, scene-file and movie widgets: uimodel (an object
// definition rendered off screen), uinif (a scene file in the 3D overlay)
// and uibink (a Theora movie drawn letter-boxed into the element).
#include <cstdint>

// The skip percentage of the most recently created movie widget's last
// movie (late copies × 100 / total frames); 0 without a movie widget.
uint32_t GetMovieSkipPercentage();
