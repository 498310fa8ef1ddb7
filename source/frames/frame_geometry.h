// Fixed sizes of the sensor's depth and colour frames.
//
// Included by files compiled for wider instruction sets: plain data only.
#pragma once

constexpr long kColorWidth = 1920;
constexpr long kColorHeight = 1080;
constexpr long kDepthWidth = 512;
constexpr long kDepthHeight = 424;
