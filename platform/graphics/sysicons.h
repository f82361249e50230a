// The system's standard icons (the platform's LoadImage of a predefined
// icon id without a module), drawn by our own code at the size asked for.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/picture.h"

namespace plat {

// Predefined icon identifiers.
inline constexpr int32_t IDI_APPLICATION = 32512;
inline constexpr int32_t IDI_ERROR = 32513;
inline constexpr int32_t IDI_HAND = IDI_ERROR;

// The standard icon Id drawn at Width x Height (each at least 1; 0 takes 32):
// IDI_ERROR is a red disc with a white diagonal cross on a transparent
// ground. nullptr for an identifier this platform does not draw.
std::unique_ptr<TIcon> LoadSystemIcon(int32_t Id, int32_t Width, int32_t Height);

}  // namespace plat
