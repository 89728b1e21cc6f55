/*
 * Checks the binary store that turns a property tree into bytes and back, in memory and on disk.
 * One group of helpers writes and reads stores through memory files, another assembles stores byte
 * by byte, so that the reader also meets input the writer would not make. Trees are compared item
 * by item, and stores byte by byte, also against a committed sample. The refusal tests share one
 * rule: a store that is not accepted leaves its target empty. The disk tests check that a failed
 * save keeps the previous file.
 */
#include "library/foundation/CQBinStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestFilesScope.h"

namespace fs = std::filesystem;

namespace
{
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector rather than an error, so a caller that needs
// the file has to check for that itself.
Bytes ReadDisk(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A null buffer gives an empty vector, so the pointer arithmetic only runs on a real buffer.
Bytes FileBytes(CQMemFile& file)
{
    const uint8_t* p = file.GetBuffer();
    return p ? Bytes(p, p + file.GetSize()) : Bytes();
}

// A failed write is recorded without stopping the test, and whatever bytes reached the file are
// still returned. Each call uses a new store, so the result can serve as the reference for a store
// object that is used repeatedly.
Bytes WriteStore(CQVarObject& source)
{
    CQBinStore store;
    CQMemFile file("out.bst");
    EXPECT_TRUE(store.Write(source, file));
    return FileBytes(file);
}

bool ReadStore(const Bytes& bytes, CQVarObject& target)
{
    // The cast only fits the constructor's non-const pointer parameter. The bytes belong to the
    // caller and outlive this local file object. An empty vector may pass a null pointer with size
    // 0, which the truncation test does with its first cut.
    CQMemFile file("in.bst", nullptr, const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), false);
    CQBinStore store;
    return store.ReadFile(file, target);
}

// Every payload kind, numeric and hidden-free names, nesting, an item with
// both a value and a subtree, and values that are not stored.
void BuildSample(CQVarTree& tree, size_t uStateSize = CQVarObject::QVAR_MEM_STATE_SIZE)
{
    mem state;
    Bytes abState(uStateSize);
    // The factor 13 is odd, so the pattern repeats only after 256 bytes and neighbouring bytes
    // differ: 1, 14, 27 and so on. A block read back shifted by a few bytes therefore does not
    // compare equal.
    for (size_t i = 0; i < abState.size(); ++i)
        abState[i] = static_cast<uint8_t>(i * 13 + 1);
    state.SetData(abState.data(), static_cast<int>(abState.size()));

    tree.SetVar(CQSID("hp"), int_(7));
    tree.SetVar(CQSID("speed"), fixp(FixpFromBits(0x3FC00000)));
    tree.SetVar(CQSID("big"), int64(-2));
    tree.SetVar(CQSID("ratio"), double_(0.25));
    tree.SetVar(CQSID("glow"), FLOAT(2.5f));
    tree.SetVar(CQSID("pos"), fixed3(FixpFromBits(0x3F800000), FixpFromBits(0xC0000000), FixpFromBits(0x40400000)));
    tree.SetVar(CQSID("name"), str(CQString("Bob")));
    tree.SetVar(CQSID("kind"), sid(CQSID("Unit")));
    tree.SetVar(CQSID::FromNumber(12), int_(12));
    tree.SetVar(CQSID("state"), state);
    // This item and "none" below are left out of the store. A round trip has to remove both from
    // the source before it compares trees, because the item counts would differ otherwise.
    tree.SetVar(CQSID("empty"), str(CQString("")));
    tree.SetVar(CQSID("none"), sid(CQSID()));
    CQVarObjectPtr spUnits = tree.GetChild(CQSID("units"), true);
    CQVarObjectPtr spFirst = spUnits->GetChild(CQSID("u1"), true);
    spFirst->SetVar(CQSID("hp"), int_(3));
    spFirst->SetVar(CQSID("name"), str(CQString("Ann")));
    spUnits->SetVar(CQSID("count"), char_(2));
    tree.SetVar(CQSID("both"), int_(5));
    tree.GetChild(CQSID("both"), true)->SetVar(CQSID("x"), int_(1));
}

// Same names in the same order, values of the same class and contents,
// subtrees alike.
void ExpectSameTree(CQVarTree& a, CQVarTree& b, const std::string& path)
{
    // Equal counts have to be asserted before the loop, since the same index is used on both
    // trees. A failed assertion leaves only the current call, so after a mismatch in a subtree the
    // caller goes on with its next item.
    ASSERT_EQ(a.GetItemCount(), b.GetItemCount()) << path;
    for (int i = 0; i < a.GetItemCount(); ++i)
    {
        TVarTreeItem* pA = a.GetItem(i);
        TVarTreeItem* pB = b.GetItem(i);
        const std::string where = path + "/" + pA->m_sidName.GetText().GetText();
        EXPECT_EQ(pA->m_sidName, pB->m_sidName) << where;
        // Asserts that both values are present or both absent, so that the block below cannot
        // dereference a null on one side. The subtree check further down does the same for the
        // recursion.
        ASSERT_EQ(pA->m_pValue == nullptr, pB->m_pValue == nullptr) << where;
        if (pA->m_pValue)
        {
            EXPECT_EQ(pA->m_pValue->GetClass(), pB->m_pValue->GetClass()) << where;
            EXPECT_TRUE(pA->m_pValue->Equals(*pB->m_pValue)) << where;
        }
        ASSERT_EQ(pA->m_pSubtree == nullptr, pB->m_pSubtree == nullptr) << where;
        if (pA->m_pSubtree)
            ExpectSameTree(*pA->m_pSubtree, *pB->m_pSubtree, where);
    }
}

// Shifting puts the lowest byte first whatever the byte order of the host: 29 becomes 1D 00 00 00.
void Put32(Bytes& out, uint32_t u)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// A record header: class index, name index.
Bytes Rec(uint32_t uClass, uint32_t uName)
{
    Bytes b;
    Put32(b, uClass);
    Put32(b, uName);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes U32(uint32_t u)
{
    Bytes b;
    Put32(b, u);
    return b;
}

// The index is stored explicitly beside its text, so the order of entries in a table is
// independent of their numbering.
struct TEntry
{
    uint32_t uIndex;
    std::string text;
};

// Magic, records, width byte, entries, table offset.
Bytes Assemble(const Bytes& records, uint8_t uWidth, const std::vector<TEntry>& entries)
{
    Bytes out(records.size() + 4);
    std::memcpy(out.data(), "0TSB", 4);
    std::copy(records.begin(), records.end(), out.begin() + 4);
    out.push_back(uWidth);
    for (const TEntry& e : entries)
    {
        for (int i = 0; i < uWidth; ++i)
            out.push_back(static_cast<uint8_t>(e.uIndex >> (8 * i)));
        out.insert(out.end(), e.text.begin(), e.text.end());
        out.push_back(0);
    }
    Put32(out, static_cast<uint32_t>(records.size()));
    return out;
}

// The numbers passed to Rec and U32 in the tests refer to these entries: Rec(1, 2) is an int named
// "hp", Rec(6, 7) a CQVarTree named "sub". Indices 98 and 99 must stay absent, since the refusal
// cases use them as unknown ones. The entries are in index order, not text order, and a store with
// this table still has to load.
const std::vector<TEntry> c_Table = {{1, "int"}, {2, "hp"}, {3, "str"}, {4, "name"}, {5, "Bob"},
                                     {6, "CQVarTree"}, {7, "sub"}, {8, "NoSuchClass"}, {9, "CQEventManager"},
                                     {10, "CQVariant"}, {11, "CQVarList"}};

// A fresh folder mounted as "DISK/" in a file system of the test's own.
class DiskScope : public TestDiskFiles
{
public:
    DiskScope() : TestDiskFiles("binstore", "DISK/") {}
};

// Takes the first uLimit bytes, then refuses writes.
class ShortFile : public CQMemFile
{
public:
    explicit ShortFile(uint32_t uLimit) : m_uLimit(uLimit) {}
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten) override
    {
        // m_uTaken never passes m_uLimit, so the subtraction cannot wrap. A write that does not
        // fit still passes on the part that does, then returns false, as a disk that fills up
        // midway would.
        const uint32_t uRoom = m_uLimit - m_uTaken;
        const uint32_t n = uCount < uRoom ? uCount : uRoom;
        m_uTaken += n;
        CQMemFile::Write(pBuffer, n, puWritten);
        return n == uCount;
    }

private:
    uint32_t m_uLimit;
    uint32_t m_uTaken = 0;
};

// A chain of subtrees "sub" iLevels deep below the tree, with a value at the bottom.
void Nest(CQVarTree& tree, int iLevels)
{
    // Raw pointers: the items hold the subtrees, and the top tree is no heap object.
    CQVarObject* pLevel = &tree;
    for (int i = 0; i < iLevels; ++i)
        pLevel = pLevel->GetChild(CQSID("sub"), true).Get();
    // With zero levels the loop does not run and the value lands in the top tree itself.
    pLevel->SetVar(CQSID("hp"), int_(1));
}

// The byte form of what Nest builds. Each header opens a level, and the closing loop runs once
// more than there are headers because the top level needs its own end: two levels give 2 * 8 + 16
// + 3 = 35 bytes.
Bytes NestedRecords(int iLevels)
{
    Bytes b;
    for (int i = 0; i < iLevels; ++i)
        b = Cat({b, Rec(6, 7)});
    b = Cat({b, Rec(1, 2), U32(4), U32(1)});
    for (int i = 0; i <= iLevels; ++i)
        b.push_back(0);
    return b;
}

// The macro has to expand to a string literal, because the path is formed by joining adjacent
// literals.
const char* const c_pszSample = QUANDOR_TEST_DATA "/binstore/sample.bst";
} // namespace

