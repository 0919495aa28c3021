/*
 * Keeps the module-wide test state behind the control interface: the call record, fault rules,
 * misuse lines, canned answers, capabilities and the registry of objects handed out. m_objects
 * owns the objects in creation order, and m_byHandle finds each one by its interface pointer.
 * m_names maps case-folded texture names to the textures registered under them. Object operations
 * call enter first, then shouldFail for their fault key, and record last. reset rebuilds the maps
 * from the objects still alive.
 */
#include "Control.h"

#include "Limits.h"
#include "RefRenderSystem.h"

#include <algorithm>
#include <cctype>

namespace refrender {

namespace {

// adoptObject picks one prefix per kind by index(kind) to build labels.
const char* const PREFIX[] = {"rs#", "vb#", "ib#", "tex#", "surf#", "fx#"};

const qel::Matrix4 IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

}  // namespace

Control& Control::instance() {
    // Never destroyed: objects may still be released by other libraries'
    // static destructors while the process exits.
    static Control* control = new Control;
    return *control;
}

Control::Control() { defaults(); }

// Restores everything reset restores except the call record and the object registry; the
// constructor runs it too, so a fresh module and a reset one answer alike.
void Control::defaults() {
    m_recording = true;
    m_callCount = 0;
    m_failures.clear();
    m_misuses.clear();
    m_lostResult = m_resetResult = m_paramsResult = 0;
    m_managedTextures = false;
    m_effectPasses = 1;
    m_memoryBudget = DEFAULT_MEMORY_BUDGET;
    m_projection = m_view = m_cameraView = IDENTITY;
    m_paramsAddress = nullptr;
    m_paramsBytes.clear();

    // Plausible for a device of the engine's day; tests change what they need.
    qel::RenderSystemCapabilities caps;
    caps.setNumWorldMatricies(256);
    caps.setNumTextureUnits(8);
    caps.setStencilBufferBitDepth(8);
    caps.setNumVertexBlendMatrices(4);
    caps.setCapability(qel::RSC_NON_POWER_OF_2_TEXTURES);
    caps.setMaxVertexProgramVersion("vs_3_0");
    caps.setMaxFragmentProgramVersion("ps_3_0");
    caps.setVertexProgramConstantFloatCount(256);
    caps.setVertexProgramConstantIntCount(16);
    caps.setVertexProgramConstantBoolCount(16);
    caps.setFragmentProgramConstantFloatCount(224);
    caps.setFragmentProgramConstantIntCount(16);
    caps.setFragmentProgramConstantBoolCount(16);
    caps.setMaxTextureSize(2048);
    caps.setMaxVertexAttribs(16);
    caps.setMaxVertexUniformComponents(1024);
    caps.setMaxVaryingFloats(32);
    caps.setMaxCombinedTextureImageUnits(16);
    caps.setMaxVertexTextureImageUnits(4);
    caps.setMaxTextureCoords(8);
    caps.setMaxFragmentUniformComponents(896);
    // The record is rebuilt and assigned whole, because setCapability only adds bits and bits set
    // by an earlier test would otherwise survive.
    m_caps = caps;
}

std::vector<std::string> Control::texts() const {
    std::vector<std::string> out;
    out.reserve(m_calls.size());
    for (const Call& c : m_calls) out.push_back(c.text);
    return out;
}

// n 0 is treated as 1, the next call. Assigning a fresh rule replaces any earlier rule for the
// operation, including its count of calls seen.
void Control::failNth(const std::string& operation, unsigned n, unsigned count) {
    FailRule rule;
    rule.first = n ? n : 1;
    rule.count = count;
    m_failures[operation] = rule;
}

// Every call for an operation with a rule advances its count, whether or not it fails. For
// example, with first 3 and count 2, calls 1 and 2 pass, 3 and 4 fail, and 5 onwards pass; with
// count 0, every call from 3 on fails.
bool Control::shouldFail(const char* operation) {
    if (m_failures.empty()) return false;
    auto it = m_failures.find(operation);
    if (it == m_failures.end()) return false;
    FailRule& r = it->second;
    const unsigned call = ++r.seen;
    if (call < r.first) return false;
    return r.count == 0 || call - r.first < r.count;
}

void Control::setDeviceResults(int lostResult, int resetResult) {
    m_lostResult = lostResult;
    m_resetResult = resetResult;
}

// Walks from the newest object back, so the latest live render system wins; an older live one
// becomes current again once the newer one is released.
RefRenderSystem* Control::current() const {
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
        RefObject* o = it->get();
        if (o->info().kind == Kind::RenderSystem && !o->isReleased()) return static_cast<RefRenderSystem*>(o);
    }
    return nullptr;
}

