/*
 * Implements the scriptable test backend. Each created face is a FakeFace that reads the owner's
 * public fields on every call, so a test may change metrics, extents or patterns after a font
 * exists and see the effect. getExtent and draw both take widths from extentOf, so the pen in draw
 * moves exactly as far as the measured extent. createFace records every request before it checks
 * failCreate.
 */
#include <qgdi/FakeGdiBackend.h>

#include <algorithm>
#include <cstring>

namespace qgdi {

namespace {

class FakeFace : public GdiFace {
public:
    // Keeps a reference, so the backend must outlive every face it hands out.
    explicit FakeFace(FakeGdiBackend& owner) : m_owner(owner) {}

    void getMetrics(TEXTMETRICA& out) override { out = m_owner.metrics; }

    SIZE getExtent(const WCHAR* text, int count) override {
        SIZE s{0, 0};
        for (int i = 0; i < count; ++i) {
            const SIZE c = extentOf(text[i]);
            s.cx += c.cx;
            // Widths add and the tallest height wins: extents {8,16} and {10,20} give {18,20}.
            s.cy = std::max(s.cy, c.cy);
        }
        return s;
    }

    void draw(int x, int y, const WCHAR* text, int count, CoverageTarget& target) override {
        long pen = x;
        for (int i = 0; i < count; ++i) {
            // Counts every character drawn, including those with no pattern.
            ++m_owner.textOuts;
            auto it = m_owner.patterns.find(text[i]);
            if (it != m_owner.patterns.end()) {
                const FakeGdiBackend::Pattern& p = it->second;
                for (int py = 0; py < p.height; ++py)
                    for (int px = 0; px < p.width; ++px) {
                        const std::size_t at = static_cast<std::size_t>(py) * p.width + px;
                        // Cells beyond a short coverage vector, and zero cells, are skipped
                        // without calling put.
                        if (at < p.coverage.size() && p.coverage[at])
                            target.put(static_cast<int>(pen + px), y + py, p.coverage[at]);
                    }
            }
            // The pen advances whether or not the character had a pattern.
            pen += extentOf(text[i]).cx;
        }
    }

private:
    SIZE extentOf(WCHAR c) const {
        auto it = m_owner.extents.find(c);
        return it == m_owner.extents.end() ? m_owner.defaultExtent : it->second;
    }

    FakeGdiBackend& m_owner;
};

}  // namespace

FakeGdiBackend::FakeGdiBackend() {
    // Clears every field, then sets a 16-pixel cell made of ascent 13 plus descent 3.
    std::memset(&metrics, 0, sizeof metrics);
    metrics.tmHeight = 16;
    metrics.tmAscent = 13;
    metrics.tmDescent = 3;
    metrics.tmAveCharWidth = 8;
    metrics.tmMaxCharWidth = 14;
    metrics.tmWeight = FW_NORMAL;
}

GdiFace* FakeGdiBackend::createFace(const FontRequest& request) {
    requests.push_back(request);
    if (failCreate) return nullptr;
    return new FakeFace(*this);
}

FakeGdiBackend::Pattern FakeGdiBackend::pattern(int width, int height, const char* mask) {
    Pattern p;
    p.width = width;
    p.height = height;
    p.coverage.assign(static_cast<std::size_t>(width) * height, 0);
    // Stops at the end of the mask or of the grid, whichever comes first, so a short or null mask
    // leaves the remaining cells at 0. A digit d gives d * 25 ('4' is 100, '9' is 225); characters
    // other than '#' and digits stay 0.
    for (std::size_t i = 0; mask && mask[i] && i < p.coverage.size(); ++i) {
        const char c = mask[i];
        if (c == '#') p.coverage[i] = 255;
        else if (c >= '0' && c <= '9') p.coverage[i] = static_cast<std::uint8_t>((c - '0') * 25);
    }
    return p;
}

}  // namespace qgdi
