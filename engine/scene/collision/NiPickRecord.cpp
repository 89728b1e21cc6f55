/*
 * Defines the record's construction and destruction where NiAVObject is a complete type.
 */
#include "engine/scene/collision/NiPickRecord.h"

#include "engine/scene/NiAVObject.h"

NiPickRecord::NiPickRecord(NiAVObject* pkObject) : m_spObject(pkObject) {}

NiPickRecord::~NiPickRecord() = default;
