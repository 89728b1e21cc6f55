texture tNoise < string function = "Noise"; int width = 64; int height = 32; string format = "L8"; string rt_format = "A8R8G8B8"; >;
texture tCloud < string function = "Cloud"; int depth = 8; string texturetype = "3D"; >;
texture tFile < string txq_file = "data/textures/water/foam.bmp"; >;
float fValue < string function = "Noise"; > = 1;
