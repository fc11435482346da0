/*
 * Feeds the loader small programs written as text, which the fixture assembles into bytes, and
 * checks both outcomes. A good program must fill the tables of KProgram; a damaged one must be
 * refused with an exact log message and leave nothing loaded. Some tests patch or cut the
 * assembled bytes themselves, and some compare counts of live blocks and objects to find
 * leftovers. A loaded program blocks the next load, so a test that loads several must unload in
 * between. One test also runs code, for a jump whose target is known only at run time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/foundation/Status.h"
#include "engine/script/ScriptString.h"
#include "tests/script/ScriptFixture.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

// From offset 4 on, Shape's data has no gap: colour takes 4 bytes at 4, where takes the 12 of Box
// at 8, and note fills 20 to 24. Circle keeps those 24 bytes and puts radius behind them. Box's
// items has count 0, which makes it a dynamic array.
const char* kValid = R"(
natives 3
string "unused"
string "extra text"
struct Point
  field x float 0
  field y float 4
end
struct Box
  field corner struct 0 param Point
  field items int 8 count 0
end
enum Colour Red Green Blue
class Global
  size 16
  function Main 1 8 @main
end
class Shape
  size 24
  var colour enum 4 param Colour serialised extra 1
  var where struct 8 param Box serialised extra 1
  var note string 20 extra 1
  function Area 1 16 @main
  state Idle 1 4 @main
    function Area 1 8 @main
  end
  initial 1
end
class Circle
  base Shape
  size 32
  var radius float 24
end
code
main:
  ret 0
)";

class ProgramLoaderTest : public KTest::ScriptFixture {};

TEST_F(ProgramLoaderTest, TablesHoldWhatTheFileDeclares)
{
    Load(kValid);
    KProgram& p = KProgram::Get();
    ASSERT_TRUE(p.IsLoaded());
    EXPECT_EQ(p.ClassCount(), 3u);
    // Slot 0 exists besides the 3 declared natives, hence 4.
    EXPECT_EQ(p.Natives().Count(), 4u);
    // Struct sizes: fields add up, a dynamic array counting as its pointer.
    EXPECT_EQ(p.Struct(0)->size, 8u);
    // corner brings the 8 bytes of Point and items 4 for its pointer: 8 + 4 = 12.
    EXPECT_EQ(p.Struct(1)->size, 12u);
    EXPECT_EQ(p.Enum(0)->enumerators.Count(), 3);
    // An enumerator is stored as an index into the identifiers, so its text takes a second lookup.
    EXPECT_STREQ(p.Identifier(p.Enum(0)->enumerators[2]).CStr(), "Blue");
    KClass* shape = p.Class(1);
    KClass* circle = p.Class(2);
    EXPECT_STREQ(shape->name.CStr(), "Shape");
    EXPECT_EQ(shape->base, nullptr);
    EXPECT_EQ(circle->base, shape);
    EXPECT_EQ(shape->variables[0].elementSize, 4u);
    EXPECT_EQ(shape->variables[1].elementSize, 12u);
    // Extra text only for serialised variables.
    EXPECT_STREQ(shape->variables[0].extraText.CStr(), "extra text");
    EXPECT_TRUE(shape->variables[2].extraText.IsEmpty());
    EXPECT_EQ(shape->states[0].functions.Count(), 1);
    // The list is in order of declaration, not of slot: Area has slot 1 but is entry 0. The 16
    // belongs to the class's version; the one inside state Idle declares 8.
    EXPECT_EQ(shape->functions[0].frameSize, 16u);
    ASSERT_NE(p.RawInstruction(0), nullptr);
    EXPECT_EQ(p.RawInstruction(0)[0], kOpReturn);
    // The code has one instruction, so index 1 is just past the end and must give null.
    EXPECT_EQ(p.RawInstruction(1), nullptr);
    EXPECT_NE(Global(), nullptr);
    EXPECT_EQ(GetStatus(), kStatusSuccess);
}

TEST_F(ProgramLoaderTest, EmptyTextsAndNoNatives)
{
    // A length byte of 0 is an empty text without bytes; a native count of 0 still has slot 0.
    std::vector<uint8_t> bytes = Assembled("ident Global\nclass Global\nsize 4\nend\n");
    const uint8_t kLengths[] = {0, 0};
    // Byte 4 is the low byte of the identifier count, after two bytes of signature and two of
    // version.
    bytes[4] = 3;  // three identifiers: "Global" and two empty ones
    // Global takes 8 bytes after the header: a length byte of 7, six letters and the closing zero.
    // The two zero lengths go right behind it, so they become identifiers 1 and 2.
    bytes.insert(bytes.begin() + kProgramHeaderSize + 8, kLengths, kLengths + 2);
    ASSERT_TRUE(LoadBytes(bytes)) << LogText();
    EXPECT_EQ(KProgram::Get().IdentifierCount(), 3u);
    EXPECT_TRUE(KProgram::Get().Identifier(2).IsEmpty());
    EXPECT_EQ(KProgram::Get().Natives().Count(), 1u);
}

TEST_F(ProgramLoaderTest, SecondLoadIsRefused)
{
    Load(kValid);
    EXPECT_FALSE(LoadBytes(Assembled(kValid)));
    EXPECT_EQ(GetStatus(), kStatusFailure);
    EXPECT_EQ(LogText(), "Error: Program already loaded.\n");
    // The refusal must leave the first program as it was, so its three classes are counted again.
    EXPECT_EQ(KProgram::Get().ClassCount(), 3u);
}

TEST_F(ProgramLoaderTest, HeaderMessages)
{
    std::vector<uint8_t> bytes = Assembled(kValid);
    std::vector<uint8_t> wrongMagic = bytes, wrongVersion = bytes;
    wrongMagic[1] = 'X';
    wrongVersion[2] = 127;
    struct Case {
        std::vector<uint8_t> bytes;
        const char* log;
    };
    // The 20-byte cut ends inside the header's counts. The last case lacks a single byte, and the
    // loader already notices from the instruction count, so the message names the header and not
    // an instruction.
    const Case cases[] = {
        {wrongMagic, "Error: Illegal program identifier.\n"},
        {wrongVersion, "Error: Illegal program version.\n"},
        {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), "Error: Corrupt program 'Scripts.prg'.\nFailed check: file shorter than the header in the header.\n"},
        {std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
         "Error: Corrupt program 'Scripts.prg'.\nFailed check: instruction count larger than the file in the header.\n"},
    };
    for (const Case& c : cases) {
        // Each case needs a log of its own, because the comparison is with the whole text and an
        // earlier message would spoil it.
        SetLogFile(temp.File("Log.txt").c_str());
        EXPECT_FALSE(LoadBytes(c.bytes));
        EXPECT_EQ(LogText(), c.log);
        EXPECT_EQ(GetStatus(), kStatusFailure);
        EXPECT_FALSE(KProgram::Get().IsLoaded());
    }
}

TEST_F(ProgramLoaderTest, ReadsScriptsPrgFromTheWorkingFolder)
{
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end. Between the two chdir calls only EXPECT is used: a failed ASSERT would leave the
    // test early, and later tests would run in the temporary folder.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(temp.Path().c_str()), 0);
    EXPECT_FALSE(LoadScriptProgram());
    EXPECT_EQ(LogText(), "Error: Could not load program 'Scripts.prg'.\n");
    std::vector<uint8_t> bytes = Assembled(kValid);
    temp.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(LoadScriptProgram());
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(ProgramLoaderTest, EveryTruncationIsRefusedCleanly)
{
    std::vector<uint8_t> bytes = Assembled(kValid);
    // Counted before any load, so that even one block left behind by one of the cuts shows at the
    // end.
    uint32_t blocks = ScriptArena::LiveBlocks(), objects = LiveScriptObjects();
    // Starts with the bare header and stops one byte short of the whole file. A cut may fall in
    // the middle of a text, a record or a number.
    for (size_t n = kProgramHeaderSize; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        // ASSERT ends the loop at the first cut that loads; otherwise the program left loaded
        // would make every later load fail for the wrong reason.
        ASSERT_FALSE(LoadBytes(cut)) << n;
        ASSERT_FALSE(KProgram::Get().IsLoaded());
    }
    EXPECT_EQ(ScriptArena::LiveBlocks(), blocks);
    EXPECT_EQ(LiveScriptObjects(), objects);
}

// Each program is wrong in one way the compiler never writes.
TEST_F(ProgramLoaderTest, CorruptProgramsAreRefused)
{
    // A valid body of one instruction, for the cases whose fault lies in the declarations before
    // it.
    const char* kCode = "code\nmain:\n ret 0\n";
    struct Case {
        const char* what;
        std::string text;
        const char* check;
    };
    // Several cases go just over a limit. An int at offset 6 of 8 data bytes would end at 10, and
    // three ints from 0 at 12. Struct S has one int, so its size is 4, and a field at offset 4
    // would end at 8. In the raw lines, mode 1 is kind 1 with base 0, and 21 is 1 | 5 << 2, kind 1
    // with base 5. A message names the function when the instruction belongs to one, and otherwise
    // only the code index.
    const Case cases[] = {
        {"no classes", std::string("natives 1\n") + kCode,
         "no global class in the header"},
        {"class 0 too small", std::string("class G\nsize 2\nend\n") + kCode,
         "global class smaller than 4 bytes in class 0 'G'"},
        {"unknown opcode", "class G\nsize 4\nend\nraw 107 0 0 0 0 0 0\n",
         "instruction the machine does not run in instruction 0"},
        {"opcode 255", "class G\nsize 4\nend\nraw 255 0 0 0 0 0 0\n",
         "instruction the machine does not run in instruction 0"},
        {"operand base 0", "class G\nsize 4\nend\nraw 1 1 4 0 0 0 0\n",
         "instruction the machine does not run in instruction 0"},
        {"operand base 5", "class G\nsize 4\nend\nraw 1 21 4 0 0 0 0\n",
         "instruction the machine does not run in instruction 0"},
        {"immediate destination", "class G\nsize 4\nend\nmov 3, g[0]\n",
         "instruction the machine does not run in instruction 0"},
        {"immediate vector", "class G\nsize 16\nend\nv2add g[0], 1, g[8]\n",
         "instruction the machine does not run in instruction 0"},
        {"bad operand inside a function",
         "class G\nsize 4\nfunction F 1 8 @f\nend\ncode\nf:\n ret 0\n mov 3, g[0]\n",
         "instruction the machine does not run in G.F instruction 1 (code index 1)"},
        {"address of an immediate", "class G\nsize 4\nend\naddr g[0], 5\n",
         "instruction the machine does not run in instruction 0"},
        {"jump outside the code", "class G\nsize 4\nend\njmp 5\n",
         "instruction the machine does not run in instruction 0"},
        {"jump before the code", "class G\nsize 4\nend\nret 0\njnz g[0], -2\n",
         "instruction the machine does not run in instruction 1"},
        {"missing string constant", "class G\nsize 8\nend\nsset g[4], 0\n",
         "instruction the machine does not run in instruction 0"},
        {"entry outside the code", std::string("class G\nsize 4\nfunction F 1 8 7\nend\n") + kCode,
         "entry beyond the code in class 0 'G' function 0"},
        {"frame below its header", std::string("class G\nsize 4\nfunction F 1 4 @main\nend\n") + kCode,
         "frame size out of range in class 0 'G' function 0"},
        {"slot outside the table", std::string("class G\nsize 4\nslots 1 0\nfunction F 1 8 @main\nend\n") + kCode,
         "function slot beyond the class's slot count in class 0 'G' function 0"},
        {"state slot outside", std::string("class G\nsize 4\nslots 0 1\nstate S 1 0 @main\nend\nend\n") + kCode,
         "state slot beyond the class's slot count in class 0 'G' state 0"},
        {"initial state outside", std::string("class G\nsize 4\nslots 0 1\ninitial 1\nend\n") + kCode,
         "initial state beyond the state slot count in class 0 'G'"},
        {"constructor outside", std::string("class G\nsize 4\nslots 1 0\nconstructor 3\nend\n") + kCode,
         "constructor beyond the function slot count in class 0 'G'"},
        {"base outside", std::string("class G\nsize 4\nend\nclass A\nbase 9\nsize 4\nend\n") + kCode,
         "base class index out of range in class 1 'A'"},
        {"base of itself", std::string("class G\nsize 4\nend\nclass A\nbase 1\nsize 4\nend\n") + kCode,
         "base class index out of range in class 1 'A'"},
        {"base cycle", std::string("class G\nsize 4\nend\nclass A\nbase 2\nsize 4\nend\nclass B\nbase 1\nsize 4\nend\n") + kCode,
         "base chain loops in class 1 'A'"},
        {"base larger than derived", std::string("class G\nsize 4\nend\nclass A\nsize 8\nend\nclass B\nbase 1\nsize 4\nend\n") + kCode,
         "data size smaller than the base's in class 2 'B'"},
        {"base with more slots", std::string("class G\nsize 4\nend\nclass A\nsize 4\nslots 4 0\nend\nclass B\nbase 1\nsize 4\nslots 2 0\nend\n") + kCode,
         "fewer slots than the base in class 2 'B'"},
        {"variable past the data", std::string("class G\nsize 8\nvar v int 6\nend\n") + kCode,
         "variable beyond the data size in class 0 'G' variable 0"},
        {"array past the data", std::string("class G\nsize 8\nvar v int 0 count 3\nend\n") + kCode,
         "variable beyond the data size in class 0 'G' variable 0"},
        {"type code 9", std::string("class G\nsize 8\nvar v 9 0\nend\n") + kCode,
         "unknown type code or struct index in class 0 'G' variable 0"},
        {"type code 0", std::string("class G\nsize 8\nvar v 0 0\nend\n") + kCode,
         "unknown type code or struct index in class 0 'G' variable 0"},
        {"enum outside", std::string("class G\nsize 8\nvar v enum 0 param 2\nend\n") + kCode,
         "enum index out of range in class 0 'G' variable 0"},
        {"struct outside", std::string("class G\nsize 8\nvar v struct 0 param 0\nend\n") + kCode,
         "unknown type code or struct index in class 0 'G' variable 0"},
        {"struct of itself", std::string("struct S\nfield f struct 0 param 0\nend\nclass G\nsize 8\nend\n") + kCode,
         "unknown type code or struct index in struct 0 field 0"},
        {"field past its struct", std::string("struct S\nfield f int 4\nend\nclass G\nsize 8\nend\n") + kCode,
         "field beyond the struct's size in struct 0 field 0"},
        {"identifier outside", std::string("class G\nsize 8\nvar #40 int 0\nend\n") + kCode,
         "identifier index out of range in class 0 'G' variable 0"},
        {"extra text outside", std::string("class G\nsize 8\nvar v int 0 serialised extra 3\nend\n") + kCode,
         "extra text index out of range in class 0 'G' variable 0"},
        {"too many natives", std::string("natives 100000\nclass G\nsize 4\nend\n") + kCode,
         "native count too large in the header"},
        {"huge data size", std::string("class G\nsize 0x7fffffff\nend\n") + kCode,
         "data size too large in class 0 'G'"},
    };
    uint32_t blocks = ScriptArena::LiveBlocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLogFile(temp.File("Log.txt").c_str());
        EXPECT_FALSE(LoadBytes(Assembled(c.text)));
        EXPECT_EQ(LogText(), "Error: Corrupt program 'Scripts.prg'.\nFailed check: " + std::string(c.check) + ".\n");
        EXPECT_FALSE(KProgram::Get().IsLoaded());
        // Some faults lie in class 1 or 2; the classes before them must not stay in the table
        // either.
        EXPECT_EQ(KProgram::Get().ClassCount(), 0u);
    }
    EXPECT_EQ(ScriptArena::LiveBlocks(), blocks);
    // A counted section that promises more than the file holds.
    std::vector<uint8_t> bytes = Assembled(kValid);
    // Bytes 24 and 25 are the low half of the instruction count, the sixth number after the 4
    // bytes of signature and version. It was 1 and becomes 65535, far beyond the one instruction
    // that follows.
    bytes[24] = 0xFF;
    bytes[25] = 0xFF;
    EXPECT_FALSE(LoadBytes(bytes));
}

TEST_F(ProgramLoaderTest, OperandsOutsideTheirBlocksAreRefused)
{
    // Global data 8 bytes, Thing 16 bytes; F has a 16-byte frame and pops 8 bytes of arguments.
    auto program = [](const std::string& fBody, const std::string& more = "") {
        // What the returns pop sets how far below the frame base an instruction may reach: with
        // ret 8, f[-8] is the lowest argument word. M and S touch the last word of what they have,
        // s[12] of 16 bytes and f[8] of 12, so a check one word too strict would refuse the cases
        // meant to load.
        return "class G\nsize 8\nfunction F 1 16 @f\nend\n"
               "class Thing\nsize 16\nfunction M 1 16 @m\nstate S 1 12 @s\nend\nend\n" + more +
               "code\nf:\n" + fBody + "\n ret 8\nm:\n mov s[12], 1\n ret 0\ns:\n mov f[8], 1\n ret 0\n";
    };
    struct Case {
        const char* what;
        std::string text;
        const char* refusal;  // null: it loads
    };
    // An operand is judged by where it ends, not only by where it starts. A word at f[12] ends at
    // 16 and fits the frame of 16, but v2mov at the same offset moves 8 bytes and ends at 20. At
    // f[-4], v2mov starts in the arguments and runs across the frame base, and is refused. An
    // indirect operand needs its pointer word inside the block, so *g[8] fails with 8 bytes of
    // global data. State S returns with ret 0, so it has no argument to reach.
    const Case cases[] = {
        {"global past its block", program("mov g[20], 4242"), "global operand outside the global data in G.F instruction 0 (code index 0)"},
        {"global at its end", program("mov g[4], 4242"), nullptr},
        {"frame far past the frame", program("mov f[60000], 4"), "frame operand outside the frame in G.F instruction 0 (code index 0)"},
        {"frame just past the frame", program("mov f[16], 4"), "frame operand outside the frame in G.F instruction 0 (code index 0)"},
        {"last frame word", program("mov f[12], 4"), nullptr},
        {"vector past the frame", program("v2mov f[12], f[8]"), "frame operand outside the frame in G.F instruction 0 (code index 0)"},
        {"argument past what the return pops", program("mov f[-12], 1"), "argument operand below what the returns pop in G.F instruction 0 (code index 0)"},
        {"first argument", program("mov f[-8], 1"), nullptr},
        {"argument across the frame base", program("v2mov f[-4], f[8]"), "argument operand below what the returns pop in G.F instruction 0 (code index 0)"},
        {"word of an indirect operand", program("mov *g[8], 1"), "global operand outside the global data in G.F instruction 0 (code index 0)"},
        {"indirect through an argument", program("mov *f[-8], 1"), nullptr},
        {"address of a place past the frame", program("addr g[4], f[20]"), "frame operand outside the frame in G.F instruction 0 (code index 0)"},
        {"self past the smallest object", program("mov s[8], 1"), "self operand outside the object's data in G.F instruction 0 (code index 0)"},
        {"self inside the smallest object", program("mov s[4], 1"), nullptr},
        {"self word 0 in global code", program("mov g[4], s[0]"), nullptr},
        {"self past its class",
         "class G\nsize 8\nend\nclass Thing\nsize 16\nfunction M 1 16 @m\nend\ncode\nm:\n mov s[16], 1\n ret 0\n", "self operand outside the object's data in Thing.M instruction 0 (code index 0)"},
        {"state locals", "class G\nsize 8\nend\nclass Thing\nsize 16\nstate S 1 12 @s\nend\nend\ncode\ns:\n mov f[12], 1\n ret 0\n", "frame operand outside the frame in Thing.S instruction 0 (code index 0)"},
        {"argument of a state", "class G\nsize 8\nend\nclass Thing\nsize 16\nstate S 1 12 @s\nend\nend\ncode\ns:\n mov f[-4], 1\n ret 0\n", "argument operand below what the returns pop in Thing.S instruction 0 (code index 0)"},
        // Code that falls or jumps into other code takes the tighter bounds of both.
        {"falling into a smaller frame",
         "class G\nsize 8\nfunction Big 1 64 @big\nfunction Small 2 12 @small\nend\ncode\nbig:\n mov f[40], 1\nsmall:\n ret 0\n", "frame operand outside the frame in G.Big instruction 0 (code index 0)"},
        {"jumping into a smaller frame",
         "class G\nsize 8\nfunction Small 1 12 @small\nfunction Big 2 64 @big\nend\ncode\nsmall:\n ret 0\n"
         "inside:\n mov f[40], 1\n ret 0\nbig:\n jmp @inside\n",
         "frame operand outside the frame in G.Small instruction 1 (code index 1)"},
        {"a frame of its own", "class G\nsize 8\nfunction Small 1 12 @small\nfunction Big 2 64 @big\nend\ncode\nsmall:\n ret 0\nbig:\n mov f[40], 1\n ret 0\n", nullptr},
        {"top of the stack", program("mov t[40000], 1"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A program that loads must write nothing, so the log has to be empty before each case.
        ClearLog();
        EXPECT_EQ(LoadBytes(Assembled(c.text)), c.refusal == nullptr);
        if (c.refusal)
            EXPECT_EQ(LogText(), std::string("Error: Corrupt program 'Scripts.prg'.\nFailed check: ") + c.refusal + ".\n");
        else
            EXPECT_EQ(LogText(), "");
        // An accepted program would otherwise block the next case with the message that one is
        // already loaded.
        UnloadScriptProgram();
    }
}

// The target comes from global data, so the loader cannot check it and the machine has to at run
// time. Jumper is instructions 0 and 1, and Other starts at 2: a target of 1 lands on Jumper's own
// ret, 2 is outside. Other's f[40] was accepted for a frame of 64 bytes, while a jump from Jumper
// would run it with a frame of 8.
TEST_F(ProgramLoaderTest, AComputedJumpStaysInsideItsFunction)
{
    Load(R"(
class Global
  size 16
  function Jumper 1 8 @jumper
  function Other 2 64 @other
end
code
jumper:
  jmp g[4]
  ret 0
other:
  mov f[40], 1
  ret 0
)");
    ScriptArena::WriteInt(GetGlobalData() + 4, 1);
    Global()->CallFunction(1);
    ScriptArena::WriteInt(GetGlobalData() + 4, 2);
    try {
        Global()->CallFunction(1);
        ADD_FAILURE() << "no exception";
    } catch (const ScriptException& e) {
        EXPECT_STREQ(e.GetText().CStr(), "KThread::RunVM: Jump outside the function");
    }
}

TEST_F(ProgramLoaderTest, UnloadFreesWhatTheProgramMade)
{
    // The three counts from before the load are what unloading must return to.
    uint32_t blocks = ScriptArena::LiveBlocks(), strings = LiveScriptStrings(), objects = LiveScriptObjects();
    Load(kValid);
    // Shows that the load did take memory; without this the equal counts below would prove little.
    EXPECT_GT(ScriptArena::LiveBlocks(), blocks);
    UnloadScriptProgram();
    EXPECT_EQ(ScriptArena::LiveBlocks(), blocks);
    EXPECT_EQ(LiveScriptStrings(), strings);
    EXPECT_EQ(LiveScriptObjects(), objects);
    // Nothing left over may stop a second load of the same program.
    Load(kValid);
}

}  // namespace
