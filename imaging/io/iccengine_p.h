// The colour engine under TIEICC and the CMYK services (LittleCMS 2), behind
// plain pointers so that only the colour sources include the engine's header.
#pragma once

#include <cstdint>
#include <vector>

namespace ie {

class TIEICC;

// The engine's handle of a holder's open profile; nullptr when none.
void* IEICCEngineProfile(const TIEICC& Profile);

// The engine's pixel type of a sample format; 0 for an unknown code.
uint32_t IEICCEngineFormat(int32_t Format);
// A transform between two open profiles with the perceptual intent, without
// the engine's one-pixel cache (so one transform may serve many threads at
// once); nullptr when the formats do not suit the profiles.
void* IEICCCreateTransform(void* Input, int32_t InputFormat, void* Output, int32_t OutputFormat);
// Converts Count pixels; handles the signed a and b of TCIELab rows.
void IEICCDoTransform(void* Transform, int32_t InputFormat, int32_t OutputFormat, const void* In, void* Out,
                      int32_t Count);
void IEICCDeleteTransform(void* Transform);
// The bytes of an engine profile; empty when it cannot be written.
std::vector<uint8_t> IEICCSaveEngineProfile(void* Profile);
void IEICCCloseEngineProfile(void* Profile);

// The built-in CMYK press profile (ICC version 4 output profile, CMYK to Lab),
// built from a model of four process inks on coated paper.
std::vector<uint8_t> IEBuildPressCMYKProfile();

}  // namespace ie
