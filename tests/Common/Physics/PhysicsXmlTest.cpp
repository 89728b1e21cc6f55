// The physics description's XML tokenizer, element tree, strings and text map.
#include "Src/Common/Physics/XmlElement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Src/Common/Physics/PhysDescStringMap.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
using ElementPtr = std::unique_ptr<XmlElement>;

// Takes ownership of the parsed root; the pointer is null when the text opens no element.
ElementPtr Parse(const char* pszText)
{
    return ElementPtr(XmlParseText(pszText));
}

// The marker "<absent>" keeps a missing attribute apart from one with an empty value.
std::string Attr(const XmlElement& kElement, const char* pszName)
{
    const PhysDescString* pValue = kElement.FindAttribute(pszName);
    return pValue ? pValue->GetText() : "<absent>";
}

// Counts the element itself and everything below it, so "<a><b/></a>" gives 2.
int CountElements(const XmlElement& kElement)
{
    int n = 1;
    for (const XmlElement* pChild : kElement.m_kChildren)
        n += CountElements(*pChild);
    return n;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, which the caller
// has to check for.
std::string ReadDefaultFile(const char* pszName)
{
    std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/../../data/physics/test/" + pszName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(PhysicsXml, ElementsAttributesAndText)
{
    {
        // The unquoted value ends at the "/", which still closes the element.
        ElementPtr p = Parse("<a b=\"1 2\" c=3/>");
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->m_strName.GetText(), "a");
        EXPECT_EQ(Attr(*p, "b"), "1 2");
        EXPECT_EQ(Attr(*p, "c"), "3");
        EXPECT_EQ(p->m_kChildren.GetCount(), 0);
        // An element without text gives an empty string, not null.
        EXPECT_STREQ(p->m_strText.GetText(), "");
    }
    {
        // Leading blanks of a run are skipped, trailing ones kept.
        ElementPtr p = Parse("<a>  1.5 2 3  </a>");
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->m_strText.GetText(), "1.5 2 3  ");
    }
    {
        // The text before and after a child is joined into one string, so the child's place within
        // it is lost.
        ElementPtr p = Parse("<a>x<b/>y</a>");
        ASSERT_TRUE(p);
        ASSERT_EQ(p->m_kChildren.GetCount(), 1);
        EXPECT_STREQ(p->m_kChildren[0]->m_strName.GetText(), "b");
        EXPECT_STREQ(p->m_strText.GetText(), "xy");
    }
    {
        // Neither the declaration nor the comment becomes an element, so the root is the first
        // real tag.
        ElementPtr p = Parse("<?xml version=\"1.0\"?>\n<!-- a note -->\n<root><c>1</c></root>");
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->m_strName.GetText(), "root");
        ASSERT_EQ(p->m_kChildren.GetCount(), 1);
        EXPECT_STREQ(p->m_kChildren[0]->m_strText.GetText(), "1");
    }
    {
        // Single quotes are no delimiters; a later attribute replaces an earlier one.
        ElementPtr p = Parse("<a b='abc' d=1 d=2/>");
        ASSERT_TRUE(p);
        EXPECT_EQ(Attr(*p, "b"), "'abc'");
        EXPECT_EQ(Attr(*p, "d"), "2");
    }
    {
        // The closing name is not compared; anything after the root is ignored.
        ElementPtr p = Parse("<a><b></c>t</a><z/>");
        ASSERT_TRUE(p);
        ASSERT_EQ(p->m_kChildren.GetCount(), 1);
        EXPECT_STREQ(p->m_kChildren[0]->m_strName.GetText(), "b");
        EXPECT_STREQ(p->m_strText.GetText(), "t");
    }
    {
        // A quoted run of character data starts after its quote.
        ElementPtr p = Parse("<a>\"q r</a>");
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->m_strText.GetText(), "q r");
    }
}

