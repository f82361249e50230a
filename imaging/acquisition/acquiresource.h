// Naming acquisition sources across TWAIN, WIA and camera cards: the source
// record and its text form Name||Location||API||TYPE, as the acquire-source
// dialog and the camera-card acquirer pass sources around.
//
// API and TYPE are always three characters ("TWN", "WIA", "DCM", "---";
// "SCN", "CAM", "DRV", "---") and are read from the end of the text, so a
// name may hold anything but "||". Parsing never fails loudly: a text that
// does not parse gives the empty source.
#pragma once

#include <string>

#include "imaging/io/acquiretypes.h"

namespace ie {

TIEAcquireSource IEMakeAcquireSource(TIEAcquireApi Api, TIEAcquireLocation Location, const std::string& Name,
                                     TIEAcquireDeviceType DeviceType);
// The empty source: (ieaNone, -1, "", ieadUnknown).
TIEAcquireSource IEEmptyAcquireSource();

// Name||Location||API||TYPE; an integer location in decimal, a text location
// as it is, no location as nothing.
std::string IEAcquireSourceToStr(const TIEAcquireSource& Source);
// The source a text names; the empty source for an empty text, a text too
// short to hold the separators, a head without "||", an unknown API, or a
// TWAIN or WIA location that is not a decimal 32-bit integer.
TIEAcquireSource IEStrToAcquireSource(const std::string& S);
// True when S is at least 12 characters long (||||TWN||SCN) and holds "||"
// at the places before API and TYPE. Tells a source string from a path.
bool IEIsAcquireSourceStr(const std::string& S);

}  // namespace ie
