// Trees written as text by tools/datatree_writer.py parse back to the tree
// the writer describes: every entry, type, value class, value and order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTreeParser.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/World/DataTreeDescribe.h"

namespace
{
// A file that can't be opened gives an empty string, not an error, so the test must check for
// empty text itself. Binary mode keeps the bytes and their number as written.
std::string ReadDataTreeFixture(const char* pszName)
{
    std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/datatree/" + pszName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CCountingSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString& report) override { m_Reports.push_back(report.GetText()); }
    std::vector<std::string> m_Reports;
};
}  // namespace

TEST(DataTreeRoundTripTest, WrittenTreesParseBackEqual)
{
    const std::string text = ReadDataTreeFixture("roundtrip.dt");
    std::istringstream expected(ReadDataTreeFixture("roundtrip.expected"));
    ASSERT_FALSE(text.empty());

    CQVarObjectPtr spTree(new CQVarTree);
    CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
    CCountingSink sink;
    // The sink collects problem reports here, so a parse problem shows up as a failed expectation
    // with its text.
    ParseDataTreeText(tree, text.data(), text.size(), "roundtrip.dt", CQSID(), &sink);
    // The streamed part runs only when the expectation fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(sink.m_Reports.empty()) << sink.m_Reports.front();

    std::vector<std::string> lines;
    for (std::string line; std::getline(expected, line);)
        lines.push_back(line);
    // Must stop the test on a mismatch: the loop below uses the entry index on lines as well.
    ASSERT_EQ(tree.GetItemCount(), static_cast<int>(lines.size()));
    for (int i = 0; i < tree.GetItemCount(); ++i)
        EXPECT_EQ(DescribeItem(*tree.GetItem(i)), lines[static_cast<size_t>(i)]) << "entry " << i;
}