TEST(BinStore, WritesTheDocumentedLayout)
{
    // The int record takes 8 + 4 + 4 bytes, the str record 8 + 4 and the end of the level 1, which
    // gives the offset 29. The text value "Bob" shares one table with the class and item names.
    // Text order is by byte value, so the capital B comes before the lower-case names.
    CQVarTree tree;
    tree.SetVar(CQSID("hp"), int_(7));
    tree.SetVar(CQSID("name"), str(CQString("Bob")));
    // Indices follow first use; the table is in text order.
    const Bytes expected = Cat({{0x30, 0x54, 0x53, 0x42},
                                Rec(1, 2), U32(4), U32(7),  // int "hp", 4 bytes
                                Rec(3, 4), U32(5),          // str "name" = "Bob"
                                {0x00, 0x01},               // end of level, width 1
                                {5, 'B', 'o', 'b', 0, 2, 'h', 'p', 0, 1, 'i', 'n', 't', 0, 4, 'n', 'a', 'm', 'e', 0,
                                 3, 's', 't', 'r', 0},
                                U32(29)});
    EXPECT_EQ(WriteStore(tree), expected);
}

TEST(BinStore, TreeRoundTripIsExact)
{
    CQVarTree tree;
    BuildSample(tree);
    const Bytes first = WriteStore(tree);

    CQVarTree loaded;
    ASSERT_TRUE(ReadStore(first, loaded));
    EXPECT_EQ(loaded.FindChild(CQSID("empty")), nullptr);
    EXPECT_EQ(loaded.FindChild(CQSID("none")), nullptr);
    ASSERT_TRUE(tree.RemoveVar(CQSID("empty")));
    ASSERT_TRUE(tree.RemoveVar(CQSID("none")));
    ExpectSameTree(tree, loaded, "");
    const mem* pState = mem::DynamicCast(loaded.FindVar(CQSID("state")));
    ASSERT_NE(pState, nullptr);
    EXPECT_EQ(pState->GetSize(), static_cast<uint32_t>(CQVarObject::QVAR_MEM_STATE_SIZE));
    // The first store was written while the source still had "empty" and "none", and the loaded
    // tree lacks them. Equal bytes show that skipped items leave no records and take no table
    // index.
    EXPECT_EQ(WriteStore(loaded), first);

    // The committed file is what the writer makes, and reads as the same tree.
    const Bytes fixture = ReadDisk(c_pszSample);
    ASSERT_FALSE(fixture.empty()) << c_pszSample;
    // The committed sample must match byte for byte, so a change to BuildSample, even to the order
    // of its items, or to the layout needs a new sample file.
    EXPECT_EQ(fixture, first);
    CQVarTree fromFixture;
    ASSERT_TRUE(ReadStore(fixture, fromFixture));
    ExpectSameTree(tree, fromFixture, "");
}

