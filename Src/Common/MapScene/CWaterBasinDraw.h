#pragma once
// The water basins' reflection pass.
class CWaterBasin;
class NiAccumulator;
class NiCamera;

// The sorter of the reflection view: the map's batch accumulator unless a
// test installs another.
using TReflectionSorterFactory = NiAccumulator* (*)();
TReflectionSorterFactory& ReflectionSorterFactory();

// Renders (or, with the current map's reflections off, clears) the shared
// reflection texture for the basin as the main camera sees it mirrored in
// the water; false when nothing was done.
bool RenderWaterReflection(CWaterBasin* pBasin, NiCamera* pMainCamera, float fTime);
