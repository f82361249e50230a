// The main window's state, in one place: every handler of the program reads
// and writes it here. All fields start as zero, empty or false.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/types.h"

namespace hair {

struct THairState {
  std::string DIRE;          // the data root, with a trailing "/"
  std::string HAIR;          // current collection ("Styles1".."Styles7", "User")
  std::string CAP;           // base window title, set once at start-up
  std::string ARQ2;          // number of the style now shown, as text
  std::string FN;            // file name of the photo last picked in the strip
  std::string NewFolder;     // folder name typed in the gallery-folder dialog
  std::string StylesButton;  // start collection read from the settings file
  double PERCW = 0;          // zoom of the style layer against the style image
  double PERCH = 0;
  double ThumbsSize = 0;     // thumbnail edge when the side panel is maximised
  int32_t CONT_AUTO = 0;     // next style number of the automatic display
  int32_t L = 0, T = 0;      // kept style-layer position (previews, display)
  int32_t BX = 0, BY = 0;    // bitmap position of the last press on the main view
  plat::TPoint Origin{}, Target{};  // clone stroke start and source reference
  uint8_t QUAL2 = 0;         // smudge direction 1..4
  bool PINTANDO = false;     // a stroke is in progress
  bool UM_ACTIVATE = false;  // the first activation has not happened yet
  // Tool flags: lasso, haircut, eyedropper, smudge, blur, clone, bucket, spray.
  bool LACO = false, PINTA = false, GOTAS = false, SMUDGE = false, SMOOTH = false, CLONE = false, BALDE = false,
       SPRAY = false;
  bool GALLERY = false;     // the next save records to the gallery
  bool CRIAFOLDER = false;  // the gallery-folder dialog was confirmed
};

}  // namespace hair
