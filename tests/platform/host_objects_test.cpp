// The host's object model: classes, message bindings, the low-priority
// queue with usurping, attributes with their flags and filters, outlets.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "method_cast.h"
#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tz_max.h"

namespace {

// Instance layout for class "thing". The host passes &ob around as the object, so the t_object
// header must stay the first member, and sizeof(Thing) is the size the host allocates.
struct Thing {
  t_object ob;
  // Slot whose offset is given to max_jit_class_obex_setup; the host fills it at allocation, so it
  // is non-null even when thing_new never runs.
  void* obex;
  char mode;          // char attribute, clip 0..2, usurping-low set
  float level;        // float32, clip 1.17549435e-38 .. 3.4e38
  int32_t locked;     // opaque to everyone
  int32_t internal;   // opaque to the user only
  double pos[3];      // fixed array
  // Made before the two outlets, so it ends up as the rightmost outlet (index 2), and attribute
  // get replies leave through it.
  void* dumpout;
  // Outlets are numbered right to left by creation, so outlets[1] (made last) is index 0 and
  // outlets[0] is index 1.
  void* outlets[2];
  // Ordered log of method calls. thing_new allocates it and thing_free deletes it, so an object
  // made by object_alloc alone starts with it null.
  std::vector<std::string>* calls;
};

// Records each thing_free call. It is global because the object it would live in is already gone
// once the free has happened.
std::vector<std::string> g_freed;

// Renders the selector and atoms as space-separated text, so a null selector still leaves a
// leading space. For example, "mode_set " plus one long 0 gives "mode_set  0" with two spaces.
// Floats go through std::to_string, so 0.5 becomes "0.500000", and atoms of any other type add
// only their space.
std::string atoms_str(t_symbol* s, long argc, const t_atom* argv) {
  std::string out = s ? s->s_name : "";
  for (long i = 0; i < argc; ++i) {
    out += ' ';
    if (argv[i].a_type == A_LONG) out += std::to_string(static_cast<long long>(argv[i].a_w.w_long));
    else if (argv[i].a_type == A_FLOAT) out += std::to_string(static_cast<double>(argv[i].a_w.w_float));
    else if (argv[i].a_type == A_SYM) out += argv[i].a_w.w_sym->s_name;
  }
  return out;
}

// Declared ahead because thing_class names thing_new while thing_new calls thing_class.
void* thing_new(t_symbol*, long argc, t_atom* argv);
void thing_free(Thing* x) { g_freed.push_back("freed"); delete x->calls; }
void thing_gimme(Thing* x, t_symbol* s, long argc, t_atom* argv) { x->calls->push_back("now " + atoms_str(s, argc, argv)); }
void thing_low(Thing* x, t_symbol* s, long argc, t_atom* argv) { x->calls->push_back("low " + atoms_str(s, argc, argv)); }
void thing_bang(Thing* x) { x->calls->push_back("bang"); }
// Custom setter that runs after the clip filter, so it only sees values in 0..2. It stores the
// first atom narrowed to char, and with no atoms it only logs.
t_max_err mode_set(Thing* x, t_object*, long argc, t_atom* argv) {
  x->calls->push_back("mode_set " + atoms_str(nullptr, argc, argv));
  if (argc > 0) x->mode = static_cast<char>(atom_getlong(argv));
  return 0;
}

// A function-local static built by a lambda, so the class is created and registered once however
// often SetUp, thing_new or a test calls this.
t_class* thing_class() {
  static t_class* c = [] {
    t_class* k = class_new("thing", as_method(thing_new), as_method(thing_free), sizeof(Thing), nullptr, A_GIMME, 0);
    max_jit_class_obex_setup(k, offsetof(Thing, obex));
    // "now" runs at once, while "low" is queued on every send.
    class_addmethod(k, as_method(thing_gimme), "now", A_GIMME, 0);
    class_addmethod(k, as_method(thing_low), "low", A_DEFER_LOW, 0);
    // Bound A_USURP_LOW: a new "usurp" replaces the pending "usurp" in its queue slot. "other"
    // shares the same function but is usurped separately by its own selector.
    class_addmethod(k, as_method(thing_low), "usurp", A_USURP_LOW, 0);
    class_addmethod(k, as_method(thing_low), "other", A_USURP_LOW, 0);
    class_addmethod(k, as_method(thing_bang), "bang", 0);
    // Shared by the scalar attributes: gets are deferred and sets are usurping-deferred, so
    // attribute messages take effect only when the low-priority queue runs.
    long flags = ATTR_GET_DEFER_LOW | ATTR_SET_USURP_LOW;
    t_object* a = attr_offset_new("mode", gensym("char"), flags, nullptr, as_method(mode_set), offsetof(Thing, mode));
    // Clip to 0..2 with both the minimum and the maximum enabled; 9 becomes 2 and -3 becomes 0.
    attr_addfilter_clip(a, 0, 2, 1, 1);
    class_addattr(k, a);
    // The bounds are the smallest normal float and FLT_MAX, so sending 0 stores the lower bound.
    a = attr_offset_new("level", gensym("float32"), flags, nullptr, nullptr, offsetof(Thing, level));
    attr_addfilter_clip(a, 1.17549435e-38, 3.4028235e38, 1, 1);
    class_addattr(k, a);
    class_addattr(k, attr_offset_new("locked", gensym("long"), flags | ATTR_SET_OPAQUE, nullptr, nullptr,
                                     offsetof(Thing, locked)));
    // ATTR_SET_OPAQUE_USER refuses messages from the patch but lets object_attr_setlong from code
    // through. The plain ATTR_SET_OPAQUE on "locked" refuses both.
    class_addattr(k, attr_offset_new("internal", gensym("long"), flags | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(Thing, internal)));
    // The count offset is 0, so there is no length member and the array always reports 3 elements.
    // Its flags are 0, unlike the scalar attributes.
    class_addattr(k, attr_offset_array_new("pos", gensym("float64"), 3, 0, nullptr, nullptr, 0, offsetof(Thing, pos)));
    // Registered as a box class so box_new("thing") can find it by name.
    class_register(CLASS_BOX, k);
    return k;
  }();
  return c;
}

// The order matters. calls must exist before max_jit_attr_args, because mode_set logs into it.
// dumpout must be created first so it is rightmost, and it is registered so attribute replies go
// out on it.
void* thing_new(t_symbol*, long argc, t_atom* argv) {
  auto* x = static_cast<Thing*>(object_alloc(thing_class()));
  x->calls = new std::vector<std::string>;
  x->dumpout = outlet_new(x, nullptr);
  max_jit_obex_dumpout_set(x, x->dumpout);
  x->outlets[0] = outlet_new(x, nullptr);
  x->outlets[1] = outlet_new(x, nullptr);
  // Applies @-attributes from the creation arguments at once and in order.
  max_jit_attr_args(x, argc, argv);
  return x;
}

struct Traffic {
  t_object* owner;
  long outlet;
  std::string text;
};

// SetUp makes sure the class exists and captures outlet and console output into vectors. TearDown
// drains the queue before removing the sinks, so no deferred call carries into the next test.
class HostObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    thing_class();
    tzhost_api::set_outlet_sink([this](t_object* o, long k, t_symbol* s, long ac, const t_atom* av) {
      traffic.push_back({o, k, atoms_str(s, ac, av)});
    });
    tzhost_api::set_console_sink([this](tzhost_api::ConsoleKind, const std::string& line) { console.push_back(line); });
  }
  void TearDown() override {
    tzhost_api::run_low_priority_queue();
    tzhost_api::set_outlet_sink(nullptr);
    tzhost_api::set_console_sink(nullptr);
  }
  // Creates through box_new, the way a patch does, passing args as creation arguments.
  Thing* make(std::vector<t_atom> args = {}) {
    auto* x = reinterpret_cast<Thing*>(tzhost_api::box_new("thing", static_cast<long>(args.size()), args.data()));
    return x;
  }
  // Delivers through box_message, which honours the deferral flags; object_method does not.
  void send(Thing* x, const char* sel, std::vector<t_atom> args = {}) {
    tzhost_api::box_message(&x->ob, gensym(sel), static_cast<long>(args.size()), args.data());
  }
  static t_atom L(t_atom_long v) {
    t_atom a{};
    atom_setlong(&a, v);
    return a;
  }
  static t_atom F(double v) {
    t_atom a{};
    atom_setfloat(&a, v);
    return a;
  }
  static t_atom S(const char* v) {
    t_atom a{};
    atom_setsym(&a, gensym(v));
    return a;
  }
  std::vector<Traffic> traffic;
  std::vector<std::string> console;
};

