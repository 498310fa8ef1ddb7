// The coordinate-mapping messages with random atoms, on an open box whose
// output settings (alignment, mirroring, unit, transform) are random too,
// with frames taken in between so the maps they read are live.
#include <string>
#include <vector>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tzfuzz::start_host();
  FuzzedDataProvider in(data, size);

  t_object* box = tzfuzz::new_box({});
  if (!box) {
    tzfuzz::free_box_and_check(nullptr);
    return 0;
  }
  auto number = [](t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
  };
  tzfuzz::send(box, "depthmap", {number(in.ConsumeIntegralInRange<int>(0, 2))});
  tzfuzz::send(box, "colormap", {number(in.ConsumeIntegralInRange<int>(0, 3))});
  tzfuzz::send(box, "skeleton", {number(in.ConsumeIntegralInRange<int>(0, 2))});
  tzfuzz::send(box, "align", {number(in.ConsumeIntegralInRange<int>(0, 2))});
  tzfuzz::send(box, "open", {});
  static const char* const settings[] = {"flipx", "distmeter", "rotatemethod", "position", "rotate", "rotatexyz",
                                         "quat", "scale", "align", "verbose"};
  static const char* const messages[] = {"pixeltoskel", "depthtoskel", "depthtocolor", "skeltodepth", "skeltocolor"};
  for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: tzfuzz::send(box, "bang", {}); break;
      case 1: tzfuzz::send(box, in.PickValueInArray(settings), tzfuzz::random_atoms(in, 4)); break;
      default: tzfuzz::send(box, in.PickValueInArray(messages), tzfuzz::random_atoms(in, 64)); break;
    }
  }
  tzfuzz::free_box_and_check(box);
  return 0;
}
