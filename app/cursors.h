// The program's ten tool cursors and its toolbar pictures, drawn by us and compiled in as resources
// (app/resources/cursors, tools/make_cursors.py), registered in the screen's
// cursor table under the numbers the retouch tools select them by.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QByteArray;
class QImage;

namespace plat {
class TBitmap;
}

namespace hair {

struct TProgramCursor {
  int32_t Number;    // the id in the screen's cursor table
  const char* Name;  // the resource name
};

// In the order they are loaded: 10 "DROP", 2 "PEN", 3 "FLOOD", 4 "SMOOTH",
// 5 "CLONE", 11 "SPRAY", 6 "NORTH", 7 "SOUTH", 8 "WEST", 9 "EAST".
const std::vector<TProgramCursor>& ProgramCursors();

// Reads the plain XPM the program's own pictures are (one character a pixel,
// colours "#RRGGBB" or "None") into an ARGB32 picture, None transparent
// black, as Qt's XPM reader reads them. False for any other form.
bool ReadPlainXpm(const QByteArray& Xpm, QImage& Picture);

// Reads one of the program's XPM pictures into Picture: the plain form the
// program's own pictures take directly, anything else through Qt's XPM
// reader. False when neither can read it.
bool ReadProgramPicture(const QByteArray& Xpm, QImage& Picture);

// Loads every cursor from the resources into the screen's cursor table.
// Raises EInvalidArgument naming a cursor whose resource
// cannot be read.
void LoadProgramCursors();

// The toolbar picture Name (app/resources/toolbar, tools/make_toolbar_glyphs.py):
// two 32 x 32 cells, normal and disabled, keyed by their bottom-left pixel.
// Raises EInvalidArgument when the resource cannot be read.
std::unique_ptr<plat::TBitmap> ToolbarGlyph(const std::string& Name);

}  // namespace hair
