// The images family: pixel arrays the client makes with new[] and hands to
// images (with and without ownership, refused ones given back), codecs of
// the client's own (under its own extension, standing in for an engine
// codec, reusing an engine codec), engine codecs called directly, views of
// an image's own pixels, and engines made and released while a worker
// thread decodes.
#include "client_sequence_state.h"

#include <morvane/CodecImageData.h>
#include <morvane/Image.h>
#include <morvane/ImageCodec.h>
#include <morvane/PixelBox.h>
#include <morvane/PixelUtil.h>
#include <morvane/Rect.h>
#include <stolvar/MemoryStream.h>

#include <algorithm>
#include <cstring>

namespace clientseq {

namespace {

const qel::PixelFormat FORMATS[] = {qel::PF_A8R8G8B8, qel::PF_R8G8B8,    qel::PF_L8,          qel::PF_DXT1,
                                    qel::PF_R5G6B5,   qel::PF_X8R8G8B8,  qel::PF_A1R5G5B5,    qel::PF_DXT3,
                                    qel::PF_R8G8B8A8, qel::PF_B8G8R8,    qel::PF_FLOAT32_RGB, qel::PF_A4R4G4B4};
const std::uint32_t SIDES[] = {4, 1, 8, 3, 16, 2, 5, 12};
// Face counts a client asks for: the two an image takes and three it refuses.
const std::uint32_t FACES[] = {1, 6, 1, 2, 3, 4};
const qel::Color4 KEYS[] = {qel::Color4(0, 0, 0, 1), qel::Color4(90 / 255.f, 90 / 255.f, 90 / 255.f, 1),
                            qel::Color4(1, 1, 1, 1), qel::Color4(64 / 255.f, 64 / 255.f, 64 / 255.f, 1)};
const char* const TYPES[] = {"tga", "bmp", "dds", "cli", "rbmp", "TGA", "png", "jpg"};

// An image's pixels read once, first and last byte: a pixel array freed
// under an image that still shows it stops the run here.
void touch(const qel::Image& image)
{
    const std::uint8_t* p = image.getData();
    if (!p || image.getSize() == 0) return;
    volatile std::uint8_t first = p[0];
    volatile std::uint8_t last = p[image.getSize() - 1];
    (void)first;
    (void)last;
}

// A client codec: the client's own format (width, height, a format byte,
// then pixels; missing pixels read as 0), pixels in an array of its new[].
// Under "tga" it stands in for the engine's codec and makes a picture of
// whatever it is given.
class ClientCodec : public qel::ImageCodec {
public:
    explicit ClientCodec(const char* extension) : m_extension(extension) {}
    const char* getExtension() const override { return m_extension; }
    bool decode(stolvar::Stream* stream, qel::CodecImageData* record, const void*, const void*) override
    {
        std::uint8_t head[3] = {2, 2, 0};
        if (stream->read(head, 3) != 3 && std::strcmp(m_extension, "cli") == 0) return false;
        const std::uint32_t width = 1 + head[0] % 16, height = 1 + head[1] % 16;
        const qel::PixelFormat format = head[2] & 1 ? qel::PF_R8G8B8 : qel::PF_A8R8G8B8;
        const std::uint32_t size = qel::Image::calculateSize(0, 1, width, height, 1, format);
        auto* pixels = new std::uint8_t[size];
        std::memset(pixels, 0, size);
        stream->read(pixels, size);
        if (head[2] & 0x80) {
            // A failing decode frees what it made and leaves no array.
            delete[] pixels;
            return false;
        }
        record->width = width;
        record->height = height;
        record->depth = 1;
        record->size = size;
        record->numMipmaps = 1;
        record->format = format;
        record->data = pixels;
        return true;
    }
    bool encode() override { return false; }
    bool encodeToFile(stolvar::Stream*, qel::CodecImageData*) override { return false; }
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override
    {
        std::uint8_t head[2] = {2, 2};
        stream->read(head, 2);
        width = 1 + head[0] % 16;
        height = 1 + head[1] % 16;
        depth = 1;
        return true;
    }

private:
    const char* m_extension;
};

// A client codec that hands on what the engine's BMP codec decodes.
class ReusingCodec : public qel::ImageCodec {
public:
    const char* getExtension() const override { return "rbmp"; }
    bool decode(stolvar::Stream* stream, qel::CodecImageData* record, const void* palette,
                const void* paletteBytes) override
    {
        qel::ImageCodec* bmp = qel::ImageCodec::getCodec("bmp");
        return bmp && bmp != this && bmp->decode(stream, record, palette, paletteBytes);
    }
    bool encode() override { return false; }
    bool encodeToFile(stolvar::Stream*, qel::CodecImageData*) override { return false; }
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override
    {
        qel::ImageCodec* bmp = qel::ImageCodec::getCodec("bmp");
        return bmp && bmp != this && bmp->getDimension(stream, width, height, depth);
    }
};

// The registry is the process's, so the client's codecs are too; a program
// puts back what it changed (dropImages).
ClientCodec s_clientCodec("cli");
ClientCodec s_standIn("tga");
ReusingCodec s_reusing;
// The engine's codec the stand-in displaced, put back when it goes.
qel::ImageCodec* s_displaced = nullptr;

void registerStandIn()
{
    qel::ImageCodec* now = qel::ImageCodec::getCodec("tga");
    if (now == &s_standIn) return;
    s_displaced = now;
    qel::ImageCodec::registerCodec(&s_standIn);
}

// Only while the stand-in still serves "tga": an engine made since has put
// its own codec back.
void unregisterStandIn()
{
    if (qel::ImageCodec::getCodec("tga") != &s_standIn) return;
    qel::ImageCodec::unregisterCodec(&s_standIn);
    if (s_displaced) qel::ImageCodec::registerCodec(s_displaced);
}

void toggle(qel::ImageCodec* codec, bool on)
{
    if (on)
        qel::ImageCodec::registerCodec(codec);
    else if (qel::ImageCodec::getCodec(codec->getExtension()) == codec)
        qel::ImageCodec::unregisterCodec(codec);
}

// Every codec the registry holds, looked at once. The one place the worker
// walks the registry; the walk goes through getCodec by extension for now.
int walkRegistry()
{
    static const char* const KNOWN[] = {"blp", "dds", "tga", "bmp", "jpg", "png", "pcx", "raw", "sfp", "cli", "rbmp"};
    int found = 0;
    for (const char* ext : KNOWN)
        if (qel::ImageCodec* codec = qel::ImageCodec::getCodec(ext)) found += codec->getExtension() != nullptr;
    return found;
}

}  // namespace

// ---- bookkeeping ----

World::Impl::PixelArray* World::Impl::arrayAt(const std::uint8_t* q)
{
    if (!q) return nullptr;
    for (PixelArray& a : m_arrays)
        if (a.has(q)) return &a;
    return nullptr;
}

World::Impl::PixelArray* World::Impl::heldBy(int slot)
{
    for (PixelArray& a : m_arrays)
        if (a.holder == slot) return &a;
    return nullptr;
}

bool World::Impl::shows(int slot, const PixelArray& a) const
{
    const qel::Image* img = m_images[slot];
    return img && img->getData() && a.has(img->getData());
}

void World::Impl::settleImage(int slot, const std::uint8_t* before, bool kept)
{
    qel::Image* img = m_images[slot];
    const std::uint8_t* now = img ? img->getData() : nullptr;
    const bool owns = img && img->getOwnsData();
    if (before && !(owns && now == before)) {
        PixelArray* old = arrayAt(before);
        if (kept) {
            // Described again: still this image's when it took ownership,
            // else back with the client.
            if (old) old->holder = CLIENT_HOLDS;
        } else if (old) {
            // Freed by the image: what still shows it is let go (after the
            // client looks at its own image once).
            const PixelArray gone = *old;
            m_arrays.erase(m_arrays.begin() + (old - m_arrays.data()));
            if (now && gone.has(now)) {
                note("image%d reads its pixels", slot);
                touch(*img);
                *img = qel::Image();
                now = nullptr;
            }
            for (int i = 0; i < IMAGES; ++i)
                if (i != slot && shows(i, gone)) {
                    note("image%d, a view of what image%d freed, emptied", i, slot);
                    *m_images[i] = qel::Image();
                }
        }
    }
    if (!now) return;
    PixelArray* at = arrayAt(now);
    if (owns) {
        if (!at)
            m_arrays.push_back(PixelArray{const_cast<std::uint8_t*>(now), img->getSize(), slot});
        else if (at->p == now)
            at->holder = slot;  // taken with ownership
        else
            die("image" + std::to_string(slot) + " owns memory inside another array");
    } else if (!at) {
        die("image" + std::to_string(slot) + " shows memory nobody holds");
    }
}

void World::Impl::dropViewsOf(int slot)
{
    PixelArray* held = heldBy(slot);
    if (!held) return;
    for (int i = 0; i < IMAGES; ++i)
        if (i != slot && shows(i, *held)) {
            note("view image%d of image%d dropped", i, slot);
            *m_images[i] = qel::Image();
        }
}

void World::Impl::emptyImage(int slot)
{
    qel::Image* img = m_images[slot];
    if (!img) return;
    dropViewsOf(slot);
    PixelArray* held = heldBy(slot);
    const std::uint8_t* before = held ? held->p : nullptr;
    *img = qel::Image();
    settleImage(slot, before);
}

void World::Impl::freeLooseArrays()
{
    for (std::size_t i = 0; i < m_arrays.size();) {
        const PixelArray a = m_arrays[i];
        bool shown = false;
        for (int s = 0; s < IMAGES; ++s) shown = shown || shows(s, a);
        if (a.holder != CLIENT_HOLDS || shown) {
            ++i;
            continue;
        }
        note("delete[] a pixel array the client holds");
        m_arrays.erase(m_arrays.begin() + static_cast<std::ptrdiff_t>(i));
        delete[] a.p;
    }
}

void World::Impl::dropImages()
{
    for (int i = 0; i < IMAGES; ++i) dropViewsOf(i);
    for (int i = 0; i < IMAGES; ++i) {
        if (!m_images[i]) continue;
        PixelArray* held = heldBy(i);
        const std::uint8_t* before = held ? held->p : nullptr;
        delete m_images[i];
        m_images[i] = nullptr;
        settleImage(i, before);
    }
    freeLooseArrays();
    if (!m_arrays.empty()) die("pixel arrays left after every image went");
    toggle(&s_clientCodec, false);
    toggle(&s_reusing, false);
    unregisterStandIn();
}

// ---- the operations ----

void World::Impl::clientPixels(const Step& in, Reader& r)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    const int slot = b % IMAGES;
    if (!m_images[slot]) m_images[slot] = new qel::Image();
    qel::Image& img = *m_images[slot];
    PixelArray* held = heldBy(slot);
    const std::uint8_t* before = held ? held->p : nullptr;
    switch (a % 8) {
    case 0:
    case 1: {
        // A new array of the client's, owned or not, with a face count the
        // image may refuse; the short form never owns.
        const std::uint8_t d = r.byte();
        const qel::PixelFormat format = pick(FORMATS, c);
        const std::uint32_t width = pick(SIDES, c >> 4), height = pick(SIDES, d);
        const std::uint32_t faces = a % 8 == 1 ? 1 : pick(FACES, d >> 3);
        const std::uint32_t mipmaps = a % 8 == 1 ? 0 : (d >> 6) & 1;
        const bool owns = a % 8 == 0 && (d & 0x80);
        const std::uint32_t size =
            qel::Image::calculateSize(mipmaps, faces == 6 ? 6 : 1, width, height, 1, format);
        auto* pixels = new std::uint8_t[size];
        std::memset(pixels, d, size);
        dropViewsOf(slot);
        note("image%d.loadDynamicImage(new[] %ux%u format %d, %u faces, %u mipmaps, %s)", slot, width, height,
             static_cast<int>(format), faces, mipmaps, owns ? "owned" : "not owned");
        bool ok;
        if (a % 8 == 1)
            ok = img.loadDynamicImage(pixels, width, height, format);
        else
            ok = img.loadDynamicImage(pixels, width, height, 1, format, owns, faces, mipmaps);
        if (ok != (faces == 1 || faces == 6)) die("loadDynamicImage answered wrongly for the face count");
        if (ok && !owns) m_arrays.push_back(PixelArray{pixels, size, CLIENT_HOLDS});
        settleImage(slot, before);
        if (!ok) {
            note("refused: the client frees its array");
            delete[] pixels;
        }
        break;
    }
    case 2: {
        if (!img.getData()) break;
        const std::uint16_t width = static_cast<std::uint16_t>(pick(SIDES, c)),
                            height = static_cast<std::uint16_t>(pick(SIDES, c >> 3));
        auto filter = static_cast<qel::Image::Filter>((c >> 6) % 3);
        if ((m_avoid & AVOID_COMPRESSED_RESIZE) && qel::PixelUtil::isCompressed(img.getFormat()))
            filter = qel::Image::FILTER_NEAREST;
        note("image%d.resize(%u, %u, filter %d), format %d", slot, width, height, static_cast<int>(filter),
             static_cast<int>(img.getFormat()));
        dropViewsOf(slot);
        img.resize(width, height, filter);
        settleImage(slot, before);
        break;
    }
    case 3: {
        // Cut from another image (or itself) that is no view of this one's pixels.
        const int from = c % IMAGES;
        qel::Image* src = m_images[from];
        if (!src || !src->getData()) break;
        if (held && from != slot && shows(from, *held)) break;  // a view: the view family's
        const qel::Rect rect(r.byte() % 6 - 1, r.byte() % 6 - 1, r.byte() % 20, r.byte() % 20);
        note("image%d.subImage(image%d, %d %d %d %d)", slot, from, rect.left, rect.top, rect.right, rect.bottom);
        dropViewsOf(slot);
        img.subImage(*src, rect);
        settleImage(slot, before);
        break;
    }
    case 4: {
        if (!img.getData()) break;
        note("image%d.setColorKey(key %d), format %d", slot, c % 4, static_cast<int>(img.getFormat()));
        dropViewsOf(slot);
        img.setColorKey(pick(KEYS, c));
        settleImage(slot, before);
        break;
    }
    case 5: {
        note("image%d.flipAround%s()", slot, (c & 1) ? "Y" : "X");
        try {
            if (c & 1)
                img.flipAroundY();
            else
                img.flipAroundX();
        } catch (const char*) {
            // Misuse named by the library: no pixels, or no pixel size.
        }
        settleImage(slot, before);
        break;
    }
    case 6: {
        // Copied into a new image, or assigned over this one.
        const int from = c % IMAGES;
        qel::Image* src = m_images[from];
        if (!src || from == slot) break;
        if (held && shows(from, *held)) break;  // a view: the view family's
        dropViewsOf(slot);
        if (c & 0x10) {
            note("image%d = new Image(image%d)", slot, from);
            auto* copy = new qel::Image(*src);
            delete m_images[slot];
            m_images[slot] = copy;
        } else {
            note("image%d = image%d", slot, from);
            img = *src;
        }
        settleImage(slot, before);
        break;
    }
    default:
        // The image goes: deleted, or emptied.
        note("image%d %s", slot, (c & 1) ? "deleted" : "emptied");
        if (c & 1) {
            dropViewsOf(slot);
            delete m_images[slot];
            m_images[slot] = nullptr;
            settleImage(slot, before);
        } else {
            emptyImage(slot);
        }
        break;
    }
    freeLooseArrays();
}

