// The coordinate messages: lists of triplets converted between depth-image
// pixels, colour-image pixels and world points, answered on dumpout under
// the message's own selector. They read the camera table and the alignment
// map that the frame step rewrites, so each runs under the box's lock.
#include <memory>
#include <new>

#include "frames/float_narrowing.h"
#include "frames/point_mapping.h"
#include "object/box_lock.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"

namespace {

// Atoms of one reply, sized by the message.
std::unique_ptr<t_atom[]> reply_atoms(long count) { return std::unique_ptr<t_atom[]>(new (std::nothrow) t_atom[count]); }

float read_coordinate(const t_atom* a) { return narrow_to_float(static_cast<double>(atom_getfloat(a))); }

// Warns once for the whole message, only while the wrapper is verbose, then
// answers on the wrapper's dumpout.
void finish(t_jit_tz_orvane* x, bool failed, const char* warning, t_symbol* s, long count, t_atom* reply) {
  if (failed && x->maxwrapper && x->maxwrapper->verbose) object_warn(reinterpret_cast<t_object*>(x), "%s", warning);
  if (x->maxwrapper) max_jit_obex_dumpout(x->maxwrapper, s, count, reply);
}

// Calls `convert(groups, reply)` under the lock when the message has a
// group and the sensor side is open.
template <typename Convert>
void answer_coordinates(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv, long atoms_per_group, const char* warning,
            Convert convert) {
  if (!x) return;
  BoxLock lock(x->maxwrapper);
  if (!x->isopen || !argv || argc < 3) return;
  const long groups = argc / 3;
  std::unique_ptr<t_atom[]> reply = reply_atoms(groups * atoms_per_group);
  if (!reply) return;
  const bool failed = convert(groups, reply.get());
  finish(x, failed, warning, s, groups * atoms_per_group, reply.get());
}

}  // namespace

void jit_tz_orvane_pixeltoskel(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {
  answer_coordinates(x, s, argc, argv, 3, "Unable to map depth coordinate to skeletonspace", [&](long groups, t_atom* reply) {
    bool failed = false;
    for (long g = 0; g < groups; ++g) {
      const t_atom* in = argv + 3 * g;
      float world[3] = {0.0f, 0.0f, 0.0f};
      if (!depth_pixel_to_world(x, read_coordinate(in), read_coordinate(in + 1), read_coordinate(in + 2), world)) {
        world[0] = world[1] = world[2] = 0.0f;
        failed = true;
      }
      for (int k = 0; k < 3; ++k) atom_setfloat(reply + 3 * g + k, world[k]);
    }
    return failed;
  });
}

void jit_tz_orvane_depthtocolor(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {
  answer_coordinates(x, s, argc, argv, 2, "Unable to map depth coordinate to colorspace", [&](long groups, t_atom* reply) {
    bool failed = false;
    for (long g = 0; g < groups; ++g) {
      const t_atom* in = argv + 3 * g;
      ImagePoint p = {0.0f, 0.0f};
      const bool mapped = depth_pixel_to_color(x, read_coordinate(in), read_coordinate(in + 1), read_coordinate(in + 2), &p);
      if (!mapped) failed = true;
      set_pixel_atoms(reply + 2 * g, mapped, p.x, p.y);
    }
    return failed;
  });
}

void jit_tz_orvane_skeltocolor(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {
  answer_coordinates(x, s, argc, argv, 2, "Unable to map skeleton coordinate to colorspace",
         [&](long groups, t_atom* reply) { return jit_tz_orvane_map_skel_to_color(x, groups, argv, reply); });
}

void jit_tz_orvane_skeltodepth(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {
  answer_coordinates(x, s, argc, argv, 3, "Unable to map skeleton coordinate to depthspace",
         [&](long groups, t_atom* reply) { return jit_tz_orvane_map_skel_to_depth(x, groups, argv, reply); });
}
