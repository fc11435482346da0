// Mesh files for the tool and the tests: a description of every field and a writer that puts the
// fields down as given, counts included, so that broken files can be written too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KTools {

struct MeshFileSpec {
    struct Animation {
        std::string name;
        uint16_t frameCount = 1;
        float frameRate = 0.0f;
    };
    std::vector<Animation> animations;
    uint32_t vertexCount = 0;
    std::vector<float> positions;  // frames x vertices x (x, y, z)
    uint32_t texCoordCount = 0;
    std::vector<float> texCoords;  // (u, v) pairs
    uint32_t faceCount = 0;
    std::vector<uint32_t> positionIndices;  // three per face
    std::vector<uint32_t> texCoordIndices;  // written only when texCoordCount is not 0
    uint8_t smoothingMode = 0;              // 1: all faces in group 1; 2: masks follow
    std::vector<uint32_t> masks;            // written only for mode 2
};

// The file's bytes; the counts are written as they stand, not taken from the arrays.
std::string WriteMeshFile(const MeshFileSpec& spec);

// A cube of side `size` about the origin, 8 positions and 12 counter-clockwise faces seen from
// outside; texture coordinates map each side's square onto 0..1.
MeshFileSpec MakeCube(float size, uint8_t smoothingMode, bool texCoords);
// A flat grid in the z = 0 plane, columns x rows cells of `cell` units, centred on the origin,
// facing +z; texture coordinates run 0..uvScale across it.
MeshFileSpec MakeGrid(uint32_t columns, uint32_t rows, float cell, uint8_t smoothingMode, bool texCoords,
                      float uvScale);
// The mesh with a second frame whose positions are the first's scaled by `scale`; one animation
// "morph" of two frames at 10 frames per second.
MeshFileSpec MakeMorph(MeshFileSpec mesh, float scale);

}  // namespace KTools