void World::Impl::clientCodec(const Step& in, Reader& r)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    switch (a % 8) {
    case 0:
        note("client codec \"cli\" %s", (b & 1) ? "registered" : "unregistered");
        toggle(&s_clientCodec, b & 1);
        return;
    case 1:
        note("client stand-in for \"tga\" %s", (b & 1) ? "registered" : "unregistered");
        if (b & 1)
            registerStandIn();
        else
            unregisterStandIn();
        return;
    case 2:
        if ((b & 1) && (m_avoid & AVOID_ARRAY_CROSSING)) return;
        note("client codec \"rbmp\" reusing the engine's BMP codec %s", (b & 1) ? "registered" : "unregistered");
        toggle(&s_reusing, b & 1);
        return;
    case 5: {
        // An engine codec (or whatever serves the type now) called by the
        // client; the array it made is the client's to free or hand on.
        const Data::Picture& pic = m_data.pictures[b % m_data.pictures.size()];
        qel::ImageCodec* codec = qel::ImageCodec::getCodec(pic.type.c_str());
        if (!codec || (m_avoid & AVOID_ARRAY_CROSSING)) return;
        stolvar::MemoryStream stream(pic.bytes.data(), static_cast<stolvar::u32>(pic.bytes.size()));
        qel::CodecImageData record;
        const bool ok = codec->decode(&stream, &record, nullptr, nullptr);
        note("getCodec(\"%s\")->decode(%s): %s", pic.type.c_str(), pic.file.c_str(), ok ? "decoded" : "failed");
        if (!ok) {
            if (record.data) die("a failed decode left its array in the record");
            return;
        }
        const int slot = c % IMAGES;
        const std::uint32_t mipmaps = record.numMipmaps ? record.numMipmaps - 1u : 0u;
        const std::uint32_t faces = (record.flags & 2) ? 6 : 1;
        const bool fits = record.data && qel::Image::calculateSize(mipmaps, faces, record.width, record.height,
                                                                   record.depth, record.format) <= record.size;
        if ((c & 0x10) || !fits) {
            note("delete[] record.data");
            delete[] record.data;
            return;
        }
        if (!m_images[slot]) m_images[slot] = new qel::Image();
        PixelArray* held = heldBy(slot);
        const std::uint8_t* before = held ? held->p : nullptr;
        dropViewsOf(slot);
        note("image%d.loadDynamicImage(record.data, owned)", slot);
        if (!m_images[slot]->loadDynamicImage(record.data, record.width, record.height, record.depth, record.format,
                                              true, faces, mipmaps)) {
            settleImage(slot, before);
            delete[] record.data;
        } else {
            settleImage(slot, before);
        }
        break;
    }
    default: {
        // Into an image: from a file under the data root, from a stream of a
        // picture (a byte of it changed, maybe), or from the program's bytes.
        const int slot = c % IMAGES;
        if (!m_images[slot]) m_images[slot] = new qel::Image();
        qel::Image& img = *m_images[slot];
        PixelArray* held = heldBy(slot);
        const std::uint8_t* before = held ? held->p : nullptr;
        dropViewsOf(slot);
        const Data::Picture& pic = m_data.pictures[b % m_data.pictures.size()];
        bool ok = false;
        if (a % 8 == 3) {
            note("image%d.load(\"%s\")", slot, pic.file.c_str());
            ok = img.load(pic.file);
        } else if (a % 8 == 4) {
            std::string bytes = pic.bytes;
            const std::uint8_t at = r.byte();
            if (at && !bytes.empty()) bytes[at % bytes.size()] ^= static_cast<char>(r.byte() | 1);
            const char* type = (c & 0x20) ? pick(TYPES, c >> 5) : pic.type.c_str();
            note("image%d.load(stream of %s%s, \"%s\")", slot, pic.file.c_str(), at ? " changed" : "", type);
            stolvar::MemoryStream stream(bytes.data(), static_cast<stolvar::u32>(bytes.size()));
            ok = img.load(&stream, type);
        } else {
            std::string bytes;
            const std::size_t n = r.byte() % 48;
            for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(r.byte()));
            const char* type = pick(TYPES, b);
            note("image%d.load(%zu program bytes, \"%s\")", slot, n, type);
            stolvar::MemoryStream stream(bytes.data(), static_cast<stolvar::u32>(bytes.size()));
            ok = img.load(&stream, type);
        }
        (void)ok;
        settleImage(slot, before);
        break;
    }
    }
    freeLooseArrays();
}

