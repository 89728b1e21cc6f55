// Shared by the effects of this folder.
float4 WaveScale = {2.0, 3.0, 0.0, 0.0};
