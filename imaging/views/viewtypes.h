// Types the image view and the thumbnail grid share: update reasons,
// background and wallpaper styles, soft-crop modes, mouse-interaction and
// selection option sets, grip shapes and the other small enumerations the
// view's settings are made of.
#pragma once

#include <cstdint>

#include "platform/core/set.h"

namespace ie {
using namespace plat;

// Why a view is updated; a setter stores it just before it calls Update.
enum TIEUpdateReason : uint8_t {
  ieurDefault,
  ieurScrolled,
  ieurZoomed,
  ieurSelectionChanged,
  ieurComponentStuffChanged
};

// What is painted around and behind the image.
enum TIEBackgroundStyle : uint8_t {
  iebsSolid,
  iebsHorizontal,
  iebsVertical,
  iebsFDiagonal,
  iebsBDiagonal,
  iebsCross,
  iebsDiagCross,
  iebsChessboard,
  iebsDiagonals,
  iebsCropped,
  iebsCropShadow,
  iebsGradient,
  iebsSoftShadow,
  iebsPhotoLike
};

enum TIEWallPaperStyle : uint8_t { iewoNormal, iewoStretch, iewoTile };

// How the area outside the main image is marked.
enum TIESoftCropMode : uint8_t { iesfNone, iesfAlphaBlend, iesfGrid, iesfAdd };

// Mouse interaction modes (a 16-bit set; items 11 and above are kept as they
// are by the compatibility rule). miMovingScroll: with no button held, the
// pointer's place in the control scrolls the view.
enum TIEMouseInteractItems : uint8_t {
  miZoom,
  miScroll,
  miSelect,
  miSelectPolygon,
  miSelectCircle,
  miSelectZoom,
  miSelectMagicWand,
  miSelectLasso,
  miMoveLayers,
  miResizeLayers,
  miRotateLayers,
  miMovingScroll
};
using TIEMouseInteract = TSet<TIEMouseInteractItems, 16>;

enum TIESelectionOptionsItems : uint8_t {
  iesoAnimated,
  iesoSizeable,
  iesoMoveable,
  iesoFilled,
  iesoCutBorders,
  iesoMarkOuter,
  iesoCanScroll,
  iesoSelectTranspLayers,
  iesoDisableOneClickDeselect,
  iesoRightButtonSelectLayers,
  iesoRightButtonTerminatePolySelect
};
using TIESelectionOptions = TSet<TIESelectionOptionsItems, 16>;

// Coordinates of the selection calls: client area or bitmap.
enum TIESelectionBase : uint8_t { iesbClientArea, iesbBitmap };

enum TIEMagicWandMode : uint8_t { iewInclusive, iewExclusive, iewGlobal };

enum TIEGripShape : uint8_t { iegsBox, iegsCircle };

enum TIELayersResizeAspectRatio : uint8_t { iearDisabled, iearALTKey, iearAlways, iearAlwaysOnCornerGrip };

// Which grip of a layer or selection is being dragged.
enum TIEGrip : uint8_t {
  ieNone,
  ieLeftSide,
  ieRightSide,
  ieTopSide,
  ieBottomSide,
  ieTopLeft,
  ieTopRight,
  ieBottomRight,
  ieBottomLeft,
  ieRotationCenter
};

// What a mouse gesture did to a layer (the view's OnLayerNotify).
enum TIELayerEvent : uint8_t {
  ielSelected,
  ielMoved,
  ielResized,
  ielMoving,
  ielResizing,
  ielRotating,
  ielRotated,
  ielBeginResizing,
  ielBeginMoving
};

// Replace the selection, or add to it.
enum TIESelOp : uint8_t { iespReplace, iespAdd };

enum TIENavigatorOptionsItems : uint8_t { ienoMOUSEWHEELZOOM, ienoMARKOUTER };
using TIENavigatorOptions = TSet<TIENavigatorOptionsItems, 8>;

}  // namespace ie
