// The optional computer-vision plug-in: a separate shared library
// ("libvedezavo.so") that is not part of the program. The library-wide
// start-up tries to load it; when it is present its library interface is
// kept process-wide and bitmaps can be handed to it (TIEBitmap::
// GetVEDezavoImage). Absent is the normal case: nothing else changes then.
//
// The plug-in exports one function, "iev_Library_create", which is called
// with the address of the interface variable and stores the plug-in's library
// object there. The object is reference counted: its first word points to a
// table of operations whose first three are QueryInterface, AddRef and
// Release, and whose fifteenth creates an image (see bitmap_analysis.cpp).
// A library without that export, or whose function stores nothing, is
// refused: it is freed again and the plug-in counts as unavailable.
#pragma once

#include <cstdint>
#include <string>

namespace ie {

// The plug-in's interface types (opaque here).
struct TVEDezavoBaseObject;
using TVEDezavoBase = TVEDezavoBaseObject*;

// The library's standard name, searched the system's way.
inline constexpr const char* IEVisionLibraryName = "libvedezavo.so";
// The symbol the plug-in must export.
inline constexpr const char* IEVisionLibraryCreateSymbol = "iev_Library_create";

// Loads the plug-in by its standard name (see IELoadVisionLibraryFrom).
void IELoadVisionLibrary();
// Loads the plug-in at Path (a bare name is searched the system's way):
// releases an interface still held, then takes the library's interface.
// True when the plug-in is available afterwards. A library that does not
// load, lacks the export or gives no interface leaves it unavailable, and
// IEVisionLibraryError tells why.
bool IELoadVisionLibraryFrom(const std::string& Path);
// True when both the library and its interface are held.
bool VEDezavoAvailable();
// When available: releases the interface and frees the library.
void IEUnloadVisionLibrary();
// The plug-in's library object, or null when unavailable.
TVEDezavoBase IEVisionLibraryInterface();
// Why the last load left the plug-in unavailable (empty after a success).
std::string IEVisionLibraryError();

}  // namespace ie
