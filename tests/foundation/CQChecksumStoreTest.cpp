#include "library/foundation/CQChecksumStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Heap store held by one reference, as GetChild hands the store itself out.
CQVarObjectPtr NewStore()
{
    return CQVarObjectPtr(new CQChecksumStore);
}

CQChecksumStore& Store(const CQVarObjectPtr& sp)
{
    return *static_cast<CQChecksumStore*>(sp.Get());
}

std::vector<std::string> s_aConsole;
void ConsolePrint(const char* pszLine)
{
    s_aConsole.push_back(pszLine);
}
} // namespace

// The sum, worked by hand (k = position in the sequence, bytes little-endian):
//   k0 int 7               4 bytes:  0 ^ 7                      =          7
//   k1 int 7               4 bytes:  1 ^ 7                      =          6
//   k2 char 0x41           1 byte:   2 ^ 0x41                   =       0x43
//   k3 str "A"             2 bytes:  3 ^ 0x0041 ("A", zero)     =       0x42
//   k4 FLOAT 1.0           4 bytes:  4 ^ 0x3F800000             = 0x3F800004
//   k5 fixed3 (1, 2, 3)    12 bytes 00 00 80 3F 00 00 00 40 00 00 40 40,
//                          each ^ 5: 5+5+0x85+0x3A+5+5+5+0x45+5+5+0x45+0x45 = 0x1B1
//   k6 int64 -2            8 bytes FE FF.. FF, each ^ 6: 0xF8 + 7 * 0xF9  = 0x7C7
//   k7 str "hello"         6 bytes with the zero, each ^ 7              = 0x216
//   k8 sid "Unit"          5 bytes with the zero, each ^ 8              = 0x1A8
//   k9 mem 40 bytes 7*i    each ^ 9 (not the scratch-buffer path)       = 0x1264
//   k10 int -1             10 ^ 0xFFFFFFFF                              = 0xFFFFFFF5
// Total modulo 2^32: 0x3F802025.
TEST(ChecksumStore, ScriptedSequenceGivesTheWorkedSum)
{
    CQVarObjectPtr sp = NewStore();
    CQChecksumStore& store = Store(sp);
    uint8_t abBlock[40];
    for (int i = 0; i < 40; ++i)
        abBlock[i] = static_cast<uint8_t>(7 * i);
    mem block;
    ASSERT_TRUE(block.SetData(abBlock, sizeof(abBlock)));

    ASSERT_TRUE(store.SetVar(CQSID("hp"), int_(7)));
    EXPECT_EQ(store.GetSum(), 7u);
    ASSERT_TRUE(store.SetVar(CQSID("hp"), int_(7)));
    EXPECT_EQ(store.GetSum(), 13u);
    ASSERT_TRUE(store.SetVar(CQSID("c"), char_(0x41)));
    ASSERT_TRUE(store.SetVar(CQSID("s"), str(CQString("A"))));
    ASSERT_TRUE(store.SetVar(CQSID("f"), FLOAT(1.0f)));
    ASSERT_TRUE(store.SetVar(CQSID("pos"), fixed3(FixpFromBits(0x3F800000), FixpFromBits(0x40000000), FixpFromBits(0x40400000))));
    EXPECT_EQ(store.GetSum(), 0x3F800247u);
    ASSERT_TRUE(store.SetVar(CQSID("big"), int64(-2)));
    ASSERT_TRUE(store.SetVar(CQSID("name"), str(CQString("hello"))));
    ASSERT_TRUE(store.SetVar(CQSID("kind"), sid(CQSID("Unit"))));
    ASSERT_TRUE(store.SetVar(CQSID("block"), block));
    ASSERT_TRUE(store.SetVar(CQSID("last"), int_(-1)));
    EXPECT_EQ(store.GetSum(), 0x3F802025u);
    EXPECT_EQ(store.GetCount(), 11u);

    // Names do not enter the sum; positions do.
    CQVarObjectPtr spOther = NewStore();
    Store(spOther).SetVar(CQSID("x"), int_(7));
    Store(spOther).SetVar(CQSID("y"), char_(0x10));
    CQVarObjectPtr spSwapped = NewStore();
    Store(spSwapped).SetVar(CQSID("y"), char_(0x10));
    Store(spSwapped).SetVar(CQSID("x"), int_(7));
    EXPECT_EQ(Store(spOther).GetSum(), 7u + (1u ^ 0x10u));
    EXPECT_NE(Store(spOther).GetSum(), Store(spSwapped).GetSum());
}

