#pragma once

namespace qel {

class Mpw;

// An Mpw outlives the engine whose render system it was opened with: the
// client holds it, and the foundation's cache, which outlives engines, may
// hold it under its id. When that engine is released, the Mpw forgets the
// render system and its undecoded frames (its decoded frames give back their
// own textures), and draws, decodes and queues nothing from then on. One the
// cache held becomes an orphan: it leaves the cache, so a later engine
// builds its own animation under the same id, and lives on the references
// its clients took, which come back through MpwCreater::discard and touch
// only the orphan. Render thread only.
class MpwLifetime {
public:
    // An Mpw just opened with the running engine's render system.
    static void bind(Mpw& mpw);
    // An Mpw being destroyed.
    static void unbind(Mpw& mpw);
    // Opened under an engine that has been released, and not opened since.
    static bool isInert(const Mpw& mpw);
    static bool isOrphan(const Mpw& mpw);
    // One client reference back to an orphan; the last deletes it. False,
    // with nothing done, when mpw is no orphan.
    static bool releaseOrphanReference(Mpw& mpw);
    // True while the Mpw is being taken out of the cache as it becomes an
    // orphan: the cache's discard must not delete it then.
    static bool isLeavingCache(const Mpw& mpw);

private:
    static void engineReleased(void* mpw);
};

}  // namespace qel
