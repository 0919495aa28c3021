#pragma once
// The client-sequence program's vocabulary: the operation bytes, the value
// tables their argument bytes pick from, and the byte reader. An operation's
// number is its byte in a program (modulo the count), so operations are only
// ever added at the end: the corpus keeps its meaning.
#include <morvane/Color4.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace clientseq {

inline const float NaN = std::numeric_limits<float>::quiet_NaN();
inline const float INF = std::numeric_limits<float>::infinity();

// Frame times in milliseconds.
inline const float FRAME_MS[] = {0, 16, 33, 100, 250, 1000, 2500, 1e6f, -33, NaN, INF, -INF, 1e30f, 0.5f, 33, 33};
inline const float SPEEDS[] = {1, 0, 2, 0.5f, -1, NaN, INF, 1e6f};
inline const std::uint32_t CLIP_TIMES[] = {0, 500, 999, 1000, 2500, 0xFFFFFFFFu};
inline const char* const CLIPS[] = {"anim0", "anim1", "anim2", "nosuch", ""};
inline const char* const BONES[] = {"bone0", "bone1", "bone2", "bone3", "nosuch"};
inline const char* const PARTS[] = {"part0", "part1", "nosuch"};
inline const char* const MPW_IDS[] = {"walker", "still", "walker"};
inline const char* const FAILING[] = {"lockIndexBuffer", "lockVertexBuffer", "createVertexBuffer", "createIndexBuffer",
                                      "createTexture", "createTextureFromMemory", "loadTexture",
                                      "createSurfaceFromMemory", "createEffect", "createSingleStreamVertexBuffer"};
inline const int FT_FLAGS[] = {0, 16, 32, 64, 128, 512, 2048, 4096, 8192};
inline const char* const NARROW[] = {"Ab", "", "Fuzz \xC3\xA9\x01\n\t|",
                                     "The quick brown fox jumps over the lazy dog 0123"};
inline const std::uint16_t WIDE0[] = {'A', 'b', 0x00E9, 'Q', 0};
inline const std::uint16_t WIDE1[] = {0};
inline const std::uint16_t WIDE2[] = {'W', 0x4E2D, 0xFFFF, ' ', '\n', '1', 0};
inline const std::uint16_t* const WIDE[] = {WIDE0, WIDE1, WIDE2};

template <class T, std::size_t N>
constexpr std::size_t count(const T (&)[N])
{
    return N;
}

template <class T, std::size_t N>
const T& pick(const T (&table)[N], std::uint8_t b)
{
    return table[b % N];
}

inline const qel::Color4 WHITE(1, 1, 1, 1);

// Names a client gives nodes and materials: some fit a short string, the
// others are longer than fifteen bytes and take a block of their own.
inline const char* const NAMES_GIVEN[] = {"hero", "a name longer than fifteen bytes", "",
                                          "another node name that needs a block of its own"};
// Paths a client takes apart.
inline const char* const PATHS[] = {"data\\models\\hero.mz", "textures\\", "a_file_name_longer_than_fifteen.tga",
                                    "", "dir\\sub\\..\\x.y.z"};

// Prints what was seen and stops the run where the fuzzer sees it.
[[noreturn]] void die(const std::string& what);

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t i = 0;
    std::uint8_t byte() { return i < n ? p[i++] : 0; }
    bool done() const { return i >= n; }
};

// One decoded step: the operation and its three argument bytes.
struct Step {
    int op;
    std::uint8_t a, b, c;
};

