// Single points between the output images (depth and colour, as `align` and
// `flipx` shape them) and world space (the world transform, in the output
// unit). Serves the coordinate messages and the skeleton's image joints.
#pragma once

#include "object/jit_tz_orvane.h"

// A point of the colour or depth output image, unrounded.
struct ImagePoint {
  float x;
  float y;
};

// A point of the depth output image with its depth in the output unit.
struct ImageDepthPoint {
  float x;
  float y;
  float depth;
};

// Nearest whole number, halves to even; NaN and infinities stay as they are.
float nearest_even(float v);
// nearest_even(v) lies in 0..last; never for NaN or infinities.
bool pixel_in_range(float v, float last);
// nearest_even(v) as a host long, saturated at the 32-bit range (NaN gives 0)
// so that no value converts out of range.
t_atom_long pixel_to_long(float v);
// A reply's pixel pair: the point's coordinates as pixel_to_long gives them
// when it was mapped, else 0 0.
void set_pixel_atoms(t_atom* out, bool mapped, float x, float y);
// A depth in millimetres as the runtime's unsigned 16-bit depth, truncated
// toward zero; false for NaN and for values outside 0..65535 after truncation.
bool depth_to_uint16(float millimetres, UINT16* depth);

// Depth-image pixel (x, y) with a depth in the output unit to a world point;
// false when the pixel has no depth-sensor pixel or lies off the table.
bool depth_pixel_to_world(const t_jit_tz_orvane* x, float px, float py, float depth, float world[3]);
// Depth-image pixel with a depth in the output unit to a colour-image point
// (mirrored, unrounded); false when the mapping fails.
bool depth_pixel_to_color(const t_jit_tz_orvane* x, float px, float py, float depth, ImagePoint* color);
// World point to a colour-image point (depth-image pixels while `align` is 1).
bool world_to_color_image(const t_jit_tz_orvane* x, const float world[3], ImagePoint* image);
// World point to a depth-image point (colour-image pixels while `align` is
// 2) and its depth in the output unit.
bool world_to_depth_image(const t_jit_tz_orvane* x, const float world[3], ImageDepthPoint* image);

// The workers of `skeltocolor` and `skeltodepth`: `groups` triplets of
// `argv` into `reply` (2 or 3 atoms per group, zeros for a failed group).
// True when any group failed.
bool jit_tz_orvane_map_skel_to_color(const t_jit_tz_orvane* x, long groups, const t_atom* argv, t_atom* reply);
bool jit_tz_orvane_map_skel_to_depth(const t_jit_tz_orvane* x, long groups, const t_atom* argv, t_atom* reply);

// The joints of one body, already in world space, as image points. A joint
// that cannot be mapped, or maps to a depth that is not finite, is mapped
// from its `fallback` position (the raw joint; null for none); when that
// fails too it gives zeros.
void jit_tz_orvane_joints_to_color(const t_jit_tz_orvane* x, const CameraSpacePoint* positions,
                                   const CameraSpacePoint* fallback, long count, ImagePoint* points);
void jit_tz_orvane_joints_to_depth(const t_jit_tz_orvane* x, const CameraSpacePoint* positions,
                                   const CameraSpacePoint* fallback, long count, ImageDepthPoint* points);
