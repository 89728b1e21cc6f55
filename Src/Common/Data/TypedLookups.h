#pragma once
// Typed lookups: an object only when its class record is, or derives from,
// the expected class; and small string helpers of the game code.
class CQObject;
class CQString;
class NiAVObject;
class NiTexturingProperty;

// The object when its class record is the class registered under the name
// (or derives from it); null for a null object and for a name no class has.
CQObject* AsClassNamed(CQObject* pObject, const char* pszClassName);

// The camera operators of the in-game interface, found by their records.
CQObject* AsFPCameraOperator(CQObject* pObject);
CQObject* AsFollowCameraOperator(CQObject* pObject);

// The object's property of the texturing kind when it is an
// NiTexturingProperty (or derived), else null.
NiTexturingProperty* GetTexturingProperty(NiAVObject* pObject);

// True when the string begins with the text. A string without a text buffer
// matches only a null text, and a null text matches nothing else.
bool StringStartsWith(const CQString& string, const char* pszText);