TEST(BinStore, IndicesNeverEndALevelEarly)
{
    // "int" and 254 names take indices 1 to 255; the class "str" would be
    // index 256, whose low byte reads as a level's end.
    CQVarTree tree;
    char szName[16];
    for (int i = 0; i < 254; ++i)
    {
        std::snprintf(szName, sizeof(szName), "v%03d", i);
        tree.SetVar(CQSID(szName), int_(i));
    }
    // Stored lowest byte first, 256 is 00 01 00 00. A reader that meets a zero where a record
    // would start takes it for the end of the level and would drop this item.
    tree.SetVar(CQSID("last"), str(CQString("x")));
    const Bytes bytes = WriteStore(tree);
    uint32_t uTable = 0;
    // The table offset is the last four bytes of the store, and 4 + uTable skips the magic to
    // reach the width byte. Copying the bytes straight into an integer relies on a little-endian
    // host.
    std::memcpy(&uTable, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(bytes[4 + uTable], 2) << "more than 255 strings take 2-byte indices";

    CQVarTree loaded;
    ASSERT_TRUE(ReadStore(bytes, loaded));
    ExpectSameTree(tree, loaded, "");
}

TEST(BinStore, IndexWidthChangesAfter254Strings)
{
    // "int" and the names: 254 strings leave 255 as the next free index, the
    // last that fits one byte.
    for (int iNames : {253, 254})
    {
        SCOPED_TRACE(iNames);
        CQVarTree tree;
        char szName[16];
        for (int i = 0; i < iNames; ++i)
        {
            std::snprintf(szName, sizeof(szName), "w%03d", i);
            tree.SetVar(CQSID(szName), int_(i));
        }
        const Bytes bytes = WriteStore(tree);
        uint32_t uTable = 0;
        std::memcpy(&uTable, bytes.data() + bytes.size() - 4, 4);
        EXPECT_EQ(bytes[4 + uTable], iNames == 253 ? 1 : 2);
        CQVarTree loaded;
        ASSERT_TRUE(ReadStore(bytes, loaded));
        ExpectSameTree(tree, loaded, "");
    }
}

TEST(BinStore, MalformedFilesAreRefusedAndStoreNothing)
{
    const Bytes hp = Cat({Rec(1, 2), U32(4), U32(7)});
    const Bytes valid = Assemble(Cat({hp, {0}}), 1, c_Table);
    Bytes offsetPast = valid;
    // The real offset is 17. Changing its low byte makes it 240, far beyond the 118 bytes of this
    // file.
    offsetPast[offsetPast.size() - 4] = 0xF0;
    // The offset names the offset field itself: no width byte.
    const Bytes noWidth = Cat({{0x30, 0x54, 0x53, 0x42}, hp, {0}, U32(static_cast<uint32_t>(hp.size() + 1))});
    Bytes noZero = valid;
    noZero[noZero.size() - 5] = 'x';   // the last table text loses its terminator
    struct TCase
    {
        const char* pszWhat;
        Bytes file;
    };
    // Where a case starts with hp, a sound record precedes the damage, so a reader that stored
    // values as it went would leave "hp" in the target. In the case of the unended child stream,
    // the single zero closes the child and leaves the outer level open.
    const TCase aCases[] = {
        {"shorter than 8 bytes", {0x30, 0x54, 0x53, 0x42, 0, 0, 0}},
        {"table offset past the data", offsetPast},
        {"no room for the width byte", noWidth},
        {"width 3", Assemble(Cat({hp, {0}}), 3, c_Table)},
        {"table text without its zero", noZero},
        {"class index not in the table", Assemble(Cat({hp, Rec(99, 2), U32(4), U32(7), {0}}), 1, c_Table)},
        {"name index not in the table", Assemble(Cat({hp, Rec(1, 99), U32(4), U32(7), {0}}), 1, c_Table)},
        {"text index not in the table", Assemble(Cat({hp, Rec(3, 4), U32(98), {0}}), 1, c_Table)},
        {"byte count past the records", Assemble(Cat({hp, Rec(1, 2), U32(1000), U32(7), {0}}), 1, c_Table)},
        {"header cut by the table", Assemble(Cat({hp, Rec(1, 2)}), 1, c_Table)},
        {"level never ended", Assemble(hp, 1, c_Table)},
        {"child stream never ended", Assemble(Cat({hp, Rec(6, 7), hp, {0}}), 1, c_Table)},
        {"unknown class", Assemble(Cat({hp, Rec(8, 2), U32(4), U32(7), {0}}), 1, c_Table)},
        {"class that is no variant", Assemble(Cat({hp, Rec(9, 2), U32(4), U32(7), {0}}), 1, c_Table)},
        {"variant class without factory", Assemble(Cat({hp, Rec(10, 2), U32(4), U32(7), {0}}), 1, c_Table)},
        {"nesting past the limit", Assemble(NestedRecords(QBINSTORE_MAX_DEPTH + 1), 1, c_Table)},
    };
    CQVarTree sane;
    // The undamaged store has to load first; otherwise the refusals below could come from the
    // shared table or record instead of the defect each case adds.
    ASSERT_TRUE(ReadStore(valid, sane));
    int iHp = 0;
    EXPECT_TRUE(sane.GetInt(CQSID("hp"), iHp));
    EXPECT_EQ(iHp, 7);
    for (const TCase& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        CQVarTree target;
        EXPECT_FALSE(ReadStore(c.file, target));
        EXPECT_EQ(target.GetItemCount(), 0);
    }
}

TEST(BinStore, ChildStreamsReadIntoChildObjects)
{
    // Nested to the limit; a child written under another property-object
    // class reads as a child too; a list target takes children as well.
    CQVarTree deep;
    ASSERT_TRUE(ReadStore(Assemble(NestedRecords(QBINSTORE_MAX_DEPTH), 1, c_Table), deep));
    CQVarTree expectedDeep;
    // The expected tree is built through the tree's own calls, so the comparison does not depend
    // on the reader under test.
    Nest(expectedDeep, QBINSTORE_MAX_DEPTH);
    ExpectSameTree(expectedDeep, deep, "");

    // The first of the two zeros ends the child and the second ends the top level.
    const Bytes listChild = Assemble(Cat({Rec(11, 7), Rec(1, 2), U32(4), U32(9), {0, 0}}), 1, c_Table);
    CQVarTree tree;
    ASSERT_TRUE(ReadStore(listChild, tree));
    CQVarObjectPtr spSub = tree.GetChild(CQSID("sub"), false);
    ASSERT_TRUE(spSub);
    int iHp = 0;
    EXPECT_TRUE(spSub->GetInt(CQSID("hp"), iHp));
    EXPECT_EQ(iHp, 9);

    CQVarList list;
    ASSERT_TRUE(ReadStore(listChild, list));
    CQVarObjectPtr spListSub = list.GetChild(CQSID("sub"), false);
    ASSERT_TRUE(spListSub);
    EXPECT_TRUE(spListSub->GetInt(CQSID("hp"), iHp));
    EXPECT_EQ(iHp, 9);
}

TEST(BinStore, TruncatedAndCorruptedStoresAreHandledCleanly)
{
    // A short byte block keeps the cuts and flips on the structure.
    CQVarTree tree;
    BuildSample(tree, 40);
    const Bytes bytes = WriteStore(tree);
    // Runs from an empty store to one lacking only its last byte. A cut moves the end of the file,
    // so the four bytes taken for the table offset are no longer the ones the writer put there.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        CQVarTree target;
        EXPECT_FALSE(ReadStore(Bytes(bytes.begin(), bytes.begin() + n), target)) << "cut at " << n;
        EXPECT_EQ(target.GetItemCount(), 0) << "cut at " << n;
    }
    // A flipped byte may still make a valid store (a changed value); a
    // refused one stores nothing.
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // Flips the lowest bit, the highest bit and all bits in turn: a count byte of 04 becomes
        // 05, 84 and FB.
        for (uint8_t uMask : {0x01, 0x80, 0xFF})
        {
            Bytes bad = bytes;
            bad[i] ^= uMask;
            CQVarTree target;
            if (!ReadStore(bad, target))
            {
                EXPECT_EQ(target.GetItemCount(), 0) << "flip at " << i;
            }
        }
    }
}

