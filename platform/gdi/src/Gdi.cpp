// Device contexts, fonts and bitmap sections of the GDI stand-in. Handles are
// pointers to objects kept in one registry, so a stale or foreign handle is
// refused instead of followed.
#include <qgdi/Gdi.h>
#include <qgdi/GdiBackend.h>

#include "FreetypeGdiBackend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace qgdi {

namespace {

// Tags each object so find can refuse a handle of the wrong kind.
enum class Kind { Dc, Font, Bitmap };

// The virtual destructor lets destroy delete any kind through the base pointer. Stock objects are
// never registered and never destroyed.
struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
};

struct FontObject : Object {
    FontObject() : Object(Kind::Font) {}
    // Owns the face, so destroying the font destroys its face.
    std::unique_ptr<GdiFace> face;  // null for the stock font
};

struct BitmapObject : Object {
    BitmapObject() : Object(Kind::Bitmap) {}
    int width = 1;
    int height = 1;
    bool topDown = true;
    // The stock bitmap's bits stay null, so TextOutW returns early with it selected.
    int bitsPerPixel = 0;  // 0: the stock bitmap, which holds no pixels
    std::size_t stride = 0;
    unsigned char* bits = nullptr;
    // The memory context holding this bitmap, so SelectObject can refuse a second one. It is
    // cleared when the bitmap is swapped out or its context is deleted.
    struct Dc* selectedIn = nullptr;
    // Bits come from calloc, so they are released with free.
    ~BitmapObject() override { std::free(bits); }
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    // Set only by GetDC: such contexts are freed by ReleaseDC, not DeleteDC, and take no bitmap.
    bool screen = false;
    FontObject* font = nullptr;
    BitmapObject* bitmap = nullptr;
    // New contexts draw black text on a white background.
    COLORREF textColour = 0x000000;
    COLORREF bkColour = 0xFFFFFF;
};

// Pixels a side a bitmap section may have, and bytes it may take.
const long MAX_SIDE = 16384;
// 256 MiB.
const std::size_t MAX_BYTES = 256u << 20;

// Function-local statics are built on first call, and C++11 makes that construction thread-safe.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::unordered_set<Object*>& registry() {
    static std::unordered_set<Object*> objects;
    return objects;
}

// Built once and never registered or deleted; find recognises it by address. It has no face, so
// text calls fail while it is selected.
FontObject* stockFont() {
    static FontObject* font = [] {
        auto* f = new FontObject();
        f->stock = true;
        return f;
    }();
    return font;
}
BitmapObject* stockBitmap() {
    static BitmapObject* bitmap = [] {
        auto* b = new BitmapObject();
        b->stock = true;
        return b;
    }();
    return bitmap;
}

// Not owned; null selects the FreeType backend.
IGdiBackend* g_backend = nullptr;
std::string g_fontFolder = "/usr/share/fonts/truetype/dejavu";

IGdiBackend* backend() {
    static FreetypeGdiBackend freetype;
    return g_backend ? g_backend : &freetype;
}

void add(Object* o) {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().insert(o);
}

// The live object behind a handle, of the wanted kind, or null.
template <class T>
T* find(void* handle, Kind kind) {
    if (!handle) return nullptr;
    auto* o = static_cast<Object*>(handle);
    // Stock objects live outside the registry, so they are checked by address before taking the
    // lock.
    if (o == stockFont() || o == stockBitmap()) return o->kind == kind ? static_cast<T*>(o) : nullptr;
    std::lock_guard<std::mutex> lock(registryMutex());
    // Only registered objects of the wanted kind are returned, so a destroyed handle is refused.
    if (!registry().count(o) || o->kind != kind) return nullptr;
    return static_cast<T*>(o);
}

Object* findAny(void* handle) {
    if (!handle) return nullptr;
    auto* o = static_cast<Object*>(handle);
    if (o == stockFont() || o == stockBitmap()) return o;
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().count(o) ? o : nullptr;
}