TEST(PhysicsXml, UnfinishedTextGivesThePartialTree)
{
    // Without an opening tag there is no root, and the result is null rather than an empty
    // element.
    EXPECT_FALSE(Parse(""));
    EXPECT_FALSE(Parse("   just text"));
    EXPECT_FALSE(Parse("<!-- only a comment -->"));
    {
        // From the first tag on, running out of text keeps what was read so far, even inside a
        // tag.
        ElementPtr p = Parse("<a b=\"1\"");
        ASSERT_TRUE(p);
        EXPECT_EQ(Attr(*p, "b"), "1");
    }
    {
        // Both elements are still open at the end, yet the child is already attached to its parent
        // and holds its text.
        ElementPtr p = Parse("<a><b>text");
        ASSERT_TRUE(p);
        ASSERT_EQ(p->m_kChildren.GetCount(), 1);
        EXPECT_STREQ(p->m_kChildren[0]->m_strText.GetText(), "text");
    }
    {
        // A missing closing quote lets the value run to the end of the text.
        ElementPtr p = Parse("<a b=\"unclosed");
        ASSERT_TRUE(p);
        EXPECT_EQ(Attr(*p, "b"), "unclosed");
    }
}

TEST(PhysicsXml, NestingStopsAtDepth256)
{
    // 300 opening tags and no closing one, so the depth grows with each tag until the limit.
    std::string strText;
    for (int i = 0; i < 300; i++)
        strText += "<e>";
    testing::internal::CaptureStderr();
    ElementPtr p = Parse(strText.c_str());
    const std::string strErrors = testing::internal::GetCapturedStderr();
    // Comparing the whole output shows that the error is printed once, not for each of the 44 tags
    // beyond the limit.
    EXPECT_EQ(strErrors, "ERROR: xml elements nested deeper than 256\n");
    ASSERT_TRUE(p);
    int iDepth = 0;
    // Follows the first child down, counting the root as depth 1.
    for (const XmlElement* pAt = p.get(); pAt; pAt = pAt->m_kChildren.GetCount() ? pAt->m_kChildren[0] : nullptr)
        iDepth++;
    EXPECT_EQ(iDepth, 256);
}

TEST(PhysicsXml, EveryPrefixOfTheDefaultFilesEnds)
{
    for (const char* pszName : {"crate.xml", "ragdoll.xml", "debris.xml"})
    {
        const std::string strFile = ReadDefaultFile(pszName);
        ASSERT_FALSE(strFile.empty()) << pszName;
        ElementPtr pWhole = Parse(strFile.c_str());
        ASSERT_TRUE(pWhole) << pszName;
        const std::string strRoot = pWhole->m_strName.GetText();
        const int iElements = CountElements(*pWhole);
        // The bound is inclusive, so the last round parses the complete file.
        for (size_t uLength = 0; uLength <= strFile.size(); uLength++)
        {
            // The copy places the terminating zero right at the cut, so the text really ends there
            // for the parser.
            const std::string strPrefix = strFile.substr(0, uLength);
            ElementPtr p = Parse(strPrefix.c_str());
            // A prefix that stops before the root tag opens has no tree to check.
            if (!p)
                continue;
            // A partial tree: the root's name cut short at most; a trailing "<"
            // may open one element more, its name not yet read.
            EXPECT_EQ(strRoot.compare(0, p->m_strName.GetLength(), p->m_strName.GetText()), 0)
                << pszName << " " << uLength;
            EXPECT_LE(CountElements(*p), iElements + 1) << pszName << " " << uLength;
        }
    }
}

TEST(PhysicsXml, LoadFileTriesTheXmlExtension)
{
    TestTempDir kDir("physics_xml");
    kDir.Write("models/crate.xml", "<library type=\"physics\"/>");
    kDir.Write("models/plain", "<plain/>");
    // The loader reads through the global g_Files. The test puts a local object there, so the old
    // pointer has to be back before that object goes out of scope.
    CQFiles* pOld = g_Files;
    CQFiles kFiles;
    kFiles.AddContainer(new CQWinContainer("DATA/", kDir.Root().c_str()));
    g_Files = &kFiles;
    {
        // The folder holds just crate.xml, so the name is found with the extension added.
        ElementPtr p(XmlLoadFile("DATA/models/crate"));
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->m_strName.GetText(), "library");
    }
    {
        // This file has no extension and is opened under the name as given.
        ElementPtr p(XmlLoadFile("DATA/models/plain"));
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->m_strName.GetText(), "plain");
    }
    // A missing file, an empty name and a null name all give null.
    EXPECT_FALSE(XmlLoadFile("DATA/models/missing"));
    EXPECT_FALSE(XmlLoadFile(""));
    EXPECT_FALSE(XmlLoadFile(nullptr));
    g_Files = pOld;
}