// before is recorded so the test can check that allocating and freeing leaves the live count
// unchanged.
TEST_F(HostObjects, ObjectsAreZeroedAfterTheHeaderAndFreedOnce) {
  size_t before = tzhost_api::live_object_count();
  g_freed.clear();
  auto* x = static_cast<Thing*>(object_alloc(thing_class()));
  ASSERT_NE(x, nullptr);
  EXPECT_NE(x->obex, nullptr);  // the host's obex pointer
  EXPECT_EQ(x->mode, 0);
  EXPECT_EQ(x->pos[2], 0.0);
  // object_alloc does not run thing_new, so calls is still zero here and is set below so
  // thing_free has a log to delete.
  EXPECT_EQ(x->calls, nullptr);
  x->calls = new std::vector<std::string>;
  EXPECT_EQ(object_classname(x), gensym("thing"));
  object_free(x);
  EXPECT_EQ(g_freed.size(), 1u);
  EXPECT_EQ(tzhost_api::live_object_count(), before);
  EXPECT_EQ(object_free(x), MAX_ERR_INVALID_PTR);  // a freed pointer is not an object any more
}

// Trace: the two "low" sends, usurp 1 and other 7 are queued, and usurp 2 takes the slot of usurp
// 1. That leaves 4 pending, not 5.
TEST_F(HostObjects, BindingsRunAtOnceOrFromTheQueueWithUsurping) {
  Thing* x = make();
  send(x, "now", {L(1)});
  send(x, "bang");
  send(x, "low", {L(1)});
  send(x, "low", {L(2)});
  send(x, "usurp", {L(1)});
  send(x, "other", {L(7)});
  send(x, "usurp", {L(2)});
  EXPECT_EQ(*x->calls, (std::vector<std::string>{"now now 1", "bang"}));
  EXPECT_EQ(tzhost_api::pending_low_priority(), 4u);
  tzhost_api::run_low_priority_queue();
  // The newer usurping call replaced the pending one, in its place.
  EXPECT_EQ(*x->calls, (std::vector<std::string>{"now now 1", "bang", "low low 1", "low low 2", "low usurp 2",
                                                 "low other 7"}));
  // Code calls a deferred method at once.
  t_atom a = L(5);
  // object_method bypasses the queue even for an A_USURP_LOW binding.
  object_method(x, gensym("usurp"), 1, &a);
  EXPECT_EQ(x->calls->back(), "low usurp 5");
  object_free(x);
}

