#pragma once
// A font the client draws text with. Text is drawn at once, or queued as
// textured quads into the font's own batcher and drawn when the font is
// flushed. Narrow text is walked byte by byte; wide text is 16-bit units, one
// unit per character. The slot order is part of the interface.
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

class AABB;
class Color4;

class MORVANE_API IFont {
public:
    // Destroys the font; the pointer is invalid afterwards.
    virtual void release() = 0;
    // Draws and empties the queued quads.
    virtual void flush() = 0;
    virtual void drawTextAtOrigin(const char* text) = 0;
    virtual void drawTextAtOriginW(const std::uint16_t* text) = 0;
    virtual void drawTextScaledW(float x, float y, float z, const Color4& colour, const std::uint16_t* text,
                                 unsigned maxChars, float scale) = 0;
    virtual void drawTextW(float x, float y, float z, const Color4& colour, const std::uint16_t* text) = 0;
    virtual void drawText(float x, float y, float z, const Color4& colour, const char* text) = 0;
    // Four corner colours: top-left, top-right, bottom-left, bottom-right.
    virtual void queueTextGradientW(float x, float y, float z, const Color4* colours,
                                    const std::uint16_t* text) = 0;
    virtual void queueTextScaledW(float x, float y, float z, const Color4& colour, const std::uint16_t* text,
                                  unsigned maxChars, float scale) = 0;
    virtual void queueTextW(float x, float y, float z, const Color4& colour, const std::uint16_t* text) = 0;
    virtual void queueText(float x, float y, float z, const Color4& colour, const char* text) = 0;
    virtual const char* getFontName() = 0;
    virtual int getFontSize() = 0;
    // Box from (0, 0, 0) to (sum of advances, tallest glyph, 0).
    virtual void getTextExtentW(const std::uint16_t* text, AABB& out) = 0;
    virtual void getTextExtent(const char* text, AABB& out) = 0;
    virtual float getLineHeight() = 0;
    virtual void onDeviceLost() = 0;
    virtual void onDeviceReset() = 0;

protected:
    ~IFont() = default;
};

}  // namespace qel
