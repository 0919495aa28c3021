#pragma once
// How texture coordinates outside 0..1 are answered; the codes are the
// render system's (0 is its default, 3 clamps).
namespace qel {

typedef int TextureAddressingMode;

}  // namespace qel