// Past position 255 one- and two-byte values and byte runs take only the
// low bits of the position, four-byte values all of it:
//   k0..255 int 0          k ^ 0, summed                       =     32640
//   k256 char 1            (256 & 0xFF) ^ 1                    =         1
//   k257 str "A"           (257 & 0xFFFF) ^ 0x0041             =     0x140
//   k258 int 7             258 ^ 7                             =     0x105
//   k259 fixed3 (1, 2, 3)  each byte ^ (259 & 0xFF = 3)        =     0x19D
// Total 0x8363.
TEST(ChecksumStore, PositionsPast255KeepTheirWidths)
{
    CQVarObjectPtr sp = NewStore();
    CQChecksumStore& store = Store(sp);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(store.SetVar(CQSID("n"), int_(0)));
    EXPECT_EQ(store.GetSum(), 32640u);
    ASSERT_TRUE(store.SetVar(CQSID("c"), char_(1)));
    ASSERT_TRUE(store.SetVar(CQSID("s"), str(CQString("A"))));
    ASSERT_TRUE(store.SetVar(CQSID("i"), int_(7)));
    ASSERT_TRUE(store.SetVar(CQSID("p"), fixed3(FixpFromBits(0x3F800000), FixpFromBits(0x40000000), FixpFromBits(0x40400000))));
    EXPECT_EQ(store.GetSum(), 0x8363u);
    EXPECT_EQ(store.GetCount(), 260u);
}

TEST(ChecksumStore, ValueWithoutBytesIsRefusedAndNotCounted)
{
    CQVarObjectPtr sp = NewStore();
    CQChecksumStore& store = Store(sp);
    EXPECT_FALSE(store.SetVar(CQSID("p"), ptr(nullptr)));
    EXPECT_EQ(store.GetCount(), 0u);
    EXPECT_EQ(store.GetSum(), 0u);
    // The next value still takes position 0.
    ASSERT_TRUE(store.SetVar(CQSID("hp"), int_(7)));
    EXPECT_EQ(store.GetSum(), 7u);
    int_ out;
    EXPECT_FALSE(store.GetVar(CQSID("hp"), out));
}

TEST(ChecksumStore, ChildObjectsContinueTheSameSequence)
{
    // a = 1, sub { b = 2 }, c = 3 through the tree's plain save.
    CQVarTree tree;
    tree.SetVar(CQSID("a"), int_(1));
    CQVarObjectPtr spSub = tree.GetChild(CQSID("sub"), true);
    ASSERT_TRUE(spSub);
    spSub->SetVar(CQSID("b"), int_(2));
    tree.SetVar(CQSID("c"), int_(3));

    CQVarObjectPtr sp = NewStore();
    CQChecksumStore& store = Store(sp);
    CQVarObjectPtr spSelf = store.GetChild(CQSID("anything"), true);
    EXPECT_EQ(spSelf.Get(), &store);
    EXPECT_EQ(store.GetRefCount(), 2u);
    spSelf = CQVarObjectPtr();

    g_bVarTreePlainStore = 1;
    const bool bSaved = tree.SaveVars(store);
    g_bVarTreePlainStore = 0;
    ASSERT_TRUE(bSaved);
    EXPECT_EQ(store.GetCount(), 3u);
    EXPECT_EQ(store.GetSum(), (0u ^ 1u) + (1u ^ 2u) + (2u ^ 3u));
    EXPECT_EQ(store.GetRefCount(), 1u);
}

TEST(ChecksumStore, LogsEveryValueOnItsChannel)
{
    TLogConsolePrint pfnOld = LogSetConsolePrint(ConsolePrint);
    s_aConsole.clear();
    CQVarObjectPtr sp = NewStore();
    CQChecksumStore& store = Store(sp);
    store.SetVar(CQSID("quiet"), int_(1));
    store.SetLog("INFO");
    store.SetVar(CQSID("hp"), int_(7));
    store.SetVar(CQSID("kind"), sid(CQSID("Unit")));
    store.SetLog(nullptr);
    store.SetVar(CQSID("quiet"), int_(2));
    LogSetConsolePrint(pfnOld);
    EXPECT_EQ(s_aConsole, (std::vector<std::string>{"INFO: hp: 7\r\n", "INFO: kind: Unit\r\n"}));
    EXPECT_EQ(store.GetCount(), 4u);
}
