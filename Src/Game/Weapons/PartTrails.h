#pragma once
// Trails behind flying parts: a local object of a definition whose model
// carries particle systems follows its target and ends itself once the last
// particle has died (CTrailObject).
class CMapObject;
class CQSID;
class CTrailObject;

// A trail object of the definition at the target, following it and watching
// its model's particle systems; null when none is made.
CTrailObject* CreateTrailObject(CMapObject& kTarget, const CQSID& sidTrail);
