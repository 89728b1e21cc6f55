#pragma once
// What the map reads of an environment changer: the object it files among
// its objects, its position, and its variables ("range", "hidden",
// "hide_in_fog", "name" and the environment keys with their unit
// fallbacks). The world objects' changer class implements it.
#include "engine/scene/NiPoint3.h"

class CQObject;
class CQVarObject;

class IEnvChanger
{
public:
    virtual ~IEnvChanger() = default;
    virtual CQObject* GetEnvObject() = 0;
    virtual CQVarObject& GetEnvVars() = 0;
    virtual Point3 GetEnvPosition() = 0;
};
