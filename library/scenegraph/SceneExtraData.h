#pragma once
// Typed extra-data lookups: the datum of the name when it is of the class,
// else null.
class CQSID;
class NiIntegerExtraData;
class NiIntegersExtraData;
class NiFloatsExtraData;
class NiObjectNET;

NiIntegerExtraData* GetIntegerExtraData(const NiObjectNET* pkObject, const CQSID& kName);
NiIntegersExtraData* GetIntegersExtraData(const NiObjectNET* pkObject, const CQSID& kName);
NiFloatsExtraData* GetFloatsExtraData(const NiObjectNET* pkObject, const CQSID& kName);
