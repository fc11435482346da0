// Object text of hostile bytes read into variables of every type, dynamic arrays resized by a
// script function included; what was read is written again and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptString.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

// Each input is treated as a run of variable names, and each name's value is read from the same
// lexer into one script data block. The block is then written out as text, and that text is read
// back into the same block, so the second pass meets strings and arrays already filled. Program,
// block and handles last for one input; only the assembled bytes are kept. These constants repeat
// the layout of Values below and must change with it.
constexpr uint32_t kDataSize = 112;
constexpr uint32_t kStringOffset = 16;
// The handles of da, dp and stuck; stuck names no resize function, unlike the other two.
constexpr uint32_t kArrayOffsets[] = {100, 104, 108};

const char* kProgram = R"(
enum Color Red Green Blue
struct Point
  field x int 0
  field y float 4
end
struct Line
  field a struct 0 param Point
  field b struct 8 param Point
end
class Global
  size 4
  function ResizeInts 0 8 @resize4
  function ResizePoints 1 8 @resize8
end
class Values
  size 112
  var b bool 4 serialised
  var i int 8 serialised
  var f float 12 serialised
  var s string 16 serialised
  var e enum 20 serialised param Color
  var st struct 24 serialised param Point
  var o object 32 serialised
  var v2 vec2 36 serialised
  var v3 vec3 44 serialised
  var v4 vec4 56 serialised
  var fa int 72 serialised count 2
  var ln struct 80 serialised param Line
  var da int 100 serialised count 0 resize 0
  var dp struct 104 serialised count 0 resize 1 param Point
  var stuck int 108 serialised count 0
end
code
resize4:
  aresize *f[-8], f[-4], 4
  ret 8
resize8:
  aresize *f[-8], f[-4], 8
  ret 8
)";

// The program is loaded for every input, so nothing of one run outlives it.
const KClass* LoadValues()
{
    // Assembled on the first call only; later inputs load the same bytes again.
    static std::vector<uint8_t> bytes;
    std::string error;
    if (bytes.empty() && !KTools::Assemble(kProgram, bytes, error)) {
        fprintf(stderr, "FuzzVariableText: %s\n", error.c_str());
        abort();
    }
    if (!LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "fuzz")) abort();
    return KClass::LookupClass("Values");
}

void ReadAll(const KClass* values, ScriptAddress data, char* text, int size)
{
    KMemoryStream stream(text, size);
    KLexer lexer;
    if (!lexer.Attach(&stream)) return;
    KString name;
    // The step limit ends the loop even if the lexer stops advancing: a text of 3 bytes gets at
    // most 4 rounds.
    for (int steps = 0; steps <= size && lexer.ReadToken(name) != KLexer::kTokenEnd; ++steps) {
        try {
            KClass::ReadVariable(values, name.CStr(), data, lexer);
        } catch (const Exception&) {
            // A fault of the resize script: the object text reader would log it and go on.
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // Exactly 65536 bytes still pass; the limit also keeps the casts to int in range.
    if (size > (1u << 16)) return 0;
    const KClass* values = LoadValues();
    ScriptAddress data = ScriptArena::Alloc(kDataSize, BlockKind::Data);
    std::vector<char> text(bytes, bytes + size);
    ReadAll(values, data, text.data(), int(text.size()));

    KMemoryStream written;
    written.OpenWrite(0);
    KClass::WriteVariables(values, data, written, 0);
    std::vector<char> again(written.Data(), written.Data() + written.GetSize());
    ReadAll(values, data, again.data(), int(again.size()));

    // Arrays and string go before the block, since their handles are read out of it; a zero string
    // word means there is nothing to delete.
    for (uint32_t offset : kArrayOffsets) ResizeScriptArray(data + offset, 0, 8);
    if (ScriptAddress handle = ScriptArena::ReadWord(data + kStringOffset)) DeleteScriptString(handle);
    ScriptArena::Free(data, BlockKind::Data);
    UnloadScriptProgram();
    return 0;
}
