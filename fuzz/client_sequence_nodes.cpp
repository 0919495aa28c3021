// The nodes and instances family: nodes made, given children on bones and
// released; instances made, discarded and updated; animations, end
// callbacks, retexturing, cloaks and hit tests.
#include "client_sequence_state.h"

#include <morvane/Cloke.h>
#include <morvane/ConfigModelNode.h>
#include <morvane/IModel.h>
#include <morvane/ModelInstance.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/ModelNodeCreater.h>
#include <morvane/PathName.h>
#include <morvane/ParticleSystem.h>
#include <morvane/Ray.h>
#include <morvane/RibbonSystem.h>
#include <morvane/SubModelInstance.h>
#include <morvane/Vector3.h>
#include <stolvar/MemoryStream.h>

#include <string>

namespace clientseq {

// Carries out the node and instance steps of a fuzzing sequence. nodeStep decodes a step's op and
// bytes a, b and c into calls on model nodes, standalone instances and their parts, and keeps the
// slot tables m_nodes, m_instances and m_effects in step with those calls. makeNode, dropNodeSlot
// and dropInstance fill and empty slots. nodeGone forgets a node together with its owned children
// and detaches effects placed on it, so slots stop naming objects the library has destroyed.
// instanceOf maps one byte to either kind of instance, and calls are logged through note before
// they are made.
void World::Impl::nodeGone(int slot)
{
    NodeSlot& s = m_nodes[slot];
    if (!s.node) return;
    // Clearing the slot first makes any revisit return at once, so the recursion below ends even
    // if parent links form a loop.
    s.node = nullptr;
    s.parent = -1;
    // Client effect systems placed on it are taken off first.
    for (EffectSlot& e : m_effects) {
        if (e.node != slot) continue;
        if (e.particle) e.particle->setModelNode(nullptr);
        if (e.ribbon) e.ribbon->setModelNode(nullptr);
        e.node = -1;
    }
    // Owned children go with their parent and are cleared recursively; children that are not owned
    // stay held and only lose their parent index.
    for (int i = 0; i < NODES; ++i) {
        if (!m_nodes[i].node || m_nodes[i].parent != slot) continue;
        if (m_nodes[i].owned) {
            nodeGone(i);
        } else {
            m_nodes[i].parent = -1;
        }
    }
}

// The pointer is read before nodeGone nulls the slot, and the bookkeeping runs before release
// while the node is still live.
void World::Impl::dropNodeSlot(int slot)
{
    qel::ModelNode* n = m_nodes[slot].node;
    if (!n) return;
    note("node%d->release()", slot);
    nodeGone(slot);
    n->release();
}

qel::ModelInstance* World::Impl::instanceOf(std::uint8_t target)
{
    // Even targets: a node's instance; odd: a standalone instance.
    if (target & 1) return m_instances[(target >> 1) % INSTANCES].inst;
    // For example, target 7 gives standalone instance 3 % INSTANCES, and target 6 gives the
    // instance of node(3), or null when that node slot is empty.
    qel::ModelNode* n = node(target >> 1);
    return n ? n->getModelInstance() : nullptr;
}

void World::Impl::dropInstance(int slot)
{
    InstanceSlot& s = m_instances[slot];
    qel::ModelInstance* inst = s.inst;
    if (!inst) return;
    // The slot is emptied before discard or delete, so it never points at a freed instance.
    s.inst = nullptr;
#ifndef MORVANE_OLDER_BUILD
    // An instance left behind by a released engine is an inert shell with
    // no discarder to hand it to: its owner deletes it.
    if (s.engine == m_engineSerial && engine()) {
        note("inst%d->discard()", slot);
        inst->discard();
        return;
    }
#endif
    note("delete inst%d", slot);
    delete inst;
}

// Empties the slot, then creates a node from the file, passing info only when bit 0 of c is set
// and the file has info, with c >> 1 as the third argument. For example, c = 5 passes the info and
// 2. A failed create leaves the slot empty; a new node has no parent and is not owned.
void World::Impl::makeNode(int slot, const ModelFile& file, std::uint8_t c)
{
    dropNodeSlot(slot);
    const bool withInfo = !file.info.empty() && (c & 1);
    stolvar::MemoryStream info(file.info.data(), static_cast<stolvar::u32>(file.info.size()));
    note("node%d = ModelNodeCreater::create(\"%s\"%s)", slot, file.name.c_str(), withInfo ? ", info" : "");
    qel::ModelNode* n = qel::ModelNodeCreater::create(file.name, withInfo ? &info : nullptr, c >> 1, 0);
    if (n) m_nodes[slot] = NodeSlot{n, -1, false, ++m_serial};
}

// Dispatches one step. Slot bytes are reduced modulo the slot counts or fed to pick, and steps
// that need the engine are skipped when there is none.
void World::Impl::nodeStep(const Step& in, Reader& r)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    qel::IMorvane* e = engine();
    switch (in.op) {
    case NODE_CREATE:
        if (e) makeNode(freeNodeSlot(a), modelFile(b), c);
        break;
    case NODE_CREATE_CONFIG: {
        if (!e) break;
        const int slot = freeNodeSlot(a);
        // The slot is emptied first so its old node is released rather than overwritten.
        dropNodeSlot(slot);
        qel::ConfigModelNode config;
        config.name = "configured";
        config.modelFile = modelFile(b).name;
        // Bits of c choose what the config carries: bit 0 a material override, bit 1 a bone
        // attachment, bit 2 a cloak replacement that gets a texture only with bit 3. For example,
        // c = 5 adds a material for pick(PARTS, 0) with blend mode 5, and a replacement with an
        // empty texture.
        if (c & 1) {
            qel::ConfigSubModelMaterial material;
            material.subModelName = pick(PARTS, c >> 4);
            material.texture = texture(c >> 2);
            material.blendMode = c % 7;
            config.materials.push_back(material);
        }
        if (c & 2) {
            qel::ConfigBoneAttachment attachment;
            attachment.boneName = pick(BONES, c >> 3);
            attachment.modelFile = modelFile(c >> 5).name;
            attachment.animation = pick(CLIPS, c);
            config.attachments.push_back(attachment);
        }
        if (c & 4) config.replaces.push_back({pick(PARTS, c >> 3), "cape.mz", (c & 8) ? texture(c >> 4) : ""});
        note("node%d = ModelNodeCreater::create(config \"%s\", materials %zu, attachments %zu, cloaks %zu)", slot,
             config.modelFile.c_str(), config.materials.size(), config.attachments.size(), config.replaces.size());
        qel::ModelNode* n = qel::ModelNodeCreater::create(&config, 0);
        if (n) m_nodes[slot] = NodeSlot{n, -1, false, ++m_serial};
        break;
    }
    case NODE_ADD_CHILD: {
        const int p = a % NODES, ch = b % NODES;
        qel::ModelNode *parent = m_nodes[p].node, *child = m_nodes[ch].node;
        if (!parent || !child || p == ch) break;
        const bool owned = c & 1;
        const char* bone = pick(BONES, c >> 1);
        note("node%d->addChild(node%d, \"%s\", owned %d, type %d)", p, ch, bone, owned, (c >> 4) % 6);
        // c supplies owned (bit 0), the bone (c >> 1), a type from (c >> 4) % 6, and bit 7 as the
        // last flag; e.g. c = 0x53 gives owned, pick(BONES, 41) and type 5. The slot is updated
        // only when addChild reports success.
        if (parent->addChild(child, bone, owned, (c >> 4) % 6, (c >> 7) & 1)) {
            m_nodes[ch].parent = p;
            m_nodes[ch].owned = owned;
        }
        break;
    }
    case NODE_CREATE_CHILD: {
        const int p = a % NODES, slot = b % NODES;
        if (!e || !m_nodes[p].node || p == slot) break;
        dropNodeSlot(slot);
        if (!m_nodes[p].node) break;  // it was an owned child of the slot's node
        const char* bone = pick(BONES, c);
        const std::string& file = modelFile(c >> 3).name;
        note("node%d = node%d->createChild(\"%s\", \"%s\")", slot, p, bone, file.c_str());
        qel::ModelNode* n =
            m_nodes[p].node->createChild(bone, file.c_str(), qel::Vector3(1, 2, 3), qel::Quaternion::IDENTITY);
        // The child is recorded as owned by p, so a nodeGone on p clears this slot too.
        if (n) m_nodes[slot] = NodeSlot{n, p, true, ++m_serial};
        break;
    }
    case NODE_REMOVE_CHILD: {
        const int p = a % NODES, ch = b % NODES;
        if (!m_nodes[p].node || !m_nodes[ch].node) break;
        note("node%d->removeChild(node%d)", p, ch);
        m_nodes[p].node->removeChild(m_nodes[ch].node);
        // The parent index is reset only when it named p, so other links stay as they were.
        if (m_nodes[ch].parent == p) m_nodes[ch].parent = -1;
        break;
    }
    case NODE_DESTROY_CHILD: {
        const int p = a % NODES, ch = b % NODES;
        qel::ModelNode *parent = m_nodes[p].node, *child = m_nodes[ch].node;
        if (!parent || !child || p == ch) break;
        // Also a node that is not a child (an ancestor too): destroyChild
        // releases it.
        note("node%d->destroyChild(node%d)", p, ch);
        // The slot and its owned descendants are forgotten while the child pointer is still live,
        // before the library destroys it.
        nodeGone(ch);
        parent->destroyChild(child);
        break;
    }
    case NODE_DESTROY_ALL: {
        const int p = a % NODES;
        qel::ModelNode* parent = m_nodes[p].node;
        if (!parent) break;
        note("node%d->destroyAllChildren()", p);
        // Every slot recorded as a child of p is forgotten, whether owned or not, before the
        // library destroys the children.
        for (int i = 0; i < NODES; ++i)
            if (m_nodes[i].node && m_nodes[i].parent == p) nodeGone(i);
        parent->destroyAllChildren();
        break;
    }
    case NODE_RELEASE:
        dropNodeSlot(a % NODES);
        break;
    case NODE_RECREATE: {
        qel::ModelNode* n = node(a);
        if (!n || !e) break;
        const ModelFile& file = modelFile(b);
        stolvar::MemoryStream info(file.info.data(), static_cast<stolvar::u32>(file.info.size()));
        note("node%d->create(\"%s\")", a % NODES, file.name.c_str());
        // Re-creating reuses the held node, so the slot's parent, ownership and serial are left
        // unchanged.
        n->create(file.name, (c & 1) && !file.info.empty() ? &info : nullptr, 0, 0);
        break;
    }
    case ANIMATE: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst) break;
        const char* clip = pick(CLIPS, b);
        note("%s%d instance->setCurrentAnimation(\"%s\", loop %d, restart %d)", (a & 1) ? "inst" : "node",
             (a >> 1) % ((a & 1) ? INSTANCES : NODES), clip, c & 1, (c >> 1) & 1);
        // Bit 0 of c is the loop flag and bit 1 the restart flag.
        inst->setCurrentAnimation(clip, c & 1, (c >> 1) & 1);
        break;
    }
    case SPEED_TIME: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst) break;
        if (c & 1) {
            // Bit 0 of c sets a time from CLIP_TIMES, otherwise a speed from SPEEDS, both picked
            // by b.
            note("setAnimationTime(%u)", pick(CLIP_TIMES, b));
            inst->setAnimationTime(pick(CLIP_TIMES, b));
        } else {
            note("setAnimationSpeed(%g)", pick(SPEEDS, b));
            inst->setAnimationSpeed(pick(SPEEDS, b));
        }
        break;
    }
    case SET_CALLBACK: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst) break;
        // The owner serial ties the reaction to the node or instance slot the callback was set on.
        const unsigned owner = (a & 1) ? m_instances[(a >> 1) % INSTANCES].serial : m_nodes[(a >> 1) % NODES].serial;
        Reaction* cb = reaction((a & 1) ? 'i' : 'n', owner, r);
        note("%s%d setCallback(runs %s)", (a & 1) ? "inst" : "node", (a >> 1) % ((a & 1) ? INSTANCES : NODES),
             OPS[pick(IN_CALLBACK, cb->step[0])].name);
        inst->setCallback(cb);
        // The clip that will end.
        if (b & 1) inst->setCurrentAnimation(pick(CLIPS, c), false, true);
        break;
    }
    case INST_CREATE: {
        if (!e) break;
        const int slot = a % INSTANCES;
        dropInstance(slot);
        const ModelFile& file = modelFile(b);
        stolvar::MemoryStream info(file.info.data(), static_cast<stolvar::u32>(file.info.size()));
        note("inst%d = new ModelInstance; create(\"%s\")", slot, file.name.c_str());
        auto* inst = new qel::ModelInstance();
        // If create fails, no slot holds the instance, so it is deleted here. On success the
        // current engine serial is recorded, which dropInstance later compares.
        if (!inst->create(nullptr, file.name, (c & 1) && !file.info.empty() ? &info : nullptr, 0, 0)) {
            delete inst;
            break;
        }
        m_instances[slot] = InstanceSlot{inst, m_engineSerial, ++m_serial};
        break;
    }
    case INST_DISCARD:
        dropInstance(a % INSTANCES);
        break;
    case INST_UPDATE: {
        InstanceSlot& s = m_instances[a % INSTANCES];
        if (!s.inst || !e) break;
        const float ms = pick(FRAME_MS, b);
        note("inst%d update and advanceTime(%g)", a % INSTANCES, ms);
        s.inst->update(0, ms, e->getRenderSystem(), WHITE);
        if (!s.inst) break;  // let go by a callback
        s.inst->advanceTime(ms);
        break;
    }
    case RETEXTURE: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst || (m_avoid & AVOID_RETEXTURE)) break;
        const std::string& tex = texture(c >> 2);
        const auto& parts = inst->getSubModelInstances();
        // how = c & 3: 3 sets a texture by part name through the instance, and bit 3 of b makes
        // that name empty; 0 sets, 1 sets a replacement, and 2 restores the texture of part b %
        // parts.size(). For example, c = 9 gives how 1 and texture(2).
        const int how = c & 3;
        if (how == 3) {
            note("setSubModelTexture(\"%s\", \"%s\")", pick(PARTS, b), (b & 8) ? "" : tex.c_str());
            inst->setSubModelTexture(pick(PARTS, b), (b & 8) ? "" : tex.c_str());
            break;
        }
        if (parts.empty()) break;
        qel::SubModelInstance* part = parts[b % parts.size()];
        // Each part of these models has one layer.
        const int stage = 0;
        if (how == 0) {
            note("part %u setTexture(%d, \"%s\")", static_cast<unsigned>(b % parts.size()), stage, tex.c_str());
            part->setTexture(stage, tex.c_str());
        } else if (how == 1) {
            note("part %u setReplaceTexture(%d, \"%s\")", static_cast<unsigned>(b % parts.size()), stage, tex.c_str());
            part->setReplaceTexture(stage, tex.c_str());
        } else {
            note("part %u restoreTexture(%d)", static_cast<unsigned>(b % parts.size()), stage);
            part->restoreTexture(stage);
        }
        break;
    }
    case CLOAK: {
        qel::ModelInstance* inst = instanceOf(a);
        if (!inst) break;
        // c picks the cloak file; the list includes an empty name and names cape.mz twice.
        const char* files[] = {"cape.mz", "", "sword.mz", "missing.mz", "cape.mz"};
        const char* file = pick(files, c);
        note("setSubModel(\"%s\", \"%s\")", pick(PARTS, b), file);
        inst->setSubModel(pick(PARTS, b), file, nullptr, 0);
        break;
    }
    case HITTEST: {
        static const qel::Vector3 ORIGINS[] = {qel::Vector3(0, 0, -100), qel::Vector3(10, 5, 100),
                                               qel::Vector3(NaN, 0, 0), qel::Vector3(0, 0, 0)};
        static const qel::Vector3 DIRS[] = {qel::Vector3(0, 0, 1), qel::Vector3(0, 0, -1), qel::Vector3(0, 0, 0),
                                            qel::Vector3(1, 1, 1)};
        if (m_lost && (m_avoid & AVOID_LOST_HITTEST)) break;
        // The origins, directions and scales include NaN, a zero direction and negative or zero
        // scales; b picks the origin, b >> 2 the direction and c the scale.
        const float scales[] = {1, 0, 2, -1, NaN};
        const qel::Vector3& o = pick(ORIGINS, b);
        const qel::Vector3& d = pick(DIRS, b >> 2);
        // With bit 0 of a set, a >> 1 goes through instanceOf and is split again by its own low
        // bit; e.g. a = 3 reaches standalone instance 0. Otherwise node(a >> 1) is tested.
        if (a & 1) {
            qel::ModelInstance* inst = instanceOf(a >> 1);
            if (!inst) break;
            note("instance hittest");
            inst->hittest(o, d, pick(scales, c));
        } else if (qel::ModelNode* n = node(a >> 1)) {
            note("node%d->hittest", (a >> 1) % NODES);
            n->hittest(o, d, pick(scales, c));
        }
        break;
    }
    case NODE_UPDATE: {
        qel::ModelNode* n = node(a);
        if (!n || !e) break;
        const float ms = pick(FRAME_MS, b);
        note("node%d->%s(%g)", a % NODES, (c & 1) ? "update_fast" : "update", ms);
        // Bit 0 of c chooses update_fast over update.
        if (c & 1)
            n->update_fast(0, ms, e->getRenderSystem(), WHITE);
        else
            n->update(0, ms, e->getRenderSystem(), WHITE);
        break;
    }
    case NODE_RENDER: {
        qel::ModelNode* n = node(a);
        if (!n || !e) break;
        note("node%d->render(normal %d)", a % NODES, b & 1);
        n->render(e->getRenderSystem(), b & 1);
        break;
    }
    case NAMES: {
        // The public headers' members that move memory: names longer than a
        // short string, layer texture names, copies of materials and layers,
        // and what a path name and a cloak hand back.
        const char* name = pick(NAMES_GIVEN, c);
        // a % 6 splits the step: 0 renames a node, 4 takes a path apart, 5 copies a cloak's part
        // list, 1 renames a part's material, 2 names its first layer's texture, and 3 copies the
        // material.
        if (a % 6 == 0) {
            if (qel::ModelNode* n = node(b)) {
                note("node%d->setName(\"%s\")", b % NODES, name);
                n->setName(name);
            }
            break;
        }
        if (a % 6 == 4) {
            qel::PathName path(pick(PATHS, b), c & 1);
            path.normalize();
            note("PathName(\"%s\") taken apart", path.getPath().c_str());
            // The pieces are joined and then dropped; only building them matters here.
            const std::string parts =
                path.getFileName() + "|" + path.getTitle() + "|" + path.getExtension() + "|" + path.getParentDir();
            (void)parts;
            break;
        }
        qel::ModelInstance* inst = instanceOf(b);
        if (!inst) break;
        if (a % 6 == 5) {
            qel::Cloke* cloak = inst->getCloke(pick(PARTS, c));
            if (!cloak) break;
            note("cloak of %s: its part list copied", pick(PARTS, c));
            auto list = cloak->getSubModelList();
            std::vector<qel::SubModelInstance*> mine(list.begin(), list.end());
            (void)mine;
            break;
        }
        const auto& parts = inst->getSubModelInstances();
        if (parts.empty()) break;
        // The part is chosen by (c >> 2) % parts.size(), leaving bits 0 and 1 of c free for other
        // choices.
        qel::SubModelInstance* part = parts[(c >> 2) % parts.size()];
        qel::Material* material = part->getMaterial();
        switch (a % 6) {
        case 1:
            note("part %u material setName(\"%s\")", static_cast<unsigned>((c >> 2) % parts.size()), name);
            material->setName(name);
            break;
        case 2: {
            qel::MaterialLayer* layer = material->getLayer(0);
            if (!layer) break;
            const std::string& longName = m_data.longTexture;
            note("part %u layer 0 %s name set to \"%s\"", static_cast<unsigned>((c >> 2) % parts.size()),
                 (c & 1) ? "replacement texture" : "texture", longName.c_str());
            if (c & 1)
                layer->setReplaceTextureName(longName);
            else
                layer->setTextureName(longName);
            break;
        }
        default: {
            note("part %u material copied, renamed and given a layer", static_cast<unsigned>((c >> 2) % parts.size()));
            qel::Material copy(*material);
            copy.setName(name);
            if (const qel::MaterialLayer* layer = copy.getLayer(0)) {
                qel::MaterialLayer extra(*layer);
                extra.setTextureName(m_data.longTexture);
                copy.addLayer(extra);
            }
            // With bit 0 of c, the copy is then overwritten by the part's original material,
            // replacing the name and the layer just added.
            if (c & 1) copy = *part->getOriginalMaterial();
        }
        }
        break;
    }
    case CLIENT_NEW: {
        // Objects the client makes with new and gives back through the
        // library: deleted, released, or handed to an owner.
        switch (a % 6) {
        case 0:
            note("delete new ModelInstance");
            delete new qel::ModelInstance();
            break;
        case 1:
            note("(new ModelNode)->release()");
            (new qel::ModelNode())->release();
            break;
        case 2: {
            qel::ModelNode* parent = node(b);
            if (!parent) break;
            const char* bone = pick(BONES, c);
            note("node%d->addChild(new ModelNode, \"%s\", owned)", b % NODES, bone);
            auto* child = new qel::ModelNode();
            // If addChild refuses, nothing has taken ownership, so the child is released here.
            if (!parent->addChild(child, bone, true, 0, false)) child->release();
            break;
        }
        case 3:
            note("delete new Cloke");
            delete new qel::Cloke();
            break;
        case 4: {
            note("delete new Ray");
            qel::Ray* ray = new qel::Ray(qel::Vector3(0, 0, -100), qel::Vector3(0, 0, 1));
            delete ray;
            break;
        }
        default: {
            if (!e) break;
            const int slot = freeNodeSlot(b);
            dropNodeSlot(slot);
            const ModelFile& file = modelFile(c);
            note("node%d = new ModelNode; create(\"%s\")", slot, file.name.c_str());
            auto* n = new qel::ModelNode();
            // The result of create is not checked; the node is kept in the slot either way,
            // unowned and without a parent.
            n->create(file.name, nullptr, 0, 0);
            m_nodes[slot] = NodeSlot{n, -1, false, ++m_serial};
        }
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace clientseq
