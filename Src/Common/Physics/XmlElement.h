#pragma once
// The element tree of the physics description reader's own small XML parser:
// element structure, attributes and character data only (no entities, CDATA,
// namespaces or encodings).
#include "Src/Common/Physics/PhysDescArray.h"
#include "Src/Common/Physics/PhysDescString.h"
#include "Src/Common/Physics/PhysDescStringMap.h"
#include "library/foundation/CQAllocator.h"

class XmlElement : public CQHeapObject
{
public:
    XmlElement() = default;
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;
    // Destroys the whole subtree.
    ~XmlElement();

    // Null when the attribute is absent.
    const PhysDescString* FindAttribute(const char* pszName) const { return m_kAttributes.Find(pszName); }
    // The first child of that exact name, or null.
    XmlElement* FindChild(const char* pszName) const;

    PhysDescString m_strName;
    PhysDescStringMap<PhysDescString> m_kAttributes{31};
    PhysDescArray<XmlElement*> m_kChildren;   // owned, in document order
    PhysDescString m_strText;
};

// Elements nested deeper than this end the parse with a message.
constexpr int XML_MAX_DEPTH = 256;

// The first element of a zero-terminated buffer (anything after it is
// ignored), or null when the text holds none. Text that ends inside an
// element gives the part of the tree built so far.
XmlElement* XmlParseText(const char* pszText);
// The file through the virtual file system, by its name or else the name with
// ".xml" appended; null when neither opens.
XmlElement* XmlLoadFile(const char* pszName);
