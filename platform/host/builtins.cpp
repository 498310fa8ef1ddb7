// The host's own classes, made on first use.
#include "host_internal.h"
#include "host_objects.h"

namespace tzhost_impl {

void make_matrix_class();
void make_mop_classes();
void make_anim_classes();
void make_patcher_classes();

void ensure_builtin_classes() {
  static bool made = false;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  if (made) return;
  made = true;  // before making them: making them looks classes up
  make_matrix_class();
  make_mop_classes();
  make_anim_classes();
  make_patcher_classes();
}

}  // namespace tzhost_impl
