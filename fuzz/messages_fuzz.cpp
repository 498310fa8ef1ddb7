// Random atoms of every type and count to every attribute and method of a
// box, before and after `open`, with `bang` in between, as a patch's main
// thread delivers them. A box must survive any of it and leave nothing
// behind when freed.
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "tz_host_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tzfuzz::start_host();
  FuzzedDataProvider in(data, size);

  std::vector<t_atom> args = tzfuzz::random_atoms(in, 6);
  // Attribute arguments: "@NAME values...".
  if (in.ConsumeBool()) {
    t_atom name;
    atom_setsym(&name, gensym(("@" + in.ConsumeRandomLengthString(16)).c_str()));
    args.push_back(name);
    for (const t_atom& a : tzfuzz::random_atoms(in, 4)) args.push_back(a);
  }
  t_object* box = tzfuzz::new_box(args);
  if (!box) {
    tzfuzz::free_box_and_check(nullptr);
    return 0;
  }
  static const std::vector<std::string> names = tzhost_api::box_message_names(box);

  for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: tzfuzz::send(box, "open", {}); break;
      case 1: tzfuzz::send(box, "bang", {}); break;
      case 2: tzfuzz::send(box, "close", {}); break;
      default: {
        const std::string& selector = names[in.ConsumeIntegralInRange<size_t>(0, names.size() - 1)];
        tzfuzz::send(box, selector, tzfuzz::random_atoms(in, 8));
      }
    }
  }
  tzfuzz::free_box_and_check(box);
  return 0;
}