void World::Impl::imageView(const Step& in, Reader& r)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    const int owner = a % IMAGES, view = b % IMAGES;
    if (owner == view || !m_images[owner] || !m_images[owner]->getData()) return;
    qel::Image& A = *m_images[owner];
    if (!m_images[view]) m_images[view] = new qel::Image();
    qel::Image& B = *m_images[view];
    PixelArray* heldA = heldBy(owner);
    PixelArray* heldB = heldBy(view);
    const std::uint8_t* beforeA = heldA ? heldA->p : nullptr;
    const std::uint8_t* beforeB = heldB ? heldB->p : nullptr;
    // B shows A's own array.
    const bool viewOfA = heldA && shows(view, *heldA);
    switch (c % 8) {
    case 0:
    case 1: {
        // B becomes a view of A's pixels: all of them, some rows further on,
        // or the bytes as one L8 row.
        if (heldB && shows(owner, *heldB)) return;  // A is itself a view of B
        const std::uint32_t size = A.getSize();
        const std::uint32_t rowBytes = A.getRowSpan();
        const bool compressed = qel::PixelUtil::isCompressed(A.getFormat());
        std::uint32_t offset = 0, width = A.getWidth(), height = A.getHeight();
        qel::PixelFormat format = A.getFormat();
        const std::uint8_t d = r.byte();
        if ((c % 8) == 1 || compressed || !rowBytes) {
            format = qel::PF_L8;
            offset = d % size;
            width = size - offset;
            height = 1;
        } else if (A.getHeight() > 1) {
            const std::uint32_t rows = d % A.getHeight();
            offset = rows * rowBytes;
            height = A.getHeight() - rows;
        }
        if (qel::Image::calculateSize(0, 1, width, height, 1, format) + std::uint64_t(offset) > size) return;
        dropViewsOf(view);
        note("image%d.loadDynamicImage(image%d.getData() + %u, %ux%u format %d, not owned)", view, owner, offset,
             width, height, static_cast<int>(format));
        B.loadDynamicImage(A.getData() + offset, width, height, 1, format, false, 1, 0);
        settleImage(view, beforeB);
        break;
    }
    case 2: {
        // A cut from its own view.
        if (!viewOfA || (m_avoid & AVOID_VIEW_SOURCE)) return;
        const int left = r.byte() % 6 - 1, top = r.byte() % 6 - 1;
        const qel::Rect rect(left, top, r.byte() % 12, r.byte() % 12);
        note("image%d.subImage(image%d, its view, %d %d %d %d)", owner, view, rect.left, rect.top, rect.right,
             rect.bottom);
        A.subImage(B, rect);
        settleImage(owner, beforeA);
        break;
    }
    case 3:
        if (!viewOfA || (m_avoid & AVOID_VIEW_SOURCE)) return;
        note("image%d = image%d, its view", owner, view);
        A = B;
        settleImage(owner, beforeA);
        break;
    case 4:
        if (!viewOfA || heldB) return;
        note("image%d = image%d, of which it is a view", view, owner);
        B = A;
        settleImage(view, beforeB);
        break;
    case 5: {
        // A described again by its view's pointer, when the view starts at
        // A's own start; the array stays A's, or goes back to the client.
        if (!viewOfA || B.getData() != A.getData()) return;
        const bool owns = (r.byte() & 1) || (m_avoid & AVOID_ARRAY_CROSSING);
        // numMipmaps counts the levels after the first here; a codec's
        // count is of all levels, so it may claim more than the array holds.
        std::uint32_t mipmaps = A.getNumMipmaps();
        if (qel::Image::calculateSize(mipmaps, A.getNumFaces(), A.getWidth(), A.getHeight(), A.getDepth(),
                                      A.getFormat()) > A.getSize())
            mipmaps = 0;
        if (qel::Image::calculateSize(mipmaps, A.getNumFaces(), A.getWidth(), A.getHeight(), A.getDepth(),
                                      A.getFormat()) > A.getSize())
            return;
        note("image%d.loadDynamicImage(image%d.getData(), same size, %s)", owner, view, owns ? "owned" : "not owned");
        A.loadDynamicImage(B.getData(), A.getWidth(), A.getHeight(), A.getDepth(), A.getFormat(), owns,
                           A.getNumFaces(), mipmaps);
        settleImage(owner, beforeA, true);
        break;
    }
    case 6: {
        // Scaled between the boxes of A and its view, over the same memory.
        if (!viewOfA || !B.getData()) return;
        const auto filter = static_cast<qel::Image::Filter>(r.byte() % 3);
        const bool forth = b & 0x40;
        note("scale(image%d box, image%d box, filter %d)", forth ? owner : view, forth ? view : owner,
             static_cast<int>(filter));
        try {
            if (forth)
                qel::Image::scale(A.getPixelBox(0, 0), B.getPixelBox(0, 0), filter);
            else
                qel::Image::scale(B.getPixelBox(0, 0), A.getPixelBox(0, 0), filter);
        } catch (const char*) {
            // Named misuse: a compressed box, a level the data lacks.
        } catch (const std::string&) {
            // A format the conversions do not pack or unpack.
        }
        break;
    }
    default: {
        // A view keyed or flipped in place over A's pixels (or given a
        // buffer of its own by the key).
        if (!viewOfA) return;
        const int what = r.byte() % 3;
        note("image%d, a view, %s", view, what == 0 ? "keyed" : what == 1 ? "flipped around X" : "flipped around Y");
        try {
            if (what == 0)
                B.setColorKey(pick(KEYS, b));
            else if (what == 1)
                B.flipAroundX();
            else
                B.flipAroundY();
        } catch (const char*) {
        }
        settleImage(view, beforeB);
        break;
    }
    }
    freeLooseArrays();
}

