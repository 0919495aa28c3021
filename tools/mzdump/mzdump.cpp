// mzdump: decodes an MZ model file with the engine's own reader and prints
// its sub-models, materials, bones, animations and emitters.
//
//   mzdump [--info <information file>] [--keys] <model.mz>
//
// With --info the information file is read first, as a client would hand it
// to a new model, and the decode is checked against it. Texture names in the
// file are names under the model's folder. --keys lists every
// key of the bone and material tracks. The exit status is 0 when the file
// decodes, 1 when it does not, 2 for a usage error.
#include "model/ModelCodecMz.h"

#include <morvane/ISubModel.h>
#include <morvane/Material.h>
#include <morvane/SubModelTracks.h>
#include <stolvar/FileSystem.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Exposes read-only views of three codec members so dump() can print the decoded materials, the
// size of the index data and the Fb mode flag.
class DumpModel : public qel::ModelCodecMz {
public:
    explicit DumpModel(const std::string& name) : ModelCodecMz(name, nullptr) {}
    const std::vector<qel::Material>& materials() const { return m_materials; }
    std::uint32_t faceBytes() const { return m_faceDataSize; }
    bool fbMode() const { return m_bFbMode != 0; }
};

// Reads the whole file in binary mode into bytes. It returns false only when the file cannot be
// opened, so an empty file gives an empty string and true.
bool readFile(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

const char* blendName(int mode)
{
    // The names are indexed by blend mode in the order listed, so mode 2 prints "alpha blend"; a
    // negative mode or one of 7 or more prints "unknown".
    static const char* const names[] = {"opaque", "alpha test", "alpha blend", "add colour",
                                        "add alpha", "modulate", "modulate 2"};
    return mode >= 0 && mode < 7 ? names[mode] : "unknown";
}

template <class T, class Print>
void printKeys(const char* label, const qel::KeyFrames<T>& track, bool keys, Print print)
{
    // Prints the label padded to ten columns, the key count and a static marker. With keys set,
    // each key follows as " time:value", for example " 0:1 500:0.5" for two alpha keys, before the
    // line ends.
    std::printf("      %-10s %zu keys%s", label, track.keys.size(), track.isStatic ? " (static)" : "");
    if (keys)
        for (const qel::KeyFrame<T>& k : track.keys) {
            std::printf(" %u:", k.time);
            print(k.value);
        }
    std::printf("\n");
}

// Prints, in this order, the model header, sub-models with their alpha and colour tracks,
// materials with their layers, bones with their tracks, animations, then particle and ribbon
// emitters. The model must already be decoded and its staging applied.
void dump(DumpModel& model, bool keys)
{
    std::printf("file        %s\n", model.getFileName().c_str());
    std::printf("version     %u\n", model.getVer());
    std::printf("vertices    %u%s\n", model.getNumVertices(), model.hasVertexColor() ? " (with colour)" : "");
    std::printf("faces       %u bytes of indices\n", model.faceBytes());
    const qel::AABB& box = model.getAABB();
    std::printf("bounds      (%g, %g, %g) .. (%g, %g, %g), sphere r %g\n", box.getMinimum().x, box.getMinimum().y,
                box.getMinimum().z, box.getMaximum().x, box.getMaximum().y, box.getMaximum().z,
                model.getBoundingSphere().getRadius());
    std::printf("skinned     %s\n", model.isSkinned() ? "yes" : "no");
    std::printf("fb mode     %s\n", model.fbMode() ? "yes" : "no");

    std::printf("\nsub-models  %u\n", model.getNumSubModels());
    for (std::uint32_t i = 0; i < model.getNumSubModels(); ++i) {
        // getSubModel takes a signed index, hence the cast; the material and track pointers it
        // leads to are dereferenced without a check.
        qel::ISubModel* s = model.getSubModel(static_cast<std::int32_t>(i));
        std::printf("  [%u] \"%s\" vertices %u..%u indices %u+%u%s material \"%s\"\n", i, s->getName(),
                    s->getVertexStart(), s->getVertexEnd(), s->getIndexStart(), s->getIndexCount(),
                    s->isSkinned() ? " skinned" : "", s->getMaterial()->getName().c_str());
        const qel::SubModelTracks& t = *s->getAnimation();
        printKeys("alpha", t.alpha, keys, [](float v) { std::printf("%g", v); });
        printKeys("colour", t.color, keys, [](const qel::Color3& c) { std::printf("(%g,%g,%g)", c.r, c.g, c.b); });
    }

    std::printf("\nmaterials   %zu\n", model.materials().size());
    for (std::size_t i = 0; i < model.materials().size(); ++i) {
        const qel::Material& m = model.materials()[i];
        std::printf("  [%zu] \"%s\" %d layers\n", i, m.getName().c_str(), m.numLayers());
        for (int j = 0; j < m.numLayers(); ++j) {
            const qel::MaterialLayer& l = *m.getLayer(j);
            // Each layer prints on one line: texture, blend mode as a number and a name, the flags
            // that are set, the frame grid and interval, then U and V scroll as letters or dashes
            // followed by both scroll speeds.
            std::printf("    layer %d \"%s\" blend %d (%s)%s%s%s%s%s frames %dx%d/%dms scroll %s%s %g %g\n", j,
                        l.getTextureName().c_str(), l.getBlendMode(), blendName(l.getBlendMode()),
                        l.getTwoSided() ? " two-sided" : "", l.getUnlit() ? " unlit" : "",
                        l.getNoDepthCheck() ? " no-depth-check" : "", l.getNoDepthWrite() ? " no-depth-write" : "",
                        l.getNoShadow() ? " no-shadow" : "", l.getFrameColumns(), l.getFrameRows(),
                        l.getFrameInterval(), l.getScrollU() ? "U" : "-", l.getScrollV() ? "V" : "-",
                        l.getScrollSpeedU(), l.getScrollSpeedV());
#ifndef MORVANE_OLDER_BUILD
            // An alpha texture name is printed only when the layer has one, on its own line under
            // the layer.
            if (!l.getAlphaTextureName().empty()) std::printf("      \"_a\" \"%s\"\n", l.getAlphaTextureName().c_str());
#endif
        }
    }

    std::printf("\nbones       %u\n", model.getBoneCount());
    for (std::uint32_t i = 0; i < model.getBoneCount(); ++i) {
        // id is the bone's object id and parent is a parent id, printed as the file gives them
        // rather than as indices into this list.
        const qel::BoneData& b = *model.getBoneData(i);
        std::printf("  [%u] id %d \"%s\" parent %d pivot (%g, %g, %g)\n", i, b.objectId, b.name, b.parentId,
                    b.pivot.x, b.pivot.y, b.pivot.z);
        printKeys("translate", b.translation, keys,
                  [](const qel::Vector3& v) { std::printf("(%g,%g,%g)", v.x, v.y, v.z); });
        printKeys("rotate", b.rotation, keys,
                  [](const qel::Quaternion& q) { std::printf("(%g,%g,%g,%g)", q.x, q.y, q.z, q.w); });
        printKeys("scale", b.scaling, keys, [](const qel::Vector3& v) { std::printf("(%g,%g,%g)", v.x, v.y, v.z); });
    }

    std::printf("\nanimations  %u\n", model.getAnimationCount());
    for (std::uint32_t i = 0; i < model.getAnimationCount(); ++i) {
        const qel::Animation& a = *model.getAnimation(i);
        // An animation whose loaded flag is false is marked as kept in an Fb file; its time range
        // is still printed.
        std::printf("  [%u] \"%s\" %u..%u ms%s\n", i, a.name.c_str(), a.timeStart, a.timeEnd,
                    a.loaded ? "" : " (in an Fb file)");
    }

    std::printf("\nparticle emitters %u\n", model.getParticleEmitterCount());
    for (std::uint32_t i = 0; i < model.getParticleEmitterCount(); ++i) {
        const qel::ParticleEmitterData& p = *model.getParticleEmitter(i);
        // Only the static value of the emission rate is printed, so a rate that is animated shows
        // just that value.
        std::printf("  [%u] bone %d texture \"%s\" blend %d max %u life %g rate %g tiles %dx%d\n", i, p.boneId,
                    p.texturePath.c_str(), p.blendType, p.maxParticles, p.lifespan, p.emissionRate.staticValue,
                    p.tileColumns, p.tileRows);
    }
    std::printf("ribbon emitters %u\n", model.getRibbonEmitterCount());
    for (std::uint32_t i = 0; i < model.getRibbonEmitterCount(); ++i) {
        const qel::RibbonEmitterData& r = *model.getRibbonEmitter(i);
        std::printf("  [%u] bone %d texture \"%s\" blend %d edges/s %g life %g\n", i, r.boneId, r.texturePath.c_str(),
                    r.blendType, r.edgesPerSecond, r.lifespan);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: mzdump [--info <information file>] [--keys] <model.mz>\n");
    return 2;
}

}  // namespace

// Parses the arguments, points the data root at the model's folder, optionally feeds the
// information file, decodes, applies the staged results, dumps, and releases the model on every
// path after it is created.
int main(int argc, char** argv)
{
    const char* infoPath = nullptr;
    const char* modelPath = nullptr;
    bool keys = false;
    for (int i = 1; i < argc; ++i) {
        // --info takes the next argument only when one exists; a trailing --info falls through to
        // the dash test and ends in usage. A second non-option argument is also a usage error.
        if (std::strcmp(argv[i], "--info") == 0 && i + 1 < argc)
            infoPath = argv[++i];
        else if (std::strcmp(argv[i], "--keys") == 0)
            keys = true;
        else if (argv[i][0] == '-' || modelPath)
            return usage();
        else
            modelPath = argv[i];
    }
    if (!modelPath) return usage();

    // Engine lines (the reasons a file fails) go to stderr.
    stolvar::setTraceSink([](const stolvar::TraceLine& line) { std::fputs(line.text.c_str(), stderr); });

    std::string bytes;
    if (!readFile(modelPath, bytes)) {
        std::fprintf(stderr, "mzdump: cannot read %s\n", modelPath);
        return 1;
    }
    // The names inside the file (textures) are names under the model's own
    // folder: make it the data root and name the model by its file name.
    const std::string path = modelPath;
    const std::size_t slash = path.find_last_of('/');
    // For "models/orc.mz" the root becomes "models" and the model "orc.mz"; for "/orc.mz" the
    // slash is at 0, so the root is "/"; for "orc.mz" there is no slash and the root is ".".
    stolvar::getFileSystem()->setDataRoot(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    // The model is created on the heap and ended with release() instead of delete, on each return
    // after this line.
    DumpModel* model = new DumpModel(slash == std::string::npos ? path : path.substr(slash + 1));
    if (infoPath) {
        std::string info;
        if (!readFile(infoPath, info)) {
            std::fprintf(stderr, "mzdump: cannot read %s\n", infoPath);
            model->release();
            return 1;
        }
        // The stream reads from info's buffer, which stays alive to the end of this block, so the
        // stream must not be used after it.
        stolvar::MemoryStream infoStream(static_cast<const void*>(info.data()), static_cast<stolvar::u32>(info.size()));
        // A rejected information file is only reported; the decode still runs without it.
        if (!model->loadInfo(&infoStream)) std::fprintf(stderr, "mzdump: the information file was not taken\n");
    }
    stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
    // decode reads from the in-memory copy of the file; bytes stays alive until main returns, so
    // the stream is valid for the whole decode.
    const bool ok = model->decode(&stream);
    if (ok) {
        // What the decode left for the completion, as the render thread would
        // apply it.
        model->applyDecodeStaging();
        dump(*model, keys);
    } else {
        std::fprintf(stderr, "mzdump: %s does not decode\n", modelPath);
    }
    model->release();
    // 0 when the file decoded and was dumped, 1 when it did not decode.
    return ok ? 0 : 1;
}
