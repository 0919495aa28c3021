#pragma once
// The few GDI and USER calls the GDI font makes, under their Win32 names and
// signatures: device contexts, fonts by face name, text metrics and extents,
// device-independent bitmap sections and text output. Glyphs come from a
// backend (GdiBackend.h): FreeType on the DejaVu fonts by default.
#include <cstdint>

namespace qgdi {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned;
using BOOL = int;
using WCHAR = std::uint16_t;
using COLORREF = DWORD;  // 0x00BBGGRR
using LPCSTR = const char*;

struct HWND__;
struct HDC__;
struct HFONT__;
struct HBITMAP__;
struct HANDLE__;
using HWND = HWND__*;
using HDC = HDC__*;
using HFONT = HFONT__*;
using HBITMAP = HBITMAP__*;
using HANDLE = HANDLE__*;
using HGDIOBJ = void*;

const int FW_NORMAL = 400;
const int FW_BOLD = 700;
const DWORD ANSI_CHARSET = 0;
const DWORD DEFAULT_CHARSET = 1;
const DWORD OUT_DEFAULT_PRECIS = 0;
const DWORD OUT_DEVICE_PRECIS = 5;
const DWORD CLIP_DEFAULT_PRECIS = 0;
const DWORD DEFAULT_QUALITY = 0;
const DWORD DEFAULT_PITCH = 0;
const DWORD FIXED_PITCH = 1;
const DWORD VARIABLE_PITCH = 2;
const DWORD FF_DONTCARE = 0x00;
const DWORD FF_ROMAN = 0x10;
const DWORD FF_SWISS = 0x20;
const DWORD FF_MODERN = 0x30;
const DWORD BI_RGB = 0;
const UINT DIB_RGB_COLORS = 0;
// tmPitchAndFamily bits.
const BYTE TMPF_FIXED_PITCH = 0x01;  // set for variable pitch, as on the platform
const BYTE TMPF_VECTOR = 0x02;
const BYTE TMPF_TRUETYPE = 0x04;

inline COLORREF RGB(BYTE r, BYTE g, BYTE b) { return r | (g << 8) | (static_cast<DWORD>(b) << 16); }

struct SIZE {
    LONG cx;
    LONG cy;
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the bitmap header is 40 bytes");

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// The screen's context for a null window; give it back with ReleaseDC.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A font of the asked height (negative: character height, positive: cell
// height, 0: 16 pixels), weight, italic, underline and strike-out, matched by
// face name and, failing that, by pitch and family. Null when no font file
// can be opened or the height is beyond 4096 pixels.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HDC CreateCompatibleDC(HDC dc);
// Selects a font or bitmap; returns the one of that kind selected before, or
// null for an unknown object (a bitmap selected in another context included).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size);
// 24- or 32-bit uncompressed sections; bits are zero at first and stay valid
// until DeleteObject.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
// Draws text with its cell's top-left corner at (x, y), in the text colour over
// the background colour (opaque background), clipped to the selected bitmap.
BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count);
// Fails for an object still selected into a context; stock objects stay.
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC dc);

// Stand-in controls: the folder of the FreeType backend's font files
// (default "/usr/share/fonts/truetype/dejavu"), and the number of contexts,
// fonts and bitmaps alive, for leak checks.
void setFontFolder(const char* folder);
const char* getFontFolder();
int liveObjectCount();

}  // namespace qgdi