qel::IRenderSystem* Control::renderSystem() const { return current(); }

const RenderState* Control::state() const {
    RefRenderSystem* rs = current();
    return rs ? &rs->state() : nullptr;
}

// The matrix is kept for render systems created later through initState and is applied to the
// current one at once.
void Control::setProjectionMatrix(const qel::Matrix4& m) {
    m_projection = m;
    if (RefRenderSystem* rs = current()) rs->state().projection = m;
}

void Control::setViewMatrix(const qel::Matrix4& m) {
    m_view = m;
    if (RefRenderSystem* rs = current()) rs->state().view = m;
}

void Control::setCameraViewMatrix(const qel::Matrix4& m) {
    m_cameraView = m;
    if (RefRenderSystem* rs = current()) rs->state().cameraView = m;
}

void Control::initState(RenderState& state) const {
    state.projection = m_projection;
    state.view = m_view;
    state.cameraView = m_cameraView;
}

// A null bytes pointer leaves the copy empty but still notes the address.
void Control::noteParams(const void* address, const void* bytes, std::size_t size) {
    m_paramsAddress = address;
    m_paramsBytes.clear();
    if (bytes) {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        m_paramsBytes.assign(b, b + size);
    }
}

// A released object keeps its label until reset forgets it; after that its pointer labels as "?".
std::string Control::label(const void* object) const {
    if (!object) return "null";
    RefObject* o = find(object);
    return o ? o->label() : "?";
}

const ObjectInfo* Control::info(const void* object) const {
    RefObject* o = find(object);
    return o ? &o->info() : nullptr;
}

RefObject* Control::find(const void* handle) const {
    if (!handle) return nullptr;
    auto it = m_byHandle.find(handle);
    return it == m_byHandle.end() ? nullptr : it->second;
}

// A null handle gives null with no misuse. An unknown pointer, or one of the wrong kind, is a
// misuse and gives null. A released object is reported but still returned, so the caller decides
// how to go on.
RefObject* Control::lookup(const void* handle, Kind kind, const char* operation) {
    if (!handle) return nullptr;
    RefObject* o = find(handle);
    if (!o || o->info().kind != kind) {
        misuse(std::string(operation) + " with an object the module did not hand out");
        return nullptr;
    }
    if (o->isReleased()) misuse(std::string(operation) + " with released " + o->label());
    return o;
}

// Numbers are per kind and continue from m_next, which reset raises to the highest live number.
// The object's bytes count towards heldBytes from now on. m_objects owns the object until a reset
// after its release drops it.
void Control::adoptObject(std::unique_ptr<RefObject> object, const char* creator) {
    const unsigned k = index(object->info().kind);
    object->setId(++m_next[k]);
    object->info().label = PREFIX[k] + std::to_string(object->id());
    object->info().creator = creator;
    ++m_live[k];
    ++m_created[k];
    m_heldBytes += object->info().bytes.size();
    m_byHandle[object->handle()] = object.get();
    m_objects.push_back(std::move(object));
}

