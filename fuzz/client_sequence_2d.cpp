// The 2-D family: fonts of the three kinds, image rectangles and Mpw
// animations with their queues.
#include "client_sequence_state.h"

#include <morvane/AABB.h>
#include <morvane/FontEffectBlock.h>
#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IPixmapFont.h>
#include <morvane/ImageRect.h>
#include <morvane/Mpw.h>
#include <morvane/MpwCreater.h>
#include <morvane/MpwResource.h>
#include <morvane/RenderQueueMpw.h>
#include <morvane/Vector3.h>
#include <stolvar/MemoryStream.h>

namespace clientseq {

// Empties the slot before release, so nothing reached during release can find the font still in
// the table. An empty slot does nothing.
void World::Impl::dropFont(int slot)
{
    if (!m_fonts[slot]) return;
    note("font%d->release()", slot);
    qel::IFont* f = m_fonts[slot];
    m_fonts[slot] = nullptr;
    f->release();
}

// Uses the same order as dropFont: the slot is emptied first, then the rect is deleted with
// delete, since the client made it with new.
void World::Impl::dropRect(int slot)
{
    if (!m_rects[slot]) return;
    note("delete rect%d", slot);
    qel::ImageRect* r = m_rects[slot];
    m_rects[slot] = nullptr;
    delete r;
}

// Empties the client's Mpw queue when it exists and the engine's queue when there is an engine.
void World::Impl::clearMpwQueues()
{
    if (m_mpwQueue) m_mpwQueue->clear();
    if (engine()) engine()->getRenderQueueMpw()->clear();
}

// A refs of 0 marks an animation this slot owns alone and never cached, so it is released. A
// positive refs counts the slots sharing a cached animation, which goes back through discard.
void World::Impl::dropMpw(int slot)
{
    MpwSlot& s = m_mpws[slot];
    if (!s.mpw) return;
    qel::Mpw* mpw = s.mpw;
    // Queued frames must outlive the queues' next draw: the client empties
    // them before an animation may go.
    if (s.refs <= 1) clearMpwQueues();
    // For example, two slots share with refs 2. Dropping one keeps the queues, brings both counts
    // to 1 and discards once. Dropping the other then clears the queues, brings the count to 0 and
    // discards again.
    if (s.refs == 0) {
        note("mpw%d->release()", slot);
        s.mpw = nullptr;
        mpw->release();
        return;
    }
    note("MpwCreater::discard(mpw%d)", slot);
    // Every slot that shares the animation gives back one reference.
    for (MpwSlot& other : m_mpws)
        if (other.mpw == mpw) --other.refs;
    // Once the count reaches 0, every slot still pointing at the animation is emptied.
    if (s.refs == 0)
        for (MpwSlot& other : m_mpws)
            if (other.mpw == mpw) other.mpw = nullptr;
    // This slot is emptied in every case, even when others still share the animation.
    s.mpw = nullptr;
    qel::MpwCreater::discard(mpw);
}

// Runs one decoded step of the 2-D family, where a, b and c pick slots, forms and flags through
// their remainders. The engine may be null, and the steps that need it then do nothing.
void World::Impl::twoDStep(const Step& in, Reader&)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    qel::IMorvane* e = engine();
    switch (in.op) {
    case FONT_CREATE: {
        if (!e) break;
        const int slot = a % FONTS;
        // The slot's old font is released first, so replacing it never leaks.
        dropFont(slot);
        // The kind is compared with FONT_FREETYPE and FONT_GDI, and any other value makes a pixmap
        // font.
        const int kind = b % 3;
        qel::FontEffectBlock block;
        block.strokeWidth = 1.5f;
        block.leftMargin = block.topMargin = c % 3;
        qel::IFont* f = nullptr;
        if (kind == qel::FONT_FREETYPE) {
            note("font%d = FreeType %s flags %d", slot, m_data.freetypeFont.c_str(), pick(FT_FLAGS, c));
            // The size is 8 plus twice the high four bits of c, so it runs from 8 to 38. For
            // example, c = 0x35 gives 8 + 3 * 2 = 14.
            f = e->getFontManager()->createFont(e->getRenderSystem(), kind, m_data.freetypeFont.c_str(),
                                                8 + (c >> 4) * 2, pick(FT_FLAGS, c), &block, sizeof block);
        } else if (kind == qel::FONT_GDI) {
            note("font%d = GDI %s flags %d", slot, m_data.gdiFace.c_str(), (c & 1) ? 0x40 : 0);
            // The size is 12 plus the top three bits of c, so it runs from 12 to 19. An odd c adds
            // flag 0x40.
            f = e->getFontManager()->createFont(e->getRenderSystem(), kind, m_data.gdiFace.c_str(), 12 + (c >> 5),
                                                (c & 1) ? 0x40 : 0, nullptr, 0);
        } else {
            note("font%d = pixmap %s", slot, m_data.pixmapImage.c_str());
            f = e->getFontManager()->createFont(e->getRenderSystem(), kind, m_data.pixmapImage.c_str(), 0, 0,
                                                nullptr, 0);
            // Glyphs are added only when the font was created and is a pixmap font; a null f casts
            // to null.
            if (auto* p = dynamic_cast<qel::IPixmapFont*>(f)) {
                p->addGlyph('A', qel::Rect(0, 0, 16, 16), 64, 64);
                p->addGlyph(0x00E9, qel::Rect(16, 0, 24, 20), 64, 64);
            }
        }
        // Stored even when null, so a failed create leaves the slot empty.
        m_fonts[slot] = f;
        break;
    }
    case FONT_TEXT: {
        qel::IFont* f = m_fonts[a % FONTS];
        if (!f) break;
        const char* narrow = pick(NARROW, c);
        const std::uint16_t* wide = pick(WIDE, c);
        const qel::Color4 corners[4] = {qel::Color4::Red, qel::Color4::Green, qel::Color4::Blue, WHITE};
        qel::AABB box;
        note("font%d text form %d, text %d", a % FONTS, b % 14, c % 4);
        // There are fourteen forms, and both 12 and 13 flush. For example, b = 27 gives 27 % 14 =
        // 13, which flushes.
        switch (b % 14) {
        case 0: f->queueText(1, 2, 0, WHITE, narrow); break;
        case 1: f->queueTextW(1, 2, 0, WHITE, wide); break;
        case 2: f->queueTextScaledW(-3, 2, 0, WHITE, wide, c >> 4, 2); break;
        case 3: f->queueTextGradientW(1, 2, 0, corners, wide); break;
        case 4: f->drawText(1, 2, 0, WHITE, narrow); break;
        case 5: f->drawTextW(1, 2, 0, WHITE, wide); break;
        case 6: f->drawTextScaledW(1, 2, 0, WHITE, wide, c >> 4, 0.5f); break;
        case 7: f->drawTextAtOrigin(narrow); break;
        case 8: f->drawTextAtOriginW(wide); break;
        case 9: f->getTextExtent(narrow, box); break;
        case 10: f->getTextExtentW(wide, box); break;
        case 11: (void)f->getLineHeight(); (void)f->getFontName(); break;
        default: f->flush(); break;
        }
        break;
    }
    case FONT_MANAGE: {
        switch (b % 3) {
        case 0: dropFont(a % FONTS); break;
        case 1:
            note("flushAll");
            if (e) e->getFontManager()->flushAll(0);
            break;
        default:
            note("setBatchMode(%d)", c & 1);
            if (e) e->getFontManager()->setBatchMode(c & 1);
        }
        break;
    }
    case RECT_INIT: {
        if (!e) break;
        const int slot = a % RECTS;
        // An existing rect is initialized again in place rather than replaced.
        if (!m_rects[slot]) m_rects[slot] = new qel::ImageRect();
        const qel::Color4 key(0, 0, 0, 1);
        note("rect%d.initialize(\"%s\", split %d)", slot, texture(b).c_str(), c & 1);
        // The colour key is passed only when bit 1 of c is set.
        m_rects[slot]->initialize(e->getRenderSystem(), texture(b), c & 1, (c & 2) ? &key : nullptr);
        break;
    }
    case RECT_DRAW: {
        qel::ImageRect* rect = m_rects[a % RECTS];
        if (!rect) break;
        const qel::Rect part(0, 0, 3, 3);
        const qel::Rect* p = (c & 1) ? &part : nullptr;
        note("rect%d render form %d", a % RECTS, b % 4);
        // The older build has no case 2, so there b % 4 = 2 falls through to the transparency
        // test.
        switch (b % 4) {
        case 0: rect->render(1.0f, p); break;
        case 1: rect->render(10, 20, 0.5f, p); break;
#ifndef MORVANE_OLDER_BUILD
        case 2: {
            const qel::Vector3 corners[4] = {qel::Vector3(0, 0, 0), qel::Vector3(0, 1, 0), qel::Vector3(1, 0, 0),
                                             qel::Vector3(1, 1, 0)};
            rect->render3D(corners, p);
            break;
        }
#endif
        default: (void)rect->isTransparent(1, 1); break;
        }
        break;
    }
    case RECT_DROP:
        // An odd b finalizes the rect and keeps the object in its slot. An even b deletes it and
        // empties the slot.
        if (b & 1) {
            if (m_rects[a % RECTS]) {
                note("rect%d.finalize()", a % RECTS);
                m_rects[a % RECTS]->finalize();
            }
        } else {
            dropRect(a % RECTS);
        }
        break;
    case MPW_CREATE: {
        if (!e) break;
        const int slot = a % MPWS;
        // The slot is dropped first, so if create then fails the slot stays empty.
        dropMpw(slot);
        const std::string& bytes = m_data.mpws[b % m_data.mpws.size()];
        stolvar::MemoryStream stream(bytes.data(), static_cast<stolvar::u32>(bytes.size()));
        note("mpw%d = MpwCreater::create(file %d, \"%s\")", slot, static_cast<int>(b % m_data.mpws.size()),
             pick(MPW_IDS, c));
        // A new animation starts with refs 0: this slot owns it alone, and it is later released
        // rather than discarded.
        if (qel::Mpw* mpw = qel::MpwCreater::create(&stream, pick(MPW_IDS, c))) m_mpws[slot] = MpwSlot{mpw, 0};
        break;
    }
    case MPW_SHARE: {
        const int slot = a % MPWS;
        MpwSlot& s = m_mpws[slot];
        switch (b % 3) {
        case 0:
            // Into the cache, once: the cache holds it from then on.
            if (!s.mpw || s.refs) break;
            // If a cached slot already holds the same id, return ends the whole step, not just the
            // switch.
            for (const MpwSlot& other : m_mpws)
                if (other.mpw && other.refs && other.mpw->getId() == s.mpw->getId()) return;  // id taken
            note("MpwCreater::cache(mpw%d)", slot);
            // refs becomes 1 only when the cache accepts the animation.
            if (qel::MpwCreater::cache(s.mpw)) s.refs = 1;
            break;
        case 1: {
            // Only an empty slot can take a cached animation.
            if (s.mpw) break;
            qel::Mpw* found = qel::MpwCreater::request(pick(MPW_IDS, c));
            note("mpw%d = MpwCreater::request(\"%s\")%s", slot, pick(MPW_IDS, c), found ? "" : ": none");
            if (!found) break;
            // An animation that no slot holds starts at 1. If one slot already holds it with refs
            // 1, requesting it into a second slot sets both counts to 2.
            int refs = 1;
            for (const MpwSlot& other : m_mpws)
                if (other.mpw == found) refs = other.refs + 1;
            for (MpwSlot& other : m_mpws)
                if (other.mpw == found) other.refs = refs;
            s = MpwSlot{found, refs};
            break;
        }
        default:
            dropMpw(slot);
        }
        break;
    }
    case MPW_DRAW: {
        MpwSlot& s = m_mpws[a % MPWS];
        if (!s.mpw) break;
        // An even b draws the animation directly, with advance taken from (b >> 1) & 1. An odd b
        // queues it instead.
        if ((b & 1) == 0) {
            note("mpw%d->Draw(advance %d)", a % MPWS, (b >> 1) & 1);
            s.mpw->Draw((b >> 1) & 1, 1.0f);
            break;
        }
        if (!e) break;
        // The client queue is used when bit 1 of b is set and that queue exists; otherwise the
        // engine's queue is used.
        qel::RenderQueueMpw* q = (b & 2) && m_mpwQueue ? m_mpwQueue : e->getRenderQueueMpw();
        note("mpw%d->updateRenderQueue(%s queue)", a % MPWS, q == m_mpwQueue ? "client" : "engine");
#ifndef MORVANE_OLDER_BUILD
        // The corners are passed only when bit 3 of c is set.
        qel::Vector3 corners[4] = {qel::Vector3(0, 0, 0), qel::Vector3(0, 1, 0), qel::Vector3(1, 1, 0),
                                   qel::Vector3(1, 0, 0)};
        s.mpw->updateRenderQueue(e->getRenderSystem(), q, c & 1, qel::Matrix4::IDENTITY, 0.5f, c & 2, c & 4,
                                 (c & 8) ? corners : nullptr);
#else
        s.mpw->updateRenderQueue(e->getRenderSystem(), q, c & 1, qel::Matrix4::IDENTITY, 0.5f, c & 2);
#endif
        break;
    }
    case MPW_QUEUE: {
        switch (a % 4) {
        case 0:
            note("client Mpw queue %s", m_mpwQueue ? "kept" : "made");
            // The client queue is created once and kept for later steps.
            if (!m_mpwQueue) m_mpwQueue = new qel::RenderQueueMpw();
            break;
        case 1:
            if (m_mpwQueue && e) {
                note("client Mpw queue drawn");
                m_mpwQueue->render(e->getRenderSystem());
            }
            break;
        case 2:
            if (e) {
                note("engine Mpw queue drawn");
                e->getRenderQueueMpw()->render(e->getRenderSystem());
            }
            break;
        default:
            note("Mpw queues cleared");
            clearMpwQueues();
        }
        break;
    }
    case CLIENT_2D: {
        // 2-D objects the client makes with new and gives back through the
        // library, and the containers it takes from them.
        switch (a % 4) {
        case 0: {
            MpwSlot& s = m_mpws[b % MPWS];
            if (!s.mpw || !e) break;
            note("client RenderQueueMpw filled by mpw%d, %sdeleted", b % MPWS, (c & 1) ? "drawn, " : "");
            // This queue exists for this step alone: it is filled, drawn when c is odd, and
            // deleted before the step ends.
            auto* q = new qel::RenderQueueMpw();
#ifndef MORVANE_OLDER_BUILD
            s.mpw->updateRenderQueue(e->getRenderSystem(), q, c & 2, qel::Matrix4::IDENTITY, 0.5f, c & 4, false,
                                     nullptr);
#else
            s.mpw->updateRenderQueue(e->getRenderSystem(), q, c & 2, qel::Matrix4::IDENTITY, 0.5f, c & 4);
#endif
            if (c & 1) q->render(e->getRenderSystem());
            delete q;
            break;
        }
        case 1:
            note("(new Mpw(\"%s\"))->release()", pick(MPW_IDS, c));
            (new qel::Mpw(pick(MPW_IDS, c)))->release();
            break;
        case 2: {
            note("new MpwResource, copied, deleted");
            auto* resource = new qel::MpwResource();
            // The copy outlives the original until the end of this case.
            qel::MpwResource copy(*resource);
            delete resource;
            break;
        }
        default: {
#ifndef MORVANE_OLDER_BUILD
            qel::ImageRect* rect = m_rects[b % RECTS];
            if (!rect) break;
            note("rect%d tiles copied", b % RECTS);
            // The rect's tile list is copied by value and dropped at the end of the case. In the
            // older build this case does nothing.
            std::vector<qel::ImageRect::ImageRect2N> tiles = *rect->getImageList();
            (void)tiles;
#endif
        }
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace clientseq