// Unregisters under the lock and deletes outside it. Deleting a context leaves its selected font
// and bitmap alive.
void destroy(Object* o) {
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().erase(o);
    }
    delete o;
}

// Scans every registered context; a font or bitmap selected in any of them counts as selected.
bool isSelected(Object* o) {
    std::lock_guard<std::mutex> lock(registryMutex());
    for (Object* other : registry()) {
        if (other->kind != Kind::Dc) continue;
        const Dc* dc = static_cast<Dc*>(other);
        if (dc->font == o || dc->bitmap == o) return true;
    }
    return false;
}

// Coverage of one TextOutW over the selected bitmap: clipped, the larger
// value kept where writes overlap.
class Canvas : public CoverageTarget {
public:
    // A coverage grid the size of the whole bitmap, starting at 0.
    Canvas(int w, int h) : m_w(w), m_h(h), m_coverage(static_cast<std::size_t>(w) * h, 0) {}
    void put(int x, int y, unsigned c) override {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h) return;
        if (c > 255) c = 255;
        unsigned char& at = m_coverage[static_cast<std::size_t>(y) * m_w + x];
        // Keeps the larger value, so overlapping glyphs do not add up past their own coverage.
        if (c > at) at = static_cast<unsigned char>(c);
    }
    int width() const override { return m_w; }
    int height() const override { return m_h; }
    // Callers pass coordinates within width × height.
    unsigned at(int x, int y) const { return m_coverage[static_cast<std::size_t>(y) * m_w + x]; }

private:
    int m_w, m_h;
    std::vector<unsigned char> m_coverage;
};

unsigned char* pixelAt(const BitmapObject& b, int x, int y) {
    // Bottom-up bitmaps store the last row first: with height 10, y 0 is stored row 9.
    const int row = b.topDown ? y : b.height - 1 - y;
    // Pixels take 3 or 4 bytes; only the first three are written, so a 32-bit pixel's fourth byte
    // is left as it was.
    return b.bits + static_cast<std::size_t>(row) * b.stride + static_cast<std::size_t>(x) * (b.bitsPerPixel / 8);
}

// Pixels are stored blue, green, red.
void setPixel(const BitmapObject& b, int x, int y, COLORREF c) {
    unsigned char* p = pixelAt(b, x, y);
    // COLORREF is 0x00BBGGRR, so blue comes from bits 16 to 23 and goes to byte 0.
    p[0] = static_cast<unsigned char>(c >> 16);
    p[1] = static_cast<unsigned char>(c >> 8);
    p[2] = static_cast<unsigned char>(c);
}

void blendPixel(const BitmapObject& b, int x, int y, COLORREF c, unsigned coverage) {
    unsigned char* p = pixelAt(b, x, y);
    const unsigned want[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
    for (int i = 0; i < 3; ++i) {
        const int from = p[i];
        // Moves linearly toward the wanted value: from 255 toward 0 at coverage 128 gives 255 -
        // 255*128/255 = 127.
        p[i] = static_cast<unsigned char>(from + (static_cast<int>(want[i]) - from) * static_cast<int>(coverage) / 255);
    }
}

}  // namespace

// Affects fonts created later; existing fonts keep the face they were made with.
void setBackend(IGdiBackend* b) { g_backend = b; }
IGdiBackend* getBackend() { return backend(); }

// Null is stored as an empty folder name.
void setFontFolder(const char* folder) { g_fontFolder = folder ? folder : ""; }
const char* getFontFolder() { return g_fontFolder.c_str(); }

// Counts registered objects only, so stock objects are left out.
int liveObjectCount() {
    std::lock_guard<std::mutex> lock(registryMutex());
    return static_cast<int>(registry().size());
}

HDC GetDC(HWND window) {
    // Only the null window is accepted; any other handle gets null.
    if (window) return nullptr;  // there are no windows here
    auto* dc = new Dc();
    dc->screen = true;
    dc->font = stockFont();
    dc->bitmap = stockBitmap();
    add(dc);
    // Handles are the Object base pointer, the same pointer find and findAny cast back from.
    return reinterpret_cast<HDC>(static_cast<Object*>(dc));
}