TEST(BinStore, FailedWritesAreReported)
{
    CQVarTree tree;
    Nest(tree, QBINSTORE_MAX_DEPTH);
    CQBinStore store;
    CQMemFile fits;
    EXPECT_TRUE(store.Write(tree, fits));

    // Deeper than a reader takes.
    Nest(tree, QBINSTORE_MAX_DEPTH + 1);
    CQMemFile tooDeep;
    EXPECT_FALSE(store.Write(tree, tooDeep));
    // A tree that is too deep has to be refused before the first byte goes out, not halfway
    // through.
    EXPECT_EQ(tooDeep.GetSize(), 0u);

    CQVarTree small;
    small.SetVar(CQSID("hp"), int_(7));
    // The whole store would take 35 bytes. Ten bytes hold the magic, the class index and half of
    // the name index, so the write breaks off inside the first record.
    ShortFile full(10);
    EXPECT_FALSE(store.Write(small, full));
    // The store is ready for the next write.
    CQMemFile again;
    EXPECT_TRUE(store.Write(small, again));
    // The reference comes from a new store object. Strings left over from the two failed writes
    // would shift the indices or lengthen the table here.
    EXPECT_EQ(FileBytes(again), WriteStore(small));
}

TEST(BinStore, SaveFileReplacesTheOldFileOnlyWhenComplete)
{
    DiskScope disk;
    // The temporary stream closes at the end of this statement, so the old contents are on disk
    // before the save starts.
    std::ofstream(disk.Path("profile.bst"), std::ios::binary) << "old contents";
    CQVarTree tree;
    BuildSample(tree);
    CQBinStore store;
    ASSERT_TRUE(store.SaveFile(tree, "DISK/profile.bst"));
    EXPECT_EQ(ReadDisk(disk.Path("profile.bst")), WriteStore(tree));
    EXPECT_FALSE(fs::exists(disk.Path("profile.bst.tmp")));
    CQVarTree loaded;
    ASSERT_TRUE(store.LoadFile(loaded, "DISK/profile.bst"));
    EXPECT_EQ(WriteStore(loaded), WriteStore(tree));

    // A source that cannot be written leaves the old file and no temporary.
    const Bytes before = ReadDisk(disk.Path("profile.bst"));
    // One level beyond the limit makes the write itself fail while the folder is fine, which
    // separates this case from the missing folder below.
    CQVarTree deep;
    Nest(deep, QBINSTORE_MAX_DEPTH + 1);
    EXPECT_FALSE(store.SaveFile(deep, "DISK/profile.bst"));
    EXPECT_EQ(ReadDisk(disk.Path("profile.bst")), before);
    EXPECT_FALSE(fs::exists(disk.Path("profile.bst.tmp")));

    EXPECT_FALSE(store.SaveFile(tree, "DISK/missing/profile.bst"));
    CQVarTree nothing;
    EXPECT_FALSE(store.LoadFile(nothing, "DISK/absent.bst"));
    EXPECT_EQ(nothing.GetItemCount(), 0);
}
