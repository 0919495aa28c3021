#pragma once
// One recorded call into the reference render module.
//
// Every call on the render system, its managers and the objects they hand out
// is recorded with a one-line text, which tests compare as sequences:
//
//   [object "."] operation "(" arguments, joined by "," ")" ["=" result]
//
// - object: the label of the buffer, texture, surface or effect called
//   ("vb#2.lock(0,0,1)=ok"); calls on the render system and on its buffer,
//   texture and effect managers have no prefix ("setTexture(0,tex#3)").
// - labels: "rs#n", "vb#n", "ib#n", "tex#n", "surf#n", "fx#n", numbered per
//   kind from 1 in creation order; "null" for a null pointer; "?" for a pointer
//   that the module never handed out.
// - integers in decimal; bools "true"/"false"; floats with "%g"; a colour
//   "(r,g,b,a)"; a matrix "identity" when it is exactly the identity, else its
//   sixteen elements row by row "[m00,m01,...,m33]"; material colours
//   "{(diffuse),(ambient),(specular),(emissive),power}"; a rectangle
//   "[left,top,right,bottom]"; texts in double quotes, as given ("null" when
//   the pointer is null); raw memory handed over (pixels, vertices, file
//   bytes, shader handles) "data", an image "image", the creation record
//   "params".
// - results: operations that return something show it after "=" (created
//   objects by label or "null", lock "ok"/"null", bools, ints, the number of
//   passes written by IEffect::begin); state getters (get..., is...,
//   getCapabilities, the manager getters) show none: their answers are in the
//   render state.
//
// Examples: "drawIndexedRange(2,0,0,60,0,39)", "setTexture(0,null)",
// "createVertexBuffer(24,32768,6,0)=vb#1", "fx#1.beginPass(0)=true",
// "setAlphaFunction(6,190)", "setTextureMatrix(1,identity)".
#include <string>
#include <vector>

namespace refrender {

struct Call {
    // The vertices a draw used from one stream: the bytes of vertices
    // firstVertex onwards, stride bytes each, as they were at the draw.
    struct Stream {
        unsigned stream = 0;  // stream number; 0 for the draws that pass their buffers
        std::string buffer;   // label of the vertex buffer, "user" for drawUserPrimitives
        unsigned stride = 0;
        unsigned firstVertex = 0;
        std::vector<unsigned char> bytes;
    };

    std::string target;  // label of the object called; "rs#n" for the render system and its managers
    std::string name;    // the operation, e.g. "drawIndexedRange", "lock"
    std::vector<std::string> args;
    std::string result;  // empty when the operation shows none
    std::string text;    // the one-line form above

    // Draws: the indices drawn (widened, not rebased) and the vertices of
    // every bound stream over the drawn vertex range. A range that runs past
    // a buffer is cut at the buffer's end (and listed as a misuse).
    std::vector<unsigned> indices;
    std::vector<Stream> streams;

    // createRenderSystem and setRenderSystemParams: the record's address and
    // a copy of its bytes.
    const void* pointer = nullptr;
    std::vector<unsigned char> bytes;

    const Stream* findStream(unsigned number) const {
        for (const Stream& s : streams)
            if (s.stream == number) return &s;
        return nullptr;
    }
};

}  // namespace refrender
