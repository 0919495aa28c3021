#pragma once

namespace qel {

enum ImageFlags {
    IF_COMPRESSED = 0x00000001,
    // Six faces per level.
    IF_CUBEMAP = 0x00000002,
    // Depth other than 1.
    IF_3D_TEXTURE = 0x00000004
};

}  // namespace qel
