#pragma once
// Field tables of the physics description reader: for each record kind, the
// element names it knows, the format of their values and the field they fill.
//
// Format letters and their bytes in a record: f float (4), d int32 (4; a
// token that fails as a number stores 0 when it begins with f/F and 1 with
// t/T), h int16 (2), c the first character (1), b a number's low byte (1),
// z a consumed token stored as four zero bytes (4), blank nothing (0).
#include <cstdint>

#include "Src/Common/Physics/PhysDescArray.h"
#include "Src/Common/Physics/PhysDescString.h"

class XmlElement;

struct DescriptorField
{
    const char* m_pszElement;
    const char* m_pszFormat;
    void* (*m_pfnTarget)(void* pRecord);   // the field inside a record
    bool m_bArray;                          // the target is a PhysDescValueArray
};

struct DescriptorType
{
    PhysDescString m_strName;
    PhysDescArray<DescriptorField> m_kFields;   // in registration order
};

// Fills the field lists and the element-name aliases; once per process.
void RegisterDescriptorTables();
// By the lower-case type name ("box", "rigidbody", ...); null for none.
DescriptorType* FindDescriptorType(const char* pszLowerName);
// The canonical name of an alias ("rigid_body" -> "rigidbody"), or null.
const PhysDescString* FindElementAlias(const char* pszName);

// Stores the element's value in the record when a field of the type has the
// element's name (without regard to case); false when none has.
bool SetFieldFromElement(const DescriptorType& kType, const XmlElement& kElement, void* pRecord);
// Offers every child of the element to SetFieldFromElement.
void SetFieldsFromChildren(const XmlElement& kElement, void* pRecord, const DescriptorType& kType);

// Bytes of one record of the format; tokens one record consumes.
int32_t FormatRecordSize(const char* pszFormat);
int32_t FormatTokenCount(const char* pszFormat);
// Value tokens of a text: runs between the characters " ,;\n\r\t".
int32_t CountValueTokens(const char* pszText);
// Parses n records of the format from the text into pDestination, or into new
// zero-filled engine-allocator storage when it is null; returns the storage
// (null for n = 0). Values the text lacks leave their bytes unchanged.
void* ParseFormattedValues(void* pDestination, const char* pszFormat, const char* pszText, int32_t n);