int ReleaseDC(HWND, HDC handle) {
    Dc* dc = find<Dc>(handle, Kind::Dc);
    // Only screen contexts are released here; memory contexts go through DeleteDC.
    if (!dc || !dc->screen) return 0;
    destroy(dc);
    return 1;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    FontRequest r;
    r.height = height;
    r.width = width;
    r.escapement = escapement;
    r.orientation = orientation;
    r.weight = weight;
    r.italic = italic != 0;
    r.underline = underline != 0;
    r.strikeOut = strikeOut != 0;
    r.charSet = charSet;
    r.outPrecision = outPrecision;
    r.clipPrecision = clipPrecision;
    r.quality = quality;
    r.pitchAndFamily = pitchAndFamily;
    // Face names hold at most 31 characters on the platform.
    if (faceName) r.faceName.assign(faceName, strnlen(faceName, 31));
    // The backend is chosen now, and the resulting face belongs to the font object.
    GdiFace* face = backend()->createFace(r);
    if (!face) return nullptr;
    auto* font = new FontObject();
    font->face.reset(face);
    add(font);
    return reinterpret_cast<HFONT>(static_cast<Object*>(font));
}

HDC CreateCompatibleDC(HDC handle) {
    // A null handle is allowed; a non-null one must be a live object of any kind.
    if (handle && !findAny(handle)) return nullptr;
    auto* dc = new Dc();
    dc->font = stockFont();
    dc->bitmap = stockBitmap();
    add(dc);
    return reinterpret_cast<HDC>(static_cast<Object*>(dc));
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    Dc* dc = find<Dc>(handle, Kind::Dc);
    Object* o = findAny(object);
    if (!dc || !o) return nullptr;
    // A font may be selected in several contexts at once; the previous font, perhaps the stock
    // one, is returned.
    if (o->kind == Kind::Font) {
        Object* previous = dc->font;
        dc->font = static_cast<FontObject*>(o);
        return previous;
    }
    if (o->kind == Kind::Bitmap) {
        auto* bitmap = static_cast<BitmapObject*>(o);
        // A bitmap is in one memory context at a time.
        if (dc->screen || (!bitmap->stock && bitmap->selectedIn && bitmap->selectedIn != dc)) return nullptr;
        BitmapObject* previous = dc->bitmap;
        // The swapped-out bitmap is freed for use in another context or for deletion.
        if (previous && !previous->stock) previous->selectedIn = nullptr;
        dc->bitmap = bitmap;
        if (!bitmap->stock) bitmap->selectedIn = dc;
        return previous;
    }
    // A context passed as the object is refused.
    return nullptr;
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* metrics) {
    Dc* dc = find<Dc>(handle, Kind::Dc);
    if (!dc || !metrics || !dc->font || !dc->font->face) return 0;
    // Zeroes first, so fields the backend leaves unset read as 0.
    std::memset(metrics, 0, sizeof *metrics);
    dc->font->face->getMetrics(*metrics);
    return 1;
}

BOOL GetTextExtentPoint32W(HDC handle, const WCHAR* text, int count, SIZE* size) {
    Dc* dc = find<Dc>(handle, Kind::Dc);
    // A count of 0 may come with null text.
    if (!dc || !size || count < 0 || (count > 0 && !text) || !dc->font || !dc->font->face) return 0;
    *size = dc->font->face->getExtent(text, count);
    return 1;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    // Bits are null on every failure. Usage must be DIB_RGB_COLORS and section must be null.
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return nullptr;
    if (h.biBitCount != 24 && h.biBitCount != 32) return nullptr;
    const long w = h.biWidth;
    // A negative height means top-down rows; its magnitude is the row count.
    const long rows = h.biHeight < 0 ? -static_cast<long>(h.biHeight) : h.biHeight;
    if (w <= 0 || rows <= 0 || w > MAX_SIDE || rows > MAX_SIDE) return nullptr;
    // Rows are whole 4-byte words.
    const std::size_t stride = ((static_cast<std::size_t>(w) * h.biBitCount + 31) / 32) * 4;
    // Both sides at MAX_SIDE and 32 bits would need 1 GiB, so the byte limit is checked separately
    // from the side limit.
    if (stride * static_cast<std::size_t>(rows) > MAX_BYTES) return nullptr;
    auto* b = new BitmapObject();
    b->width = static_cast<int>(w);
    b->height = static_cast<int>(rows);
    b->topDown = h.biHeight < 0;
    b->bitsPerPixel = h.biBitCount;
    b->stride = stride;
    // calloc zeroes the pixels, so a new section starts black.
    b->bits = static_cast<unsigned char*>(std::calloc(stride * static_cast<std::size_t>(rows), 1));
    if (!b->bits) {
        delete b;
        return nullptr;
    }
    add(b);
    if (bits) *bits = b->bits;
    return reinterpret_cast<HBITMAP>(static_cast<Object*>(b));
}