// Both the "low" call and the usurping "mode" set are pending when box_free removes them.
TEST_F(HostObjects, FreeingDropsPendingCalls) {
  Thing* x = make();
  send(x, "low", {L(1)});
  send(x, "mode", {L(1)});
  tzhost_api::box_free(&x->ob);
  EXPECT_EQ(tzhost_api::pending_low_priority(), 0u);
  tzhost_api::run_low_priority_queue();  // ASan: nothing touches the freed object
}

// Trace: 9 clips to 2 and is queued, then -3 clips to 0 and replaces it, so mode is still 0 and
// mode_set later runs once with 0. The float 1.7 stored into the char attribute reads back as 1.
TEST_F(HostObjects, AttributeMessagesAreClippedUsurpedAndAnsweredOnDumpout) {
  Thing* x = make();
  send(x, "mode", {L(9)});
  send(x, "mode", {L(-3)});
  EXPECT_EQ(x->mode, 0);
  tzhost_api::run_low_priority_queue();
  EXPECT_EQ(*x->calls, (std::vector<std::string>{"mode_set  0"}));
  send(x, "mode", {F(1.7)});
  send(x, "level", {L(0)});  // a float attribute clips an integer as a float
  send(x, "getmode");
  send(x, "getlevel");
  tzhost_api::run_low_priority_queue();
  EXPECT_EQ(x->mode, 1);
  EXPECT_FLOAT_EQ(x->level, 1.17549435e-38f);
  ASSERT_EQ(traffic.size(), 2u);
  EXPECT_EQ(traffic[0].outlet, 2);  // dumpout was made first: rightmost of three
  EXPECT_EQ(traffic[0].text, "mode 1");
  // std::to_string prints 1.17549435e-38 as "0.000000", so only the prefix is compared.
  EXPECT_EQ(traffic[1].text.substr(0, 6), "level ");
  object_free(x);
}

// Messages to both attributes are refused. From code, only "internal" accepts the value, and it is
// stored without queueing.
TEST_F(HostObjects, OpaqueAttributesRefuseMessagesAndOnlyOpaqueToTheUserTakesCode) {
  Thing* x = make();
  send(x, "locked", {L(4)});
  send(x, "internal", {L(4)});
  tzhost_api::run_low_priority_queue();
  EXPECT_EQ(x->locked, 0);
  EXPECT_EQ(x->internal, 0);
  EXPECT_NE(object_attr_setlong(x, gensym("locked"), 4), MAX_ERR_NONE);
  EXPECT_EQ(object_attr_setlong(x, gensym("internal"), 4), MAX_ERR_NONE);
  EXPECT_EQ(x->locked, 0);
  EXPECT_EQ(x->internal, 4);  // at once, without the queue
  EXPECT_EQ(object_attr_getlong(x, gensym("internal")), 4);
  object_free(x);
}

