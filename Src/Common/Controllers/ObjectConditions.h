#pragma once
// Where `if` expressions find the state of an object's condition. The
// conditions controller installs a finder; without one every condition is
// missing.
#include <cstdint>

class CQSID;

class IObjectConditions
{
public:
    virtual ~IObjectConditions() = default;
    // The state of condition sidCondition of the object with that handle;
    // false when the object or its condition does not exist.
    virtual bool FindObjectCondition(const CQSID& sidCondition, uint32_t uHandle, bool& rbState) = 0;
};

// Not owned; null removes the finder.
void SetObjectConditions(IObjectConditions* pConditions);
IObjectConditions* GetObjectConditions();

// Through the installed finder; false when none is installed.
bool FindObjectCondition(const CQSID& sidCondition, uint32_t uHandle, bool& rbState);
