// A script program with the material classes as the game's scripts declare them: the common
// variables in "ClassMaterial", "ClassTexture" and "ClassMultilayer" with its stage structure.
#pragma once

namespace KTest {

inline constexpr const char* kMaterialProgram = R"(
struct Key
  field v int 0 count 5
end
struct Stage
  field Blend int 0
  field Texture string 4
  field Params float 8 count 14
  field Keys struct 64 count 0 param Key resize 1
end
class Global
  size 8
  function ResizeStages 0 8 @resizeStages
  function ResizeKeys 1 8 @resizeKeys
end
class ClassObject
  size 8
end
class ClassModel
  base ClassObject
  size 8
end
class ClassMaterial
  size 52
  var bTwoSided bool 4 serialised
  var bSortFaces bool 8 serialised
  var bNoDepthTest bool 12 serialised
  var bNoDepthWrite bool 16 serialised
  var bAlphaTest bool 20 serialised
  var bForceFog bool 24 serialised
  var fAlphaRef float 28 serialised
  var FogColor vec4 32 serialised
  var DepthOffset int 48 serialised
end
class ClassTexture
  base ClassMaterial
  size 60
  var Texture string 52 serialised
  var BlendMode int 56 serialised
end
class ClassMultilayer
  base ClassMaterial
  size 56
  var Stages struct 52 count 0 param Stage resize 0 serialised
end
code
resizeStages:
  aresize *f[-8], f[-4], 68
  ret 8
resizeKeys:
  aresize *f[-8], f[-4], 20
  ret 8
)";

}  // namespace KTest
