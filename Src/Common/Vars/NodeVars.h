#pragma once
// Variables stored on a scene node for the world object that will own it
// ("shadow", "no_mouse_targetable"): a property list held by the node's
// extra data "vars".
class CQSID;
class NiObjectNET;

void BindNodeVars(NiObjectNET* pkNode, const CQSID& sidName, int iValue);
// False when the node has no such variable.
bool GetNodeVar(const NiObjectNET* pkNode, const CQSID& sidName, int& iValue);