// "ignored" comes before the first @-symbol and is skipped. @mode 2 is overridden by @mode 1, @pos
// fills only two of its three slots, and @nosuch posts an error. The offset function returns the
// index of the first @-symbol: 2 in {a,1,@x,2}, and argc (2) when none is seen.
TEST_F(HostObjects, AttributeArgumentsApplyAtOnceInOrder) {
  Thing* x = make({S("ignored"), S("@mode"), L(2), S("@pos"), F(1), F(2), S("@mode"), L(1), S("@nosuch"), L(3)});
  EXPECT_EQ(tzhost_api::pending_low_priority(), 0u);
  EXPECT_EQ(x->mode, 1);
  EXPECT_EQ(x->pos[0], 1.0);
  EXPECT_EQ(x->pos[1], 2.0);
  EXPECT_EQ(x->pos[2], 0.0);
  EXPECT_EQ(console, (std::vector<std::string>{"error: thing: doesn't understand \"@nosuch\""}));
  t_atom av[4] = {S("a"), L(1), S("@x"), L(2)};
  EXPECT_EQ(max_jit_attr_args_offset(4, av), 2);
  EXPECT_EQ(max_jit_attr_args_offset(2, av), 2);
  object_free(x);
}

// Reading into 5 doubles returns 3 and leaves back[3] at 9. getvalueof allocates ac atoms that the
// caller frees, and the attribute object answers getname, gettype and getoffset.
TEST_F(HostObjects, ValuesFromCodeAndArraysKeepTheirLength) {
  Thing* x = make();
  double v[3] = {4, 5, 6};
  EXPECT_EQ(object_attr_setdouble_array(x, gensym("pos"), 3, v), MAX_ERR_NONE);
  double back[5] = {0, 0, 0, 9, 9};
  EXPECT_EQ(object_attr_getdouble_array(x, gensym("pos"), 5, back), 3);
  EXPECT_EQ(back[2], 6.0);
  EXPECT_EQ(back[3], 9.0);
  long ac = 0;
  t_atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(x, gensym("pos"), &ac, &av), MAX_ERR_NONE);
  EXPECT_EQ(ac, 3);
  sysmem_freeptr(av);
  EXPECT_EQ(object_attr_get(x, gensym("nosuch")), nullptr);
  t_object* attr = object_attr_get(x, gensym("pos"));
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(object_method(attr, gensym("getname")), gensym("pos"));
  EXPECT_EQ(object_method(attr, gensym("gettype")), gensym("float64"));
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(attr, gensym("getoffset"))),
            static_cast<intptr_t>(offsetof(Thing, pos)));
  object_free(x);
}

TEST_F(HostObjects, LaterOutletsGoToTheLeft) {
  Thing* x = make();
  outlet_int(x->outlets[1], 3);
  outlet_float(x->outlets[0], 0.5);
  outlet_anything(x->dumpout, gensym("close"), 0, nullptr);
  ASSERT_EQ(traffic.size(), 3u);
  EXPECT_EQ(traffic[0].outlet, 0);
  EXPECT_EQ(traffic[0].text, "int 3");
  EXPECT_EQ(traffic[1].outlet, 1);
  EXPECT_EQ(traffic[2].outlet, 2);
  // Three outlets in all: dumpout and the two in outlets.
  EXPECT_EQ(tzhost_api::box_outlet_count(&x->ob), 3);
  object_free(x);
}

TEST_F(HostObjects, UnknownMessagesArePostedWithTheObject) {
  Thing* x = make();
  send(x, "frobnicate");
  EXPECT_EQ(console, (std::vector<std::string>{"error: thing: doesn't understand \"frobnicate\""}));
  object_free(x);
}

// runs is static because the unary + turns the captureless lambda into a plain function pointer,
// which cannot capture. Two sets before a run give one call, and freeing a set qelem drops its
// run.
TEST_F(HostObjects, QelemsRunOnceHoweverOftenSet) {
  static int runs = 0;
  runs = 0;
  t_qelem q = qelem_new(nullptr, as_method(+[](void*) { ++runs; }));
  qelem_set(q);
  qelem_set(q);
  tzhost_api::run_low_priority_queue();
  EXPECT_EQ(runs, 1);
  qelem_set(q);
  qelem_free(q);  // drops the pending run
  tzhost_api::run_low_priority_queue();
  EXPECT_EQ(runs, 1);
}

}  // namespace
