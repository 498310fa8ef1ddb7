// The attributes of a box and its Jitter object as one list, for tzhost's
// `attributes` command and the reference it keeps current.
#include "host_objects.h"

namespace tzhost_api {

std::vector<BoxAttribute> box_attributes(t_object* box) {
  using namespace tzhost_impl;
  std::vector<BoxAttribute> out;
  if (!is_live(box)) return out;
  ObjectData* d = data_of(box);
  void* jitob = d && d->jitob && d->jitob != box ? d->jitob : nullptr;
  for (void* holder : {static_cast<void*>(box), jitob}) {
    t_class* c = holder ? class_of(holder) : nullptr;
    if (!c) continue;
    std::vector<t_object*> attrs;
    {
      std::lock_guard<std::recursive_mutex> guard(model_lock());
      attrs = c->attrs;
    }
    for (t_object* attr : attrs) {
      BoxAttribute entry;
      entry.of_jitter_object = holder == jitob;
      attr_info(attr, entry.info);
      long argc = 0;
      t_atom* argv = nullptr;
      if (attr_get(holder, attr, &argc, &argv, Caller::Patch) == MAX_ERR_NONE) {
        entry.readable = true;
        if (argv && argc > 0) entry.value.assign(argv, argv + argc);
      }
      if (argv) sysmem_freeptr(argv);
      out.push_back(std::move(entry));
    }
  }
  return out;
}

}  // namespace tzhost_api
