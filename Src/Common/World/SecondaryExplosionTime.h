#pragma once
// The map time of the last secondary explosion of a flying part, one value
// for the whole program: parts of every broken object wait for it. A new
// map starts its times from 0, so the map's construction resets it.
float GetLastSecondaryExplosionTime();
void SetLastSecondaryExplosionTime(float fTime);
void ResetLastSecondaryExplosionTime();
