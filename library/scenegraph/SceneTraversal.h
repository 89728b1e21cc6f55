#pragma once
// Depth-first walks of a subtree with a callback, and the callbacks game code
// walks with. A callback answers 0 to stop the walk, 1 to descend and any
// other value to skip the object's subtree.
class NiAVObject;

using SceneCallback = int (*)(NiAVObject* pkObject, const char* pcArg, void* pvUserData);

// True when the walk completed (a null object counts as completed).
bool TraverseScene(NiAVObject* pkObject, SceneCallback pfnCallback, const char* pcArg, void* pvUserData);
// As TraverseScene, but a switch node descends only into its active child.
bool TraverseSceneActive(NiAVObject* pkObject, SceneCallback pfnCallback, const char* pcArg, void* pvUserData);

// User data: an NiGeometry* that receives the first geometry met.
int FindFirstGeometryCallback(NiAVObject* pkObject, const char* pcArg, void* pvUserData);
// Material callbacks: the user data is the value (a Color, or a float for
// the alpha); a non-empty argument limits the change to materials of that
// name. They always descend.
int SetEmissiveCallback(NiAVObject* pkObject, const char* pcArg, void* pvUserData);
// Geometry only.
int SetDiffuseCallback(NiAVObject* pkObject, const char* pcArg, void* pvUserData);
int SetAlphaCallback(NiAVObject* pkObject, const char* pcArg, void* pvUserData);