TEST(PhysDescStringMap, GrowsPastHalfAndKeepsEveryKey)
{
    // 15 keys are still under half of 31 slots (30 < 31); the sixteenth passes it (32 > 31) and
    // the map grows to 61.
    PhysDescStringMap<int> kMap(31);
    for (int i = 0; i < 15; i++)
        kMap.Set(PhysDescString::FromInt(i * 7).GetText(), i + 100);
    EXPECT_EQ(kMap.GetCapacity(), 31u);
    kMap.Set("sixteenth", 116);
    EXPECT_EQ(kMap.GetCapacity(), 61u);
    EXPECT_EQ(kMap.GetCount(), 16u);
    // A key's slot depends on the capacity, so growing has to place the old entries anew; each is
    // looked up again here.
    for (int i = 0; i < 15; i++)
    {
        const int* pValue = kMap.Find(PhysDescString::FromInt(i * 7).GetText());
        ASSERT_TRUE(pValue) << i;
        EXPECT_EQ(*pValue, i + 100);
    }
    EXPECT_EQ(kMap.Get("sixteenth"), 116);
    // Get returns 0 for a missing key, so telling it from a stored 0 takes Find, which returns
    // null.
    EXPECT_EQ(kMap.Get("missing"), 0);
    EXPECT_FALSE(kMap.Find("missing"));

    // "ab" and "ba" share a slot: removing one keeps the other findable.
    PhysDescStringMap<int> kSmall;
    // The hash adds up the bytes, 97 + 98 = 195 for both keys, so they collide at any capacity.
    // The removal must not cut off the search for the second key.
    kSmall.Set("ab", 1);
    kSmall.Set("ba", 2);
    kSmall.Remove("ab");
    EXPECT_FALSE(kSmall.Find("ab"));
    ASSERT_TRUE(kSmall.Find("ba"));
    EXPECT_EQ(*kSmall.Find("ba"), 2);
}

TEST(PhysDescString, ConversionsAndComparisons)
{
    // Conversion reads the leading digits and stops at the first other character; with no digits
    // the result is 0.
    EXPECT_EQ(PhysDescString("12abc").ToInt(), 12);
    EXPECT_EQ(PhysDescString("x").ToInt(), 0);
    EXPECT_EQ(PhysDescString().ToInt(), 0);
    EXPECT_FLOAT_EQ(PhysDescString(" -2.5e1").ToFloat(), -25.0f);
    EXPECT_STREQ(PhysDescString::FromInt(-42).GetText(), "-42");
    EXPECT_STREQ(PhysDescString("Bip01 PELVIS").Lower().GetText(), "bip01 pelvis");
    EXPECT_STREQ(PhysDescString("##id").StripLeading("#").GetText(), "id");
    // 195 % 31 = 9: the sum of the bytes, reduced to the number of slots.
    EXPECT_EQ(PhysDescString("ab").Hash(31), (97u + 98u) % 31u);
    EXPECT_EQ(PhysDescString("a").Compare("b"), -1);
    // As an unsigned byte 0xe0 is 224 and sorts after "a" (97); as a signed char it would be -32
    // and sort before it.
    EXPECT_EQ(PhysDescString("\xe0").Compare("a"), 1);   // unsigned bytes
    EXPECT_EQ(PhysDescString("a").Compare("a"), 0);
    PhysDescString strLong;
    // The result is 300 + 2 = 302 characters long and must arrive uncut.
    strLong.Format("%s-%d", std::string(300, 'x').c_str(), 7);
    EXPECT_EQ(std::string(strLong.GetText()), std::string(300, 'x') + "-7");
    EXPECT_STREQ(PhysDescString::Concat(PhysDescString("l"), PhysDescString("r")).GetText(), "lr");
}