COLORREF SetTextColor(HDC handle, COLORREF colour) {
    Dc* dc = find<Dc>(handle, Kind::Dc);
    if (!dc) return 0xFFFFFFFF;  // CLR_INVALID
    const COLORREF previous = dc->textColour;
    // The top byte is dropped, keeping only blue, green and red.
    dc->textColour = colour & 0xFFFFFF;
    return previous;
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
    Dc* dc = find<Dc>(handle, Kind::Dc);
    if (!dc) return 0xFFFFFFFF;
    const COLORREF previous = dc->bkColour;
    dc->bkColour = colour & 0xFFFFFF;
    return previous;
}

BOOL TextOutW(HDC handle, int x, int y, const WCHAR* text, int count) {
    Dc* dc = find<Dc>(handle, Kind::Dc);
    if (!dc || count < 0 || (count > 0 && !text)) return 0;
    if (!dc->font || !dc->font->face) return 0;
    BitmapObject* b = dc->bitmap;
    // Nothing to draw on: the call still succeeds.
    if (count == 0 || !b || !b->bits) return 1;
    GdiFace& face = *dc->font->face;
    // The opaque background covers the text's cell.
    const SIZE extent = face.getExtent(text, count);
    // The background rectangle starts at (x, y) with the text's extent, clipped to the bitmap: x
    // -5 with width 20 fills columns 0 to 14.
    const long left = std::max<long>(x, 0), top = std::max<long>(y, 0);
    const long right = std::min<long>(static_cast<long>(x) + extent.cx, b->width);
    const long bottom = std::min<long>(static_cast<long>(y) + extent.cy, b->height);
    for (long py = top; py < bottom; ++py)
        for (long px = left; px < right; ++px) setPixel(*b, static_cast<int>(px), static_cast<int>(py), dc->bkColour);
    // Coverage is gathered across the whole bitmap, then blended in the text colour over the
    // background just painted.
    Canvas canvas(b->width, b->height);
    face.draw(x, y, text, count, canvas);
    // Every pixel is scanned, even for a short string.
    for (int py = 0; py < b->height; ++py)
        for (int px = 0; px < b->width; ++px) {
            const unsigned c = canvas.at(px, py);
            if (c) blendPixel(*b, px, py, dc->textColour, c);
        }
    return 1;
}

BOOL DeleteObject(HGDIOBJ object) {
    Object* o = findAny(object);
    if (!o || o->kind == Kind::Dc) return 0;
    // Stock objects report success but stay.
    if (o->stock) return 1;
    // A selected object cannot be deleted; the caller must select something else first.
    if (isSelected(o)) return 0;
    destroy(o);
    return 1;
}

BOOL DeleteDC(HDC handle) {
    Dc* dc = find<Dc>(handle, Kind::Dc);
    if (!dc || dc->screen) return 0;
    // Unbinds the context's bitmap so it can be selected elsewhere or deleted; the bitmap and font
    // themselves survive.
    if (dc->bitmap && !dc->bitmap->stock) dc->bitmap->selectedIn = nullptr;
    destroy(dc);
    return 1;
}

}  // namespace qgdi
