#pragma once
// The ties between scene nodes and world objects: the "owner" pointer on a
// model's root, "psysdata_owner" on particle data kept outside the tree, and
// "vars", the variables bound to a node.
#include "Src/Common/World/WorldObject.h"

class CQVariant;
class CQVarObject;
class NiAVObject;
class NiExtraData;

// The owner named by the node (with bOwnerOnly only the node itself is
// looked at; otherwise particle owners and parents are followed), or null.
CWorldObject* FindWorldObjectForNode(NiAVObject* pNode, bool bOwnerOnly);
// A null object removes the node's "owner". True.
bool BindNodeToWorldObject(CWorldObject* pObject, NiAVObject* pNode);
void BindNodeVars(NiAVObject* pNode, const CQSID& sidName, const CQVariant& value);
// Copies every visible value of the object into the node's variables.
void BindNodeVarList(NiAVObject* pNode, CQVarObject* pVars);
// Up the parents: node variables, then each owner's own variables; last the
// root object above the highest owner met.
bool GetVarFromNode(NiAVObject* pNode, const CQSID& sidName, CQVariant& out);

// The routine that gives every geometry of a model the object's six shader
// parameter blocks; installed by the map's drawing code (none: nothing is
// applied). Returns the previous one.
using TShaderGlobalsApplier = void (*)(NiAVObject* pRoot, NiExtraData* const* ppBlocks);
TShaderGlobalsApplier SetShaderGlobalsApplier(TShaderGlobalsApplier pfnApplier);
