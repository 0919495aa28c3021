#include "instance/LiveScene.h"

#include <morvane/Cloke.h>
#include <morvane/ModelInstance.h>

#include <unordered_set>

namespace qel {

namespace {

// Never freed: instances and cloaks still alive at library unload leave
// these at a time no static order decides.
std::unordered_set<ModelInstance*>& instances()
{
    static auto* live = new std::unordered_set<ModelInstance*>();
    return *live;
}

std::unordered_set<Cloke*>& clokes()
{
    static auto* live = new std::unordered_set<Cloke*>();
    return *live;
}

}  // namespace

void LiveScene::add(ModelInstance* instance) { instances().insert(instance); }

void LiveScene::remove(ModelInstance* instance) { instances().erase(instance); }

void LiveScene::add(Cloke* cloke) { clokes().insert(cloke); }

void LiveScene::remove(Cloke* cloke) { clokes().erase(cloke); }

void LiveScene::releaseEngine()
{
    // Each one takes itself out of its set; an instance also takes out the
    // cloaks it wears.
    while (!instances().empty()) (*instances().begin())->letEngineGo();
    while (!clokes().empty()) (*clokes().begin())->letEngineGo();
}

}  // namespace qel
