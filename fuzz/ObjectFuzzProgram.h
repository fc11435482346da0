// The program of the object-model fuzz targets: "ClassObject" and "ClassModel" with a variable of
// every type, loaded for every input with the engine's base factories bound. The destructor frees
// the string and the arrays as compiled scripts do, so that nothing of one run outlives it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/scene/DefaultObjects.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KProgram.h"
#include "tools/ksasm/Assembler.h"

namespace KFuzz {

inline const char* const kObjectProgram = R"(
enum Kind Red Green Blue
struct Point
  field x int 0
  field y float 4
end
class Global
  size 8
  function ResizeInts 0 8 @resize4
  function ResizeVec2 1 8 @resize8
end
class ClassObject
  size 92
  var b bool 4 serialised
  var i int 8 serialised
  var f float 12 serialised
  var s string 16 serialised
  var e enum 20 serialised param Kind
  var st struct 24 serialised param Point
  var v2 vec2 32 serialised
  var v3 vec3 40 serialised
  var v4 vec4 52 serialised
  var pair int 68 serialised count 2
  var da int 76 serialised count 0 resize 0
  var dv vec2 80 serialised count 0 resize 1
  var ref object 84 serialised
  var Item int 88
  destructor 1
  function Destruct 1 8 @destruct
end
class ClassModel
  base ClassObject
  size 92
  destructor 1
end
class Item
  base ClassObject
  size 92
  destructor 1
end
class Orphan
  size 8
  var i int 4 serialised
end
code
resize4:
  aresize *f[-8], f[-4], 4
  ret 8
resize8:
  aresize *f[-8], f[-4], 8
  ret 8
destruct:
  sdel s[16]
  aresize s[76], 0, 4
  aresize s[80], 0, 8
  ret 0
)";

inline void LoadObjectProgram()
{
    static std::vector<uint8_t> bytes;
    std::string error;
    if (bytes.empty() && !KTools::Assemble(kObjectProgram, bytes, error)) {
        fprintf(stderr, "object program: %s\n", error.c_str());
        abort();
    }
    if (!KEngine::Script::LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "fuzz")) abort();
    if (!KEngine::Script::ClassFactoryList::Head()) {
        KEngine::Script::ClassFactoryList::Append("ClassObject", &KEngine::CreatePlainObject);
        KEngine::Script::ClassFactoryList::Append("ClassModel", &KEngine::CreateModelObject);
        KEngine::Script::ClassFactoryList::Append("Item", &KEngine::CreatePlainObject);
    }
    KEngine::Script::ClassFactoryList::BindFactories();
}

}  // namespace KFuzz
