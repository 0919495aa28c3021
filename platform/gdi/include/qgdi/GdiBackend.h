#pragma once
// Where the stand-in's fonts come from. A backend opens a face for each
// CreateFontA and answers its metrics, extents and glyph coverage; contexts,
// bitmaps, colours and clipping are the stand-in's own.
#include <qgdi/Gdi.h>

#include <string>

namespace qgdi {

// What CreateFontA was asked for.
struct FontRequest {
    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    DWORD charSet = 0;
    DWORD outPrecision = 0;
    DWORD clipPrecision = 0;
    DWORD quality = 0;
    DWORD pitchAndFamily = 0;
    std::string faceName;
};

// Receives a face's coverage during TextOutW. put() clips to the bitmap and
// keeps the larger coverage where writes overlap, so faces may write
// anywhere.
class CoverageTarget {
public:
    virtual void put(int x, int y, unsigned coverage) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;

protected:
    ~CoverageTarget() = default;
};

class GdiFace {
public:
    virtual ~GdiFace() = default;
    virtual void getMetrics(TEXTMETRICA& out) = 0;
    virtual SIZE getExtent(const WCHAR* text, int count) = 0;
    // The text with its cell's top-left corner at (x, y).
    virtual void draw(int x, int y, const WCHAR* text, int count, CoverageTarget& target) = 0;
};

class IGdiBackend {
public:
    virtual ~IGdiBackend() = default;
    // Null: CreateFontA fails.
    virtual GdiFace* createFace(const FontRequest& request) = 0;
};

// Fonts created afterwards come from backend (not owned); null restores
// FreeType on the DejaVu fonts. A font keeps the backend it came from.
void setBackend(IGdiBackend* backend);
IGdiBackend* getBackend();

}  // namespace qgdi
