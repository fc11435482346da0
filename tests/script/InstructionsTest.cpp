/*
 * Runs short assembled programs on the script machine and checks what the operations leave in the
 * global object's data. A test loads its source, writes operands into that data or lets the
 * program make them, calls a function by its number and reads words back; faults are expected as
 * ScriptException. Two tables drive the arithmetic checks: one runs operations on operands in
 * fixed places, the other repeats a smaller set through different ways of addressing them, with
 * and without a branch behind. Loops that load a program per case unload it at the end of each
 * pass.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/script/Instructions.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptString.h"
#include "tests/script/ScriptFixture.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

uint32_t I(int32_t v) { return uint32_t(v); }
uint32_t F(float f)
{
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}

// a and b are operand words, one for a scalar and two to four for a vector. An empty b means the
// operation takes a single operand.
struct Case {
    const char* op;
    std::vector<uint32_t> a, b;
    std::vector<uint32_t> expected;  // empty: the operation faults
};

// One operation on a (global offset 24) and b (offset 40) into offset 8.
const char* kProgram = R"(
class Global
  size 64
  function Run 1 8 @run
end
code
run:
  %s g[8], g[24]%s
  ret 0
)";

const float kNaN = NAN;

// INT_MIN divided by -1 faults like a division by zero, because 2147483648 does not fit in a
// signed 32-bit integer; for the same reason ftoi takes -2147483648.0f but not 2147483648.0f. A
// shift by 33 counts as 1, so 256 becomes 128. v2rsubs and v4rdivs take the scalar first: 10 less
// (1, 2) gives (9, 8).
const Case kCases[] = {
    // Integers wrap; division truncates, remainder takes the dividend's sign.
    {"mov", {I(-5)}, {}, {I(-5)}},
    {"add", {I(2)}, {I(3)}, {I(5)}},
    {"add", {I(INT_MAX)}, {I(1)}, {I(INT_MIN)}},
    {"sub", {I(INT_MIN)}, {I(1)}, {I(INT_MAX)}},
    {"mul", {I(65536)}, {I(65536)}, {I(0)}},
    {"div", {I(7)}, {I(-2)}, {I(-3)}},
    {"div", {I(1)}, {I(0)}, {}},
    {"div", {I(INT_MIN)}, {I(-1)}, {}},
    {"mod", {I(-7)}, {I(3)}, {I(-1)}},
    {"mod", {I(7)}, {I(-3)}, {I(1)}},
    {"mod", {I(5)}, {I(0)}, {}},
    {"mod", {I(INT_MIN)}, {I(-1)}, {}},
    {"neg", {I(INT_MIN)}, {}, {I(INT_MIN)}},
    {"eq", {I(3)}, {I(3)}, {I(1)}},
    {"ne", {I(3)}, {I(3)}, {I(0)}},
    {"gt", {I(-1)}, {I(1)}, {I(0)}},
    {"lt", {I(-1)}, {I(1)}, {I(1)}},
    {"ge", {I(1)}, {I(1)}, {I(1)}},
    {"le", {I(2)}, {I(1)}, {I(0)}},
    // Logic on truth values.
    {"land", {I(5)}, {I(-1)}, {I(1)}},
    {"land", {I(5)}, {I(0)}, {I(0)}},
    {"lxor", {I(2)}, {I(7)}, {I(0)}},
    {"lor", {I(0)}, {I(9)}, {I(1)}},
    {"lnot", {I(0)}, {}, {I(1)}},
    {"lnot", {I(-3)}, {}, {I(0)}},
    // Bits: shift counts modulo 32, right shifts keep the sign.
    {"and", {I(0xF0F0)}, {I(0xFF00)}, {I(0xF000)}},
    {"xor", {I(0xF0F0)}, {I(0xFF00)}, {I(0x0FF0)}},
    {"or", {I(0xF0F0)}, {I(0x0F00)}, {I(0xFFF0)}},
    {"not", {I(0)}, {}, {I(-1)}},
    {"shr", {I(-16)}, {I(2)}, {I(-4)}},
    {"shr", {I(256)}, {I(33)}, {I(128)}},
    {"shl", {I(1)}, {I(31)}, {I(INT_MIN)}},
    {"shl", {I(3)}, {I(32)}, {I(3)}},
    // Floats.
    {"fadd", {F(1.5f)}, {F(2.25f)}, {F(3.75f)}},
    {"fsub", {F(1.0f)}, {F(3.0f)}, {F(-2.0f)}},
    {"fmul", {F(1.5f)}, {F(-2.0f)}, {F(-3.0f)}},
    {"fdiv", {F(1.0f)}, {F(0.0f)}, {F(INFINITY)}},
    {"fneg", {F(2.0f)}, {}, {F(-2.0f)}},
    {"feq", {F(1.0f)}, {F(1.0f)}, {I(1)}},
    {"fgt", {F(2.0f)}, {F(1.0f)}, {I(1)}},
    {"fle", {F(2.0f)}, {F(1.0f)}, {I(0)}},
    // With a NaN only "not equal" holds.
    {"feq", {F(kNaN)}, {F(kNaN)}, {I(0)}},
    {"fne", {F(kNaN)}, {F(1.0f)}, {I(1)}},
    {"fgt", {F(kNaN)}, {F(1.0f)}, {I(0)}},
    {"flt", {F(kNaN)}, {F(1.0f)}, {I(0)}},
    {"fge", {F(kNaN)}, {F(kNaN)}, {I(0)}},
    {"fle", {F(1.0f)}, {F(kNaN)}, {I(0)}},
    // Conversions truncate toward zero; what has no integer faults.
    {"ftoi", {F(2.9f)}, {}, {I(2)}},
    {"ftoi", {F(-2.9f)}, {}, {I(-2)}},
    {"ftoi", {F(-2147483648.0f)}, {}, {I(INT_MIN)}},
    {"ftoi", {F(2147483648.0f)}, {}, {}},
    {"ftoi", {F(kNaN)}, {}, {}},
    {"itof", {I(-7)}, {}, {F(-7.0f)}},
    // Vectors.
    {"v2mov", {F(1), F(2)}, {}, {F(1), F(2)}},
    {"v2add", {F(1), F(2)}, {F(10), F(20)}, {F(11), F(22)}},
    {"v2rsubs", {F(10)}, {F(1), F(2)}, {F(9), F(8)}},
    {"v2dot", {F(1), F(2)}, {F(3), F(4)}, {F(11)}},
    {"v3sub", {F(1), F(2), F(3)}, {F(3), F(2), F(1)}, {F(-2), F(0), F(2)}},
    {"v3mul", {F(1), F(2), F(3)}, {F(2), F(2), F(2)}, {F(2), F(4), F(6)}},
    {"v3neg", {F(1), F(-2), F(3)}, {}, {F(-1), F(2), F(-3)}},
    {"v3adds", {F(1), F(2), F(3)}, {F(1)}, {F(2), F(3), F(4)}},
    {"v3subs", {F(1), F(2), F(3)}, {F(1)}, {F(0), F(1), F(2)}},
    {"v3divs", {F(2), F(4), F(6)}, {F(2)}, {F(1), F(2), F(3)}},
    {"v3cross", {F(1), F(0), F(0)}, {F(0), F(1), F(0)}, {F(0), F(0), F(1)}},
    {"v3cross", {F(0), F(1), F(0)}, {F(1), F(0), F(0)}, {F(0), F(0), F(-1)}},
    {"v4div", {F(2), F(4), F(6), F(8)}, {F(2), F(2), F(2), F(4)}, {F(1), F(2), F(3), F(2)}},
    {"v4muls", {F(1), F(2), F(3), F(4)}, {F(2)}, {F(2), F(4), F(6), F(8)}},
    {"v4rdivs", {F(8)}, {F(1), F(2), F(4), F(8)}, {F(8), F(4), F(2), F(1)}},
    {"v4dot", {F(1), F(1), F(1), F(1)}, {F(1), F(2), F(3), F(4)}, {F(10)}},
};

class InstructionsTest : public KTest::ScriptFixture {};

TEST_F(InstructionsTest, OperationTable)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.op) + " case " + std::to_string(&c - kCases));
        char text[512];
        // kProgram is a format with two slots: the operation, and the tail of the operand list,
        // which stays empty for a single operand. The result at 8 and the operands at 24 and 40
        // lie 16 bytes apart, room for four floats each.
        snprintf(text, sizeof text, kProgram, c.op, c.b.empty() ? "" : ", g[40]");
        Load(text);
        ScriptAddress g = GetGlobalData();
        for (size_t i = 0; i < c.a.size(); ++i) ScriptArena::WriteWord(g + 24 + 4 * uint32_t(i), c.a[i]);
        for (size_t i = 0; i < c.b.size(); ++i) ScriptArena::WriteWord(g + 40 + 4 * uint32_t(i), c.b[i]);
        if (c.expected.empty()) {
            EXPECT_THROW(Global()->CallFunction(1), ScriptException);
        } else {
            Global()->CallFunction(1);
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_EQ(ScriptArena::ReadWord(g + 8 + 4 * uint32_t(i)), c.expected[i]) << "word " << i;
        }
        UnloadScriptProgram();
    }
}

TEST_F(InstructionsTest, EveryOpcodeHasItsMnemonic)
{
    for (uint32_t code = 0; code < kOpcodeCount; ++code) {
        const OpcodeInfo* info = GetOpcodeInfo(uint8_t(code));
        ASSERT_NE(info, nullptr);
        // Two operations sharing a mnemonic would fail here, since the lookup by name can give
        // only one of them.
        EXPECT_EQ(FindOpcode(info->mnemonic), int(code)) << info->mnemonic;
    }
    EXPECT_EQ(GetOpcodeInfo(107), nullptr);
    EXPECT_EQ(GetOpcodeInfo(255), nullptr);
}

TEST_F(InstructionsTest, JumpsAreRelativeAndZeroLoopsOnItself)
{
    // A countdown with a backward jump, then a forward jump over a store.
    Load(R"(
class Global
  size 32
  function Run 1 16 @run
end
code
run:
  mov f[8], 5
back:
  sub f[8], f[8], 1
  add g[4], g[4], 1
  jnz f[8], @back
  jmp @over
  mov g[8], 99
over:
  jz g[8], @done
  mov g[12], 1
done:
  ret 0
)");
    // The count goes from 5 to 0 in five rounds, leaving 5 in g[4]. The store of 99 is jumped
    // over, so g[8] stays 0, and jz then skips the store into g[12].
    Global()->CallFunction(1);
    ScriptAddress g = GetGlobalData();
    EXPECT_EQ(ScriptArena::ReadInt(g + 4), 5);
    EXPECT_EQ(ScriptArena::ReadInt(g + 8), 0);
    EXPECT_EQ(ScriptArena::ReadInt(g + 12), 0);
    // A jump by 0 is its own target: the encoding keeps the instruction's index.
    std::vector<uint8_t> bytes = Assembled("class G\nsize 4\nend\nself: jmp @self\n");
    const uint8_t* record = bytes.data() + bytes.size() - kInstructionSize;
    EXPECT_EQ(record[0], kOpJump);
    // The four bytes of the first operand's value start at byte 7. Offset 0 means the jump itself,
    // not the instruction after it.
    EXPECT_EQ(record[7] | record[8] | record[9] | record[10], 0);
}

TEST_F(InstructionsTest, ABranchAfterAComparisonStillWorksOnItsOwn)
{
    // The comparison and the branch run as one step; entering at the branch skips the comparison.
    Load(R"(
class Global
  size 16
  function Run 1 16 @run
end
code
run:
  mov f[12], 1
  jmp @check
loop:
  add g[4], g[4], 1
  lt f[12], g[4], 3
check:
  jnz f[12], @loop
  mov g[8], f[12]
  ret 0
)");
    // The jnz is first reached by the jump and sees the 1 stored by mov. The loop then runs with
    // g[4] at 1, 2 and 3; at 3 the comparison gives 0, which must also land in f[12], as the last
    // mov copies it to g[8].
    Global()->CallFunction(1);
    EXPECT_EQ(ScriptArena::ReadInt(GetGlobalData() + 4), 3);
    EXPECT_EQ(ScriptArena::ReadInt(GetGlobalData() + 8), 0);
}

// The operations with forms for fixed operand modes, run in each form and in general ones. Each
// runs twice: once before a branch (comparisons fuse with it), once before a plain store.
const char* kFormProgram = R"(
class Global
  size 64
  function Run 1 24 @run
end
code
run:
  addr f[20], g[48]
  mov f[8], g[24]
  mov f[12], g[40]
  %1$s %2$s, %3$s, %4$s
  jz %2$s, @second
  add g[12], g[12], 1
second:
  %1$s %2$s, %3$s, %4$s
  mov g[8], %2$s
  ret 0
)";

struct FormCase {
    const char* op;
    uint32_t a, b, expected;
};

// Results of 0 matter as much as the others, because they make the jz in kFormProgram jump: 65536
// * 65536 wraps to 0 and must skip the add.
const FormCase kFormCases[] = {
    {"add", I(2), I(3), I(5)},
    {"add", I(INT_MAX), I(1), I(INT_MIN)},
    {"sub", I(INT_MIN), I(1), I(INT_MAX)},
    {"sub", I(3), I(5), I(-2)},
    {"mul", I(65536), I(65536), I(0)},
    {"mul", I(-3), I(7), I(-21)},
    {"eq", I(3), I(3), I(1)},
    {"eq", I(3), I(4), I(0)},
    {"ne", I(3), I(4), I(1)},
    {"ne", I(-3), I(-3), I(0)},
    {"gt", I(2), I(1), I(1)},
    {"gt", I(-1), I(1), I(0)},
    {"lt", I(-1), I(1), I(1)},
    {"lt", I(1), I(1), I(0)},
    {"ge", I(1), I(1), I(1)},
    {"ge", I(INT_MIN), I(0), I(0)},
    {"le", I(1), I(2), I(1)},
    {"le", I(2), I(1), I(0)},
    {"fadd", F(1.5f), F(2.25f), F(3.75f)},
    {"fsub", F(1.0f), F(3.0f), F(-2.0f)},
    {"fmul", F(1.5f), F(-2.0f), F(-3.0f)},
    {"fdiv", F(-1.0f), F(0.0f), F(-INFINITY)},
    {"fdiv", F(3.0f), F(4.0f), F(0.75f)},
    {"feq", F(1.0f), F(1.0f), I(1)},
    {"feq", F(kNaN), F(kNaN), I(0)},
    {"fne", F(kNaN), F(1.0f), I(1)},
    {"fne", F(2.0f), F(2.0f), I(0)},
    {"fgt", F(2.0f), F(1.0f), I(1)},
    {"fgt", F(kNaN), F(1.0f), I(0)},
    {"flt", F(1.0f), F(2.0f), I(1)},
    {"flt", F(kNaN), F(1.0f), I(0)},
    {"fge", F(2.0f), F(2.0f), I(1)},
    {"fge", F(kNaN), F(kNaN), I(0)},
    {"fle", F(1.0f), F(1.0f), I(1)},
    {"fle", F(1.0f), F(kNaN), I(0)},
};

// Destination and operands; "a" and "b" stand for the values as immediates.
struct OperandForm {
    const char *dest, *a, *b;
    bool specialised;
};

// The code runs on the global object, so s and g reach the same data and s[24] is the word the
// test writes at g + 24. *f[20] goes to g[48], whose address the program's first instruction puts
// there.
const OperandForm kOperandForms[] = {
    {"f[16]", "f[8]", "f[12]", true},
    {"f[16]", "f[8]", "b", true},
    {"f[16]", "f[8]", "g[40]", true},
    {"s[8]", "s[24]", "s[40]", true},
    // General: other combinations, and a destination through a pointer.
    {"g[8]", "g[24]", "g[40]", false},
    {"f[16]", "a", "f[12]", false},
    {"s[8]", "s[24]", "b", false},
    {"*f[20]", "f[8]", "f[12]", false},
};

TEST_F(InstructionsTest, OperandFormsAgreeWithTheGeneralPath)
{
    for (const OperandForm& form : kOperandForms) {
        for (const FormCase& c : kFormCases) {
            SCOPED_TRACE(std::string(c.op) + " " + form.dest + ", " + form.a + ", " + form.b + " case " +
                         std::to_string(&c - kFormCases));
            char a[16], b[16], text[768];
            // Written as hex words, so that immediates carry the exact bits of floats, NaN
            // included.
            snprintf(a, sizeof a, "0x%x", c.a);
            snprintf(b, sizeof b, "0x%x", c.b);
            auto operand = [&](const char* o) { return strcmp(o, "a") == 0 ? a : strcmp(o, "b") == 0 ? b : o; };
            snprintf(text, sizeof text, kFormProgram, c.op, form.dest, operand(form.a), operand(form.b));
            Load(text);
            const Instruction* code = KProgram::Get().Code();
            // Instructions 3 and 6 are the two runs of the tested operation: one addr and two movs
            // come first, and jz and add lie between. An opcode above kOpFusedLe marks a
            // specialised form.
            for (uint32_t i : {3u, 6u})
                EXPECT_EQ(code[i].op > kOpFusedLe, form.specialised) << "instruction " << i;
            ScriptAddress g = GetGlobalData();
            ScriptArena::WriteWord(g + 24, c.a);
            ScriptArena::WriteWord(g + 40, c.b);
            Global()->CallFunction(1);
            EXPECT_EQ(ScriptArena::ReadWord(g + 8), c.expected);
            // g[12] grows by one only if the jz after the first run falls through, so it shows
            // what the branch made of the result. Any non-zero word counts, the bits of -INFINITY
            // included.
            EXPECT_EQ(ScriptArena::ReadWord(g + 12), c.expected != 0 ? 1u : 0u);
            UnloadScriptProgram();
        }
    }
}

TEST_F(InstructionsTest, ImmediatesFarIntoTheConstantPool)
{
    // More immediates than the machine reaches without a check: the later ones take the
    // checked path and read the same values.
    const int kAdds = int(ScriptArena::kNearReach / 4) + 100;
    std::string text = "class Global\n size 8\n function Run 1 8 @run\nend\ncode\nrun:\n";
    for (int i = 0; i < kAdds; ++i) text += " add g[4], g[4], 1\n";
    text += " ret 0\n";
    Load(text);
    Global()->CallFunction(1);
    EXPECT_EQ(ScriptArena::ReadInt(GetGlobalData() + 4), kAdds);
}

TEST_F(InstructionsTest, StringsAreHandlesOnSharedText)
{
    Load(R"(
string hello "Hello"
string world " world"
class Global
  size 32
  function Run 1 8 @run
end
code
run:
  snew g[4]
  snew g[8]
  snew g[12]
  sset g[4], $hello
  sset g[8], $world
  scat g[12], g[4], g[8]
  seq g[16], g[12], g[12]
  sne g[20], g[4], g[8]
  sset g[8], g[4]
  seq g[24], g[4], g[8]
  ret 0
)");
    // Counted after loading, so that only the handles the function makes are in the difference.
    uint32_t before = LiveScriptStrings();
    Global()->CallFunction(1);
    ScriptAddress g = GetGlobalData();
    // The three snew make the three handles; sset and scat add none, as they write to the string
    // their destination already holds.
    EXPECT_EQ(LiveScriptStrings(), before + 3);
    EXPECT_STREQ(ScriptStringAt(ScriptArena::ReadWord(g + 12)).CStr(), "Hello world");
    EXPECT_EQ(ScriptArena::ReadInt(g + 16), 1);
    EXPECT_EQ(ScriptArena::ReadInt(g + 20), 1);
    EXPECT_EQ(ScriptArena::ReadInt(g + 24), 1);
    KString& a = ScriptStringAt(ScriptArena::ReadWord(g + 4));
    KString& b = ScriptStringAt(ScriptArena::ReadWord(g + 8));
    // Assigning one string to another leaves both on one text block instead of copying the text.
    EXPECT_TRUE(a.SharesBlockWith(b));
}

TEST_F(InstructionsTest, StringDeleteFreesTheHandleAndKeepsTheVariable)
{
    Load(R"(
class Global
  size 16
  function Run 1 8 @run
  function Forged 2 8 @forged
end
code
run:
  snew g[4]
  sdel g[4]
  sdel g[8]
  ret 0
forged:
  mov g[4], 12345
  sdel g[4]
  ret 0
)");
    uint32_t before = LiveScriptStrings();
    Global()->CallFunction(1);
    // The one string made is freed again, and deleting g[8], which is still 0, does nothing. The
    // check below shows that g[4] keeps its old handle value, so a script cannot tell from the
    // variable that the string is gone.
    EXPECT_EQ(LiveScriptStrings(), before);
    EXPECT_NE(ScriptArena::ReadWord(GetGlobalData() + 4), 0u);
    // A value that is no handle is refused, not freed.
    EXPECT_THROW(Global()->CallFunction(2), ScriptException);
}

TEST_F(InstructionsTest, ArraysResizeKeepTheirElements)
{
    Load(R"(
class Global
  size 32
  function Grow 1 8 @grow
  function Same 2 8 @same
  function Empty 3 8 @empty
end
code
grow:
  aresize g[4], 3, 4
  mov *g[4], 7
  aresize g[4], 5, 4
  alen g[8], g[4]
  ret 0
same:
  aresize g[4], 5, 4
  ret 0
empty:
  aresize g[4], 0, 4
  alen g[8], g[4]
  ret 0
)");
    // The three functions build on one another through g[4], so they have to run in this order.
    ScriptAddress g = GetGlobalData();
    Global()->CallFunction(1);
    ScriptAddress array = ScriptArena::ReadWord(g + 4);
    EXPECT_EQ(ScriptArena::ReadInt(g + 8), 5);
    EXPECT_EQ(ScriptArena::ReadInt(array), 7);
    // Byte 16 is the fifth element, one of the two added by the growth from 3 to 5; new elements
    // read 0.
    EXPECT_EQ(ScriptArena::ReadInt(array + 16), 0);
    Global()->CallFunction(2);
    EXPECT_EQ(ScriptArena::ReadWord(g + 4), array);
    Global()->CallFunction(3);
    // Resizing to 0 leaves 0 in the variable, and the length of array 0 is 0, so an emptied array
    // needs no special case in alen.
    EXPECT_EQ(ScriptArena::ReadWord(g + 4), 0u);
    EXPECT_EQ(ScriptArena::ReadInt(g + 8), 0);
    EXPECT_EQ(ScriptArrayLength(0), 0u);
}

TEST_F(InstructionsTest, AddressesOutsideTheArenaFaultTheObject)
{
    Load(R"(
class Global
  size 16
  function Wild 1 8 @wild
  function Stack 2 8 @stack
end
code
wild:
  mov g[4], 16
  mov *g[4], 1
  ret 0
; A computed return leaves the argument bytes unknown, so arguments keep their check.
stack:
  mov f[-4000], 1
  ret g[8]
)");
    // Wild uses the plain number 16 as an address, which the machine must refuse on the store
    // through g[4].
    EXPECT_THROW(Global()->CallFunction(1), ScriptException);
    EXPECT_THROW(Global()->CallFunction(2), ScriptException);
}

TEST_F(InstructionsTest, PoppingTheOwnFrameFaultsAtTheReturn)
{
    // The function pops its frame and the big block below it, then still uses its frame.
    Load(R"(
class Global
  size 16
  function Run 1 8 @run
  function Inner 2 16 @inner
end
code
run:
  reserve 100000
  commit 100000
  gcall %Inner
  ret 0
inner:
  pop 100016
  mov f[4], 7
  add g[4], f[4], 1
  ret 0
)");
    // 100016 is the 100000 bytes Run committed plus the 16 of Inner's own frame. Inner goes on
    // using f[4] after the pop, and the call must still end in an exception instead of returning
    // to Run.
    EXPECT_THROW(Global()->CallFunction(1), ScriptException);
}

TEST_F(InstructionsTest, AddressOfGivesArenaAddresses)
{
    Load(R"(
class Global
  size 16
  function Run 1 16 @run
end
code
run:
  addr g[4], f[8]
  mov *g[4], 42
  mov g[8], f[8]
  addr g[12], s[0]
  ret 0
)");
    Global()->CallFunction(1);
    ScriptAddress g = GetGlobalData();
    // The 42 was stored through the address in g[4] and read back as f[8], so both name the same
    // word.
    EXPECT_EQ(ScriptArena::ReadInt(g + 8), 42);
    EXPECT_EQ(ScriptArena::ReadWord(g + 12), g);
}

}  // namespace
