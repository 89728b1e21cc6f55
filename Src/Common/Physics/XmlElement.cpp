#include "Src/Common/Physics/XmlElement.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Src/Common/Data/ReadCappedFile.h"
#include "library/foundation/CQFiles.h"

XmlElement::~XmlElement()
{
    for (XmlElement* pChild : m_kChildren)
        delete pChild;
}

XmlElement* XmlElement::FindChild(const char* pszName) const
{
    for (XmlElement* pChild : m_kChildren)
        if (pChild->m_strName == pszName)
            return pChild;
    return nullptr;
}

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The tokenizer's cursor over one zero-terminated buffer, and the element
// parser built on it. Every step moves the cursor forward or ends at the
// terminator, so each parse ends.
class XmlParser
{
public:
    explicit XmlParser(const char* pszText) : m_pCursor(pszText), m_pTokenStart(pszText) {}

    XmlElement* ParseElement(int iDepth);

private:
    // False at the end of the text (the token is then empty).
    bool NextToken();
    bool TokenIs(const char* pszText) const { return m_strToken == pszText; }
    bool Ended() const { return m_bEnd || m_bStop; }

    const char* m_pCursor;
    const char* m_pTokenStart;
    PhysDescString m_strToken;
    bool m_bEnd = false;    // the last token met the terminator
    bool m_bStop = false;   // too deep: every level returns what it has
};

bool XmlParser::NextToken()
{
    while (IsBlank(*m_pCursor))
        ++m_pCursor;
    m_pTokenStart = m_pCursor;
    const char c = *m_pCursor;
    if (!c)
    {
        m_strToken = PhysDescString();
        m_bEnd = true;
        return false;
    }
    if (c == '"')
    {
        m_pTokenStart = ++m_pCursor;
        const char* pClose = strchr(m_pCursor, '"');
        const char* pEnd = pClose ? pClose : m_pCursor + strlen(m_pCursor);
        m_strToken = PhysDescString(m_pTokenStart, static_cast<size_t>(pEnd - m_pTokenStart));
        m_pCursor = pClose ? pClose + 1 : pEnd;
        return true;
    }
    if (strchr("<>!?=/", c))
    {
        m_strToken = PhysDescString(m_pCursor, 1);
        ++m_pCursor;
        return true;
    }
    const char* pEnd = m_pCursor;
    while (*pEnd && !strchr("<>!?=/ \r\t\n", *pEnd))
        ++pEnd;
    m_strToken = PhysDescString(m_pCursor, static_cast<size_t>(pEnd - m_pCursor));
    m_pCursor = pEnd;
    while (IsBlank(*m_pCursor))
        ++m_pCursor;
    return true;
}

XmlElement* XmlParser::ParseElement(int iDepth)
{
    // Declarations, processing instructions and comments before an element
    // are passed over token by token.
    while (!(TokenIs("<") && *m_pCursor != '!' && *m_pCursor != '?'))
        if (Ended() || !NextToken())
            return nullptr;
    if (iDepth >= XML_MAX_DEPTH)
    {
        fputs("ERROR: xml elements nested deeper than 256\n", stderr);
        m_bStop = true;
        return nullptr;
    }
    XmlElement* pElement = new XmlElement;
    NextToken();
    pElement->m_strName = m_strToken;

    bool bEmpty = false;
    while (!Ended())
    {
        if (!NextToken())
            return pElement;
        if (TokenIs(">"))
            break;
        if (TokenIs("/"))
        {
            bEmpty = true;
            break;
        }
        PhysDescString strName(m_strToken);
        NextToken();   // the "="
        NextToken();
        pElement->m_kAttributes.Set(strName.GetText(), m_strToken);
    }
    if (Ended())
        return pElement;
    if (bEmpty)
    {
        NextToken();   // the ">"
        NextToken();
        return pElement;
    }

    NextToken();
    while (!Ended())
    {
        if (TokenIs("<") && *m_pCursor == '/')
        {
            // The closing name is not compared with the element's.
            for (int i = 0; i < 4; i++)
                NextToken();
            return pElement;
        }
        if (TokenIs("<"))
        {
            if (XmlElement* pChild = ParseElement(iDepth + 1))
                pElement->m_kChildren.Add(pChild);
            continue;
        }
        // Character data from the token's start up to the next '<'.
        const char* pLess = strchr(m_pTokenStart, '<');
        const char* pEnd = pLess ? pLess : m_pTokenStart + strlen(m_pTokenStart);
        pElement->m_strText.Append(PhysDescString(m_pTokenStart, static_cast<size_t>(pEnd - m_pTokenStart)));
        m_pCursor = pEnd;
        NextToken();
    }
    return pElement;
}
} // namespace

XmlElement* XmlParseText(const char* pszText)
{
    if (!pszText)
        return nullptr;
    XmlParser kParser(pszText);
    return kParser.ParseElement(0);
}

XmlElement* XmlLoadFile(const char* pszName)
{
    // Descriptions are small; a larger file is refused before any buffer is made.
    constexpr uint32_t MAX_BYTES = 64u << 20;
    if (!pszName || !*pszName)
        return nullptr;
    std::string strText;
    if (!ReadCappedFile(pszName, MAX_BYTES, strText))
    {
        PhysDescString strName(pszName);
        strName.Append(".xml");
        if (!ReadCappedFile(strName.GetText(), MAX_BYTES, strText))
            return nullptr;
    }
    return XmlParseText(strText.c_str());
}
