// Shared by the water effects.
#ifndef COMMON_FXH
#define COMMON_FXH

#define WAVE_SCALE(x) ((x) * 2.0)

#endif
