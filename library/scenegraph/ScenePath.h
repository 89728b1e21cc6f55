#pragma once
// Finding scene objects by a name path and walking up their ancestry. A path
// is segments separated by '/', each a name optionally preceded by the
// child's slot between bars: "|0|Scene Root/|2|Body/|1|Weapon".
class CQString;
class NiAVObject;
class NiNode;

// Null for a null root, the root for an empty path. A segment's slot is used
// only with bUseIndex; a slot that is empty, out of range or holds an object
// of another name (compared without case) falls back to the name search
// below the current object.
NiAVObject* FindNodeByPath(NiAVObject* pkRoot, const char* pcPath, bool bUseIndex);
// The path of the object below the root in the form FindNodeByPath reads,
// every segment with its slot; an object missing from its parent's children
// gets the slot -1. Empty for the root itself.
void BuildNodePath(const NiAVObject* pkObject, const NiAVObject* pkRoot, CQString& kPath);
// The child's slot, -1 when it is not a child of the node.
int IndexOfChild(const NiNode* pkNode, const NiAVObject* pkChild);
// Down the first non-empty child of each node to the first object that is
// not a node; null for a node without children.
NiAVObject* FindFirstLeaf(NiAVObject* pkObject);
// 1 for the parent, 2 for the grandparent ...; 0 when not an ancestor.
int GetAncestorDepth(const NiAVObject* pkObject, const NiAVObject* pkAncestor);
// World data of every ancestor from the root (or from pkStopAt, included)
// down to the object, the object last.
void UpdateWorldChain(NiAVObject* pkObject, NiAVObject* pkStopAt = nullptr);
