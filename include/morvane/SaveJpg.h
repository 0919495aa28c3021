#pragma once
// Writes a JPEG file from a raw R,G,B buffer without going through an Image.
#include <morvane/Export.h>
#include <string>

// rgb holds height rows of width * 3 bytes (R, G, B), without gaps, the first
// row being the bottom of the picture. quality is libjpeg's 0 to 100 scale;
// the quantisation tables are kept to baseline (8-bit) values. An existing
// file is replaced. On false nothing usable is left: a file that libjpeg
// could not finish is removed. A null buffer returns false before any file
// is opened.
extern "C" MORVANE_API bool saveJpg(const std::string& fileName, unsigned width, unsigned height,
                                   const unsigned char* rgb, int quality);
