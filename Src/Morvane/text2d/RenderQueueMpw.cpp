/*
 * Collects Mpw frames, each with its own world transform, alpha and depth settings, and renders
 * them all in one pass. m_empty is set by add and reset by clear, so render returns at once when
 * nothing is queued. render saves the world matrix and the depth states, sets the 2D path and
 * vertex format, draws each frame, and restores the saved state afterwards.
 */
#include <morvane/RenderQueueMpw.h>

#include <morvane/IRenderSystem.h>
#include <morvane/MpwFrame.h>

namespace qel {

namespace {
const int PATH_2D = 2;
const int FORMAT_POS_COLOR_TEX = 5;
}  // namespace

RenderQueueMpw::RenderQueueMpw() : m_empty(1) {}
RenderQueueMpw::RenderQueueMpw(const RenderQueueMpw& other) = default;
RenderQueueMpw& RenderQueueMpw::operator=(const RenderQueueMpw& other) = default;
RenderQueueMpw::~RenderQueueMpw() = default;

#ifndef MORVANE_OLDER_BUILD
// Null corners store zeros with hasCorners 0, so render passes null to the frame rather than the
// zeros.
void RenderQueueMpw::add(MpwFrame* frame, const Matrix4& world, float alpha, bool depthCheck, bool depthWrite,
                         Vector3* corners)
{
    MpwFrameNode node;
    node.frame = frame;
    node.world = world;
    node.alpha = alpha;
    node.depthCheck = depthCheck ? 1 : 0;
    node.depthWrite = depthWrite ? 1 : 0;
    node.hasCorners = corners ? 1 : 0;
    for (int i = 0; i < 4; ++i) node.corners[i] = corners ? corners[i] : Vector3(0.0f, 0.0f, 0.0f);
    m_entries.push_back(node);
    m_empty = 0;
}
#else
void RenderQueueMpw::add(MpwFrame* frame, const Matrix4& world, float alpha, bool depthCheck)
{
    MpwFrameNode node;
    node.frame = frame;
    node.world = world;
    node.alpha = alpha;
    node.depthCheck = depthCheck ? 1 : 0;
    m_entries.push_back(node);
    m_empty = 0;
}
#endif

void RenderQueueMpw::clear()
{
    m_entries.clear();
    m_empty = 1;
}

void RenderQueueMpw::render(IRenderSystem* rs)
{
    if (!rs || m_empty) return;
    const Matrix4 savedWorld = rs->getWorldMatrix();
    rs->setRenderPath(PATH_2D);
    rs->setVertexFormat(FORMAT_POS_COLOR_TEX);
    const bool savedDepthWrite = rs->getDepthWriteEnabled();
    const bool savedDepthCheck = rs->getDepthCheckEnabled();
#ifdef MORVANE_OLDER_BUILD
    // Older-build nodes carry no depth-write flag, so writes stay off for the whole pass.
    rs->setDepthWriteEnabled(false);
#endif
    for (MpwFrameNode& node : m_entries) {
        // Nodes with a null frame are skipped and do not change state.
        if (!node.frame) continue;
        // Each node composes with the matrix current on entry, so transforms do not accumulate
        // from node to node.
        rs->setWorldMatrix(savedWorld * node.world);
        rs->setDepthCheckEnabled(node.depthCheck != 0);
#ifndef MORVANE_OLDER_BUILD
        rs->setDepthWriteEnabled(node.depthWrite != 0);
        node.frame->renderWithoutMaterial(node.alpha, node.hasCorners ? node.corners : nullptr);
#else
        node.frame->renderWithoutMaterial(node.alpha);
#endif
    }
    rs->setTexture(0, nullptr);
    rs->setDepthWriteEnabled(savedDepthWrite);
    rs->setDepthCheckEnabled(savedDepthCheck);
    // Vertex format and render path go back to 0, not to their earlier values, which were never
    // saved.
    rs->setVertexFormat(0);
    rs->setRenderPath(0);
    rs->setWorldMatrix(savedWorld);
}

}  // namespace qel