// The object stays registered and marked released, so later use is caught as misuse; a second
// release is refused and reported.
bool Control::release(RefObject* object, const char* operation) {
    if (object->isReleased()) {
        misuse("double release of " + object->label() + " (" + operation + ")");
        return false;
    }
    ObjectInfo& info = object->info();
    info.released = true;
    info.locked = false;
    m_heldBytes -= info.bytes.size();
    // Swapping with an empty vector frees the storage, which clear alone would keep.
    decltype(info.bytes)().swap(info.bytes);
    --m_live[index(info.kind)];
    if (info.registered) {
        info.registered = false;
        // The entry is erased only while it still points at this texture.
        auto it = m_names.find(fold(info.name.c_str()));
        if (it != m_names.end() && it->second == object) m_names.erase(it);
    }
    return true;
}

// Only ASCII capitals are lowered, so "Wood.DDS" and "wood.dds" match; a null name folds to the
// empty string.
std::string Control::fold(const char* name) {
    std::string s(name ? name : "");
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// Fails for a released or unnamed texture and for a name held by another texture; registering the
// same texture again succeeds.
bool Control::registerName(RefObject* texture) {
    ObjectInfo& info = texture->info();
    if (info.released || info.name.empty()) return false;
    RefObject*& slot = m_names[fold(info.name.c_str())];
    if (slot && slot != texture) return false;  // the name belongs to another live texture
    slot = texture;
    info.registered = true;
    return true;
}

RefObject* Control::findName(const char* name) const {
    if (!name) return nullptr;
    auto it = m_names.find(fold(name));
    return it == m_names.end() ? nullptr : it->second;
}

// Every call is counted, recorded or not, including calls on released objects; for those the
// misuse is reported and false tells the caller to skip the work.
bool Control::enter(RefObject* target, const char* operation) {
    ++m_callCount;
    if (target->isReleased()) {
        misuse(std::string(operation) + " on released " + target->label());
        return false;
    }
    return true;
}

// For example, target vb#2 with prefix, operation lock, arguments 0, 0, 1 and result ok give
// "vb#2.lock(0,0,1)=ok". Without the prefix the label is still stored in target, and an empty
// result adds no "=".
Call& Control::record(const RefObject* target, bool prefix, const char* operation, std::vector<std::string> args,
                      std::string result) {
    m_calls.emplace_back();
    Call& c = m_calls.back();
    c.target = target ? target->label() : std::string();
    c.name = operation;
    std::string text;
    if (prefix) {
        text = c.target;
        text += '.';
    }
    text += operation;
    text += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ',';
        text += args[i];
    }
    text += ')';
    if (!result.empty()) {
        text += '=';
        text += result;
    }
    c.text = std::move(text);
    c.args = std::move(args);
    c.result = std::move(result);
    return c;
}

// The call count, rules and answers are reset through defaults. Numbering restarts at the highest
// live number per kind: with tex#2 and tex#5 live and tex#7 released, the next texture is tex#6.
void Control::reset() {
    m_calls.clear();
    defaults();
    // Released objects are forgotten; live ones keep their numbers, and new
    // numbers start after them so that labels stay unique.
    std::vector<std::unique_ptr<RefObject>> kept;
    // m_live and m_heldBytes stay as they are, since release already took released objects out of
    // both.
    std::fill(std::begin(m_next), std::end(m_next), 0u);
    std::fill(std::begin(m_created), std::end(m_created), 0u);
    m_byHandle.clear();
    for (auto& o : m_objects) {
        if (o->isReleased()) continue;
        const unsigned k = index(o->info().kind);
        m_next[k] = std::max(m_next[k], o->id());
        m_byHandle[o->handle()] = o.get();
        kept.push_back(std::move(o));
    }
    // After the swap, kept holds the old vector, and the released objects still in it are
    // destroyed when it goes out of scope.
    m_objects.swap(kept);
    // The name registry only ever holds live textures (release unregisters
    // them), so it needs nothing here.
}

}  // namespace refrender