void World::Impl::decodeWhileEngines(const Step& in, Reader&)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    if (m_avoid & AVOID_DECODE_WHILE_ENGINES) return;
    const int cycles = 1 + b % 3;
    note("a worker decodes while the engine is %s %d times%s%s", engine() ? "released and made" : "made and released",
         cycles, (c & 1) ? ", a stand-in serving \"tga\"" : "", (c & 2) ? ", \"cli\" registered and unregistered" : "");
    if (c & 1) registerStandIn();
    std::atomic<bool> stop{false};
    std::atomic<int> decoded{0};
    const Data& data = m_data;
    std::thread worker([&stop, &decoded, &data] {
        int turn = 0;
        do {
            const Data::Picture& pic = data.pictures[static_cast<std::size_t>(turn) % data.pictures.size()];
            qel::Image image;
            if (turn & 1) {
                stolvar::MemoryStream stream(pic.bytes.data(), static_cast<stolvar::u32>(pic.bytes.size()));
                decoded += image.load(&stream, pic.type);
            } else {
                decoded += image.load(pic.file);
            }
            std::uint32_t w = 0, h = 0, d = 0;
            qel::Image::getDimension(pic.file, w, h, d);
            if (qel::ImageCodec* codec = qel::ImageCodec::getCodec(pic.type.c_str())) (void)codec->getExtension();
            walkRegistry();
            ++turn;
        } while (!stop.load() || turn < 2);
    });
    const bool had = engine() != nullptr;
    for (int i = 0; i < cycles; ++i) {
        Reader none{nullptr, 0};
        for (int half = 0; half < 2; ++half) {
            const bool make = (engine() == nullptr);
            engineStep(Step{make ? ENGINE_MAKE : ENGINE_RELEASE, static_cast<std::uint8_t>(a >> (2 * i)), 0, 0}, none);
            if (c & 2) toggle(&s_clientCodec, half == 0);
        }
    }
    if (had != (engine() != nullptr)) die("the engine's cycles did not end where they began");
    stop = true;
    worker.join();
    if (c & 1) unregisterStandIn();
    note("(the worker decoded %d pictures)", decoded.load());
}

void World::Impl::imageStep(const Step& in, Reader& r)
{
    switch (in.op) {
    case CLIENT_PIXELS: clientPixels(in, r); break;
    case CLIENT_CODEC: clientCodec(in, r); break;
    case IMAGE_VIEW: imageView(in, r); break;
    case DECODE_WHILE_ENGINES: decodeWhileEngines(in, r); break;
    default: break;
    }
}

}  // namespace clientseq