// The family each operation belongs to is in OPS (client_sequence_world.cpp),
// beside its printed name.
enum Op {
    ENGINE_MAKE,
    ENGINE_RELEASE,
    DEVICE_LOST,
    DEVICE_RESET,
    SET_PARAMS,
    NODE_CREATE,
    NODE_CREATE_CONFIG,
    NODE_ADD_CHILD,
    NODE_CREATE_CHILD,
    NODE_REMOVE_CHILD,
    NODE_DESTROY_CHILD,
    NODE_DESTROY_ALL,
    NODE_RELEASE,
    NODE_RECREATE,
    ANIMATE,
    SPEED_TIME,
    SET_CALLBACK,
    INST_CREATE,
    INST_DISCARD,
    INST_UPDATE,
    RETEXTURE,
    CLOAK,
    EFFECT_CREATE,
    EFFECT_DELETE,
    EFFECT_UPDATE,
    HITTEST,
    FRAME,
    NODE_UPDATE,
    QUEUE_NODE,
    QUEUE_DRAW,
    QUEUE_MANAGE,
    NODE_RENDER,
    PUMP,
    MODEL_HOLD,
    MODEL_LET_GO,
    MODEL_OBSERVE,
    FONT_CREATE,
    FONT_TEXT,
    FONT_MANAGE,
    RECT_INIT,
    RECT_DRAW,
    RECT_DROP,
    MPW_CREATE,
    MPW_SHARE,
    MPW_DRAW,
    MPW_QUEUE,
    DUMMY,
    FAULT,
    SWITCHES,
    QUEUE_HANDOVER,
    RENDERABLE_LETS_GO,
    NAMES,
    CLIENT_NEW,
    CLIENT_2D,
    EFFECT_CLIENT,
    MODEL_REPEATED,
    CLIENT_PIXELS,
    CLIENT_CODEC,
    IMAGE_VIEW,
    DECODE_WHILE_ENGINES,
    RECORD_FIELDS,
    OP_COUNT
};

// Operations a callback or an observer may run from inside the engine: the
// ones that let things go or change them, not the ones that walk or draw
// (a node's render is not reentrant, nor is the pump). A stored step's first
// byte picks one of these.
inline const int IN_CALLBACK[] = {ENGINE_RELEASE, SET_PARAMS,   NODE_CREATE, NODE_ADD_CHILD, NODE_REMOVE_CHILD,
                                  NODE_DESTROY_CHILD, NODE_DESTROY_ALL, NODE_RELEASE, NODE_RECREATE, ANIMATE,
                                  SPEED_TIME, INST_CREATE, INST_DISCARD, RETEXTURE, CLOAK, EFFECT_DELETE, HITTEST,
                                  MODEL_HOLD, MODEL_LET_GO, FONT_MANAGE, RECT_DROP, MPW_SHARE};

// Orders of calls a run may be told to leave out (CLIENT_SEQUENCE_AVOID, a
// comma-separated list), so that a search goes past faults already known.
enum Avoid : unsigned {
    AVOID_STREAM_SWITCH = 1,  // "stream": the stream mode never changes under an engine
    AVOID_OUTLIVE_2D = 2,     // "outlive2d": image rectangles and Mpws go before their engine
    AVOID_RETEXTURE = 4,      // "retexture": no part is retextured
    AVOID_LOST_HITTEST = 8,   // "losthit": no hit test while the device is lost
    AVOID_REFUSAL = 16,       // "refusal": the module refuses nothing
    AVOID_HOSTILE = 32,       // "hostile": no model whose parts reach outside their range
    AVOID_OBSERVER_RELEASE = 64,  // "observerrelease": observers never release the engine
    AVOID_FORGET_IN_RENDER = 128, // "forgetinrender": client renderables let nothing go in render
    AVOID_COMPRESSED_RESIZE = 256,  // "compressedresize": a block-compressed image is resized only by nearest
    AVOID_VIEW_SOURCE = 512,        // "viewsource": an image is never cut from, nor assigned, its own view
    AVOID_ARRAY_CROSSING = 1024,    // "arraycrossing": no array an engine codec or the library made reaches the client's delete[]
    AVOID_RECORD_WRITES = 2048,     // "records": no field of a model's records is written
    AVOID_DECODE_WHILE_ENGINES = 4096,  // "decoding": no engine is made or released while a worker decodes
};

unsigned avoidFromEnvironment();

}  // namespace clientseq
