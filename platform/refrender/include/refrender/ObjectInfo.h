#pragma once
// What the reference render module knows about one object it handed out.
#include "ZeroedAllocator.h"

#include <map>
#include <string>
#include <vector>

namespace refrender {

enum class Kind { RenderSystem, VertexBuffer, IndexBuffer, Texture, Surface, Effect };

struct ObjectInfo {
    Kind kind = Kind::RenderSystem;
    std::string label;      // "vb#3"
    std::string creator;    // the operation that made it, e.g. "createSingleStreamVertexBuffer"
    bool released = false;  // released objects stay known (their memory is freed) so misuse is caught
    bool lost = false;      // told onDeviceLost and not yet onDeviceReset

    // Buffers: the buffer's memory, zero at creation; textures: the pixels
    // of mip level 0, row after row, bytesPerPixel each (empty for
    // block-compressed formats).
    std::vector<unsigned char, ZeroedAllocator<unsigned char>> bytes;
    int usage = 0;
    int pool = 0;
    bool locked = false;
    unsigned lockCount = 0;      // successful locks so far
    unsigned lastLockOffset = 0;
    unsigned lastLockLength = 0;  // as passed: 0 means to the end
    unsigned lastLockOptions = 0;

    unsigned vertexSize = 0, vertexCount = 0;  // vertex buffers
    int indexType = 0;                         // index buffers: 0 16-bit, 1 32-bit
    unsigned indexCount = 0;

    // Textures and surfaces.
    unsigned width = 0, height = 0;
    int format = 0;  // PixelFormat code
    unsigned bytesPerPixel = 0;
    int mipLevels = 1;
    unsigned memorySize = 0;
    std::string name;    // textures: the name given by loadTexture / createTextureFromMemory
    unsigned uses = 0;   // textures: creation and each findTexture take a use; release and releaseTexture give one back
    bool registered = false;  // textures: findTexture finds it (addTexture)

    // Effects.
    std::string path;
    std::string technique;
    std::map<std::string, std::vector<float>> matrices;  // parameter name -> 16 floats per matrix
    bool begun = false;
    bool inPass = false;
};

}  // namespace refrender
