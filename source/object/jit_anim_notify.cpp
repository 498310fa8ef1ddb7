// Mirroring the attached animation object: its placement changes become
// this object's own.
#include <algorithm>
#include <vector>

#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"

namespace {

bool is_mirrored_attribute(t_symbol* name) {
  static const char* const kMirrored[] = {"position",  "scale",     "quat",        "rotate",
                                          "rotatexyz", "parentpos", "parentscale", "parentquat"};
  for (const char* m : kMirrored) {
    if (name == gensym(m)) return true;
  }
  return false;
}

// Objects whose mirroring is running on this thread. Setting a mirrored
// attribute pushes it to this object's node, which notifies its own
// clients; when animation objects are attached in a ring (or to this
// object's own node) that would come back here without end.
thread_local std::vector<const void*> t_mirroring;

class MirroringScope {
 public:
  explicit MirroringScope(const void* x) { t_mirroring.push_back(x); }
  ~MirroringScope() { t_mirroring.pop_back(); }
  MirroringScope(const MirroringScope&) = delete;
  MirroringScope& operator=(const MirroringScope&) = delete;
  static bool active(const void* x) {
    return std::find(t_mirroring.begin(), t_mirroring.end(), x) != t_mirroring.end();
  }
};

}  // namespace

void jit_tz_orvane_notify(t_jit_tz_orvane* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
  if (!x || !s || s != x->anim || s == _jit_sym_nothing || msg != _jit_sym_attr_modified || !data) return;
  if (MirroringScope::active(x)) return;
  t_symbol* name = static_cast<t_symbol*>(object_method(data, _jit_sym_getname));
  if (!name || !is_mirrored_attribute(name)) return;

  long ac = 0;
  t_atom* av = nullptr;
  object_attr_getvalueof(sender, name, &ac, &av);
  if (!av) return;
  t_max_err err = MAX_ERR_GENERIC;
  if (ac > 0) {
    MirroringScope scope(x);
    err = object_attr_setvalueof(x, name, ac, av);
  }
  sysmem_freeptr(av);
  // A refused value (one that is not finite) leaves nothing to show.
  if (err != MAX_ERR_NONE) return;

  if (x->maxwrapper) notify_attr_modified(x->maxwrapper, name);
}
