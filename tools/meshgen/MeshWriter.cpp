/*
 * Builds descriptions of simple meshes and turns a description into the bytes of a mesh file.
 * MakeCube and MakeGrid fill a MeshFileSpec from scratch, MakeMorph reworks one into two frames,
 * and WriteMeshFile lays it out in a fixed field order. Nothing is shared between calls. The
 * writer compares no count with its array, so whoever fills a spec must keep the two in step.
 */
#include "tools/meshgen/MeshWriter.h"

#include <cstring>

namespace KTools {

namespace {

// Shifts put the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(std::string& out, uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

void Put32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out += char((v >> shift) & 0xFF);
}

void PutFloat(std::string& out, float f)
{
    // The float's bits are copied unchanged, so 1.0f is written as 00 00 80 3F.
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    Put32(out, bits);
}

}  // namespace

std::string WriteMeshFile(const MeshFileSpec& spec)
{
    std::string out;
    Put16(out, uint16_t(spec.animations.size()));
    for (const MeshFileSpec::Animation& animation : spec.animations) {
        // The length goes in front because the name's bytes follow without a terminator.
        Put16(out, uint16_t(animation.name.size()));
        out += animation.name;
        Put16(out, animation.frameCount);
        PutFloat(out, animation.frameRate);
    }
    Put32(out, spec.vertexCount);
    for (float f : spec.positions) PutFloat(out, f);
    Put32(out, spec.texCoordCount);
    for (float f : spec.texCoords) PutFloat(out, f);
    Put32(out, spec.faceCount);
    for (uint32_t i : spec.positionIndices) Put32(out, i);
    if (spec.texCoordCount)
        for (uint32_t i : spec.texCoordIndices) Put32(out, i);
    out += char(spec.smoothingMode);
    if (spec.smoothingMode == 2)
        for (uint32_t m : spec.masks) Put32(out, m);
    return out;
}

MeshFileSpec MakeCube(float size, uint8_t smoothingMode, bool texCoords)
{
    MeshFileSpec spec;
    spec.animations.push_back({"still", 1, 0.0f});
    const float h = size * 0.5f;
    // Corner i has x = bit 0, y = bit 1, z = bit 2.
    for (int i = 0; i < 8; ++i) {
        // Corner 5 is binary 101, which gives (h, -h, h).
        spec.positions.push_back(i & 1 ? h : -h);
        spec.positions.push_back(i & 2 ? h : -h);
        spec.positions.push_back(i & 4 ? h : -h);
    }
    spec.vertexCount = 8;
    // Each side's corners counter-clockwise from outside: bottom-left, bottom-right, top-right, top-left.
    const uint32_t sides[6][4] = {{4, 6, 2, 0}, {3, 7, 5, 1}, {1, 5, 4, 0},
                                  {6, 7, 3, 2}, {2, 3, 1, 0}, {5, 7, 6, 4}};
    if (texCoords) {
        spec.texCoordCount = 4;
        // All six sides share these four pairs, so a texture index is the corner's place in its
        // side, not its position index.
        spec.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    }
    for (const auto& side : sides) {
        // Both triangles keep the side's winding: side 4 6 2 0 becomes 4 6 2 and 4 2 0.
        const int quad[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& tri : quad)
            for (int c : tri) {
                spec.positionIndices.push_back(side[c]);
                if (texCoords) spec.texCoordIndices.push_back(uint32_t(c));
            }
    }
    spec.faceCount = 12;
    spec.smoothingMode = smoothingMode;
    if (smoothingMode == 2) spec.masks.assign(12, 1);
    return spec;
}

MeshFileSpec MakeGrid(uint32_t columns, uint32_t rows, float cell, uint8_t smoothingMode, bool texCoords,
                      float uvScale)
{
    MeshFileSpec spec;
    spec.animations.push_back({"still", 1, 0.0f});
    // A row of cells needs one more vertex than it has cells: 2 x 1 cells take 3 x 2 = 6 vertices.
    const uint32_t across = columns + 1;
    for (uint32_t y = 0; y <= rows; ++y)
        for (uint32_t x = 0; x <= columns; ++x) {
            spec.positions.push_back((float(x) - float(columns) * 0.5f) * cell);
            spec.positions.push_back((float(y) - float(rows) * 0.5f) * cell);
            spec.positions.push_back(0.0f);
            if (texCoords) {
                // With texture coordinates on, columns and rows must not be 0, as they divide
                // here.
                spec.texCoords.push_back(float(x) / float(columns) * uvScale);
                spec.texCoords.push_back(float(y) / float(rows) * uvScale);
            }
        }
    spec.vertexCount = across * (rows + 1);
    if (texCoords) spec.texCoordCount = spec.vertexCount;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x) {
            // With across = 3, cell (1, 0) has a = 1, b = 2, c = 5, d = 4.
            const uint32_t a = y * across + x, b = a + 1, c = a + across + 1, d = a + across;
            for (uint32_t i : {a, b, c, a, c, d}) spec.positionIndices.push_back(i);
        }
    spec.faceCount = columns * rows * 2;
    // Texture coordinates were pushed once per vertex in the same order, so the same indices serve
    // both.
    if (texCoords) spec.texCoordIndices = spec.positionIndices;
    spec.smoothingMode = smoothingMode;
    if (smoothingMode == 2) spec.masks.assign(spec.faceCount, 1);
    return spec;
}

MeshFileSpec MakeMorph(MeshFileSpec mesh, float scale)
{
    // Cutting back to one frame first means a mesh that already has more still ends with exactly
    // two. A cube goes from 24 floats to 48.
    const size_t firstFrame = size_t(mesh.vertexCount) * 3;
    mesh.positions.resize(firstFrame);
    for (size_t i = 0; i < firstFrame; ++i) mesh.positions.push_back(mesh.positions[i] * scale);
    mesh.animations = {{"morph", 2, 10.0f}};
    return mesh;
}

}  // namespace KTools
