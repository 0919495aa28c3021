#pragma once
// The model instances and cloaks that hold something of the running engine:
// a model reference, textures, the face counter. When the engine is released
// each of them gives all of it back while the engine's managers still exist,
// and is left inert: it draws nothing, and its later destruction, under a
// later engine or none, touches nothing of any engine. Render thread only.
namespace qel {

class Cloke;
class ModelInstance;

class LiveScene {
public:
    static void add(ModelInstance* instance);
    static void remove(ModelInstance* instance);
    static void add(Cloke* cloke);
    static void remove(Cloke* cloke);

    // Engine release: every instance (with the cloaks it wears), then every
    // cloak worn by none, lets the engine go.
    static void releaseEngine();
};

}  // namespace qel
