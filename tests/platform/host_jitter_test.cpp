// The Jitter side of the host: the registry and attachments, matrices and
// data references, the matrix operator of a wrapper, the animation node
// and the parallel calculation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "method_cast.h"
#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tz_max.h"

namespace {

// A Jitter class whose objects record the notifications they get.
struct JitterListener {
  // The object header comes first, so a pointer to the struct is also a pointer to its header.
  // jit_class_new is given the full size of the struct.
  t_object ob;
  // Allocated by listener_new and deleted by listener_free.
  std::vector<std::string>* seen;
};

// Records one line per notification: the message, then " from " and the sender's name, or " from
// ?" when there is none, then the name that data answers to getname when data is non-null. An
// attribute change on position gives "attr_modified from <node name> position".
void* listener_notify(JitterListener* x, t_symbol* sender_name, t_symbol* msg, void* sender, void* data) {
  std::string line = msg->s_name;
  line += sender_name ? std::string(" from ") + sender_name->s_name : " from ?";
  if (data) line += std::string(" ") + static_cast<t_symbol*>(object_method(data, gensym("getname")))->s_name;
  x->seen->push_back(line);
  return nullptr;
}

void* listener_new() {
  // The class is created and registered only on the first call, through the static local's
  // initialiser.
  static t_class* c = [] {
    t_class* k = jit_class_new("test_listener", as_method(listener_new), nullptr, sizeof(JitterListener), 0);
    jit_class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
    jit_class_register(k);
    return k;
  }();
  auto* x = static_cast<JitterListener*>(jit_object_alloc(c));
  x->seen = new std::vector<std::string>;
  return x;
}

// The vector is deleted before the object is freed, because x cannot be read once it has been
// freed.
void listener_free(JitterListener* x) {
  delete x->seen;
  jit_object_free(x);
}

TEST(HostRegistry, ATakenNameAnswersWithItsHolder) {
  void* a = jit_object_new(gensym("jit_anim_node"));
  void* b = jit_object_new(gensym("jit_anim_node"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  t_symbol* name = jit_symbol_unique();
  EXPECT_NE(name, jit_symbol_unique());
  EXPECT_EQ(jit_object_register(a, name), a);
  // A name can be held by only one object. Registering b under a taken name returns the holder, a,
  // and b keeps a different name.
  EXPECT_EQ(jit_object_register(b, name), a);  // b stays under its own name
  EXPECT_EQ(jit_object_findregistered(name), a);
  EXPECT_NE(jit_object_findregisteredbyptr(b), name);
  // Registering under the empty symbol fails with null.
  EXPECT_EQ(jit_object_register(a, gensym("")), nullptr);
  EXPECT_EQ(jit_object_unregister(a), JIT_ERR_NONE);
  EXPECT_EQ(jit_object_findregistered(name), nullptr);
  EXPECT_EQ(jit_object_register(b, name), b);
  jit_object_free(b);
  EXPECT_EQ(jit_object_findregistered(name), nullptr);  // freeing unregisters
  jit_object_free(a);
}

TEST(HostRegistry, AttachedClientsGetAttributeChangesUntilDetachedOrFreed) {
  void* node = jit_object_new(gensym("jit_anim_node"));
  t_symbol* name = jit_attr_getsym(node, gensym("name"));
  ASSERT_NE(name, gensym(""));
  EXPECT_EQ(jit_object_findregistered(name), node);  // the node registered itself
  auto* l = static_cast<JitterListener*>(listener_new());
  EXPECT_EQ(jit_object_attach(gensym("no such name"), l), nullptr);
  // Attaching returns the object that holds the name, or null when no object holds it.
  EXPECT_EQ(jit_object_attach(name, l), node);
  EXPECT_EQ(jit_object_attach(name, l), node);  // once only
  double p[3] = {1, 2, 3};
  object_attr_setdouble_array(node, gensym("position"), 3, p);
  // The second attach added no second client, so the one change produces exactly one line.
  ASSERT_EQ(l->seen->size(), 1u);
  EXPECT_EQ((*l->seen)[0], "attr_modified from " + std::string(name->s_name) + " position");
  EXPECT_EQ(jit_object_detach(name, l), JIT_ERR_NONE);
  object_attr_setdouble_array(node, gensym("position"), 3, p);
  EXPECT_EQ(l->seen->size(), 1u);
  jit_object_attach(name, l);
  listener_free(l);  // a freed client is no longer called
  // The listener has been freed, so this change must not reach it.
  object_attr_setdouble_array(node, gensym("position"), 3, p);
  jit_object_free(node);
}

TEST(HostMatrix, AReferenceMatrixUsesTheGivenDataAndNeverFreesIt) {
  // Three float32 planes make 12 bytes per cell, 4 cells make a 48-byte row, and 2 rows make 96
  // bytes. This matches the strides and size set below.
  t_jit_matrix_info info{};
  info.type = gensym("float32");
  info.planecount = 3;
  info.dimcount = 2;
  info.dim[0] = 4;
  info.dim[1] = 2;
  info.dimstride[0] = 12;
  info.dimstride[1] = 48;
  info.size = 96;
  info.flags = JIT_MATRIX_DATA_REFERENCE | JIT_MATRIX_DATA_FLAGS_USE;
  void* m = jit_object_new(gensym("jit_matrix"), &info);
  ASSERT_NE(m, nullptr);
  // The pointer starts as a non-null marker, so the check below shows that getdata wrote null: a
  // reference matrix has no data until some is given.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(jit_object_method(m, _jit_sym_getdata, &data), nullptr);
  EXPECT_EQ(data, nullptr);
  alignas(16) float buffer[24] = {};
  EXPECT_EQ(jit_object_method(m, _jit_sym_data, buffer), nullptr);
  jit_object_method(m, _jit_sym_getdata, &data);
  EXPECT_EQ(data, buffer);
  t_jit_matrix_info back{};
  jit_object_method(m, _jit_sym_getinfo, &back);
  EXPECT_EQ(back.size, 96);
  EXPECT_EQ(back.dimstride[1], 48);
  EXPECT_EQ(back.flags, 0x8004);
  // Lock returns the previous state: locking returns 0 (it was unlocked), and unlocking returns 1.
  EXPECT_EQ(reinterpret_cast<intptr_t>(jit_object_method(m, _jit_sym_lock, 1)), 0);
  EXPECT_EQ(reinterpret_cast<intptr_t>(jit_object_method(m, _jit_sym_lock, 0)), 1);
  // Freeing a reference matrix must not free the stack buffer it pointed at.
  jit_object_free(m);  // ASan: the stack buffer is not freed
}

TEST(HostMatrix, AnOwningMatrixHasPackedZeroedData) {
  t_jit_matrix_info info{};
  info.type = gensym("long");
  info.planecount = 1;
  info.dimcount = 2;
  info.dim[0] = 5;
  info.dim[1] = 3;
  void* m = jit_object_new(gensym("jit_matrix"), &info);
  ASSERT_NE(m, nullptr);
  t_jit_matrix_info back{};
  jit_object_method(m, _jit_sym_getinfo, &back);
  // For a single-plane long matrix, a cell is 4 bytes, a row of 5 cells is 20 bytes, and 3 rows
  // make 60 bytes. data[14] is the last of the 15 cells.
  EXPECT_EQ(back.dimstride[0], 4);
  EXPECT_EQ(back.dimstride[1], 20);
  EXPECT_EQ(back.size, 60);
  int32_t* data = nullptr;
  jit_object_method(m, _jit_sym_getdata, &data);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[14], 0);
  EXPECT_NE(jit_object_method(m, _jit_sym_data, data), nullptr);  // owning matrices take no reference
  EXPECT_EQ(jit_attr_setsym(m, gensym("matrixname"), gensym("fred")), JIT_ERR_NONE);
  EXPECT_EQ(jit_attr_getsym(m, gensym("matrixname")), gensym("fred"));
  jit_object_free(m);
  info.type = gensym("int16");
  // An int16 matrix type is not accepted, so no matrix is created.
  EXPECT_EQ(jit_object_new(gensym("jit_matrix"), &info), nullptr);
}

// A wrapper class over a Jitter class with a variable number of outputs.
struct Wrapped {
  t_object ob;
  // Its offset is passed to max_jit_class_obex_setup, which locates the obex pointer inside each
  // wrapper object.
  void* obex;
};

struct Inner {
  t_object ob;
};

// Built once, on the first call. The inner Jitter class carries a jit_mop adornment made with the
// arguments 0 and -1, and the wrapper class gets the mop wrap, with bang handled by the wrapper,
// and the standard wrap.
t_class* wrapper_class() {
  static t_class* c = [] {
    t_class* j = jit_class_new("test_inner", nullptr, nullptr, sizeof(Inner), 0);
    jit_class_addadornment(j, static_cast<t_jit_object*>(jit_object_new(gensym("jit_mop"), 0, -1)));
    jit_class_register(j);
    t_class* k = class_new("test.wrapper", nullptr, nullptr, sizeof(Wrapped), nullptr, A_GIMME, 0);
    max_jit_class_obex_setup(k, offsetof(Wrapped, obex));
    max_jit_class_mop_wrap(k, j, MAX_JIT_MOP_FLAGS_OWN_BANG);
    max_jit_class_wrap_standard(k, j, 0);
    return k;
  }();
  return c;
}

TEST(HostMop, OutputsAreMatrixOutletsFromTheLeftAndSurviveFreedMatrices) {
  t_class* c = wrapper_class();
  // The live object count is read before the wrapper is made, so the check at the end shows that
  // every object made here was freed.
  size_t before = tzhost_api::live_object_count();
  auto* x = static_cast<Wrapped*>(max_jit_object_alloc(c, gensym("test_inner")));
  ASSERT_NE(x, nullptr);
  // The dumpout outlet is made before the matrix outlets, yet output 1 is still expected at outlet
  // 0 below.
  void* dumpout = outlet_new(x, nullptr);
  max_jit_obex_dumpout_set(x, dumpout);
  ASSERT_EQ(max_jit_mop_setup(x), JIT_ERR_NONE);
  max_jit_mop_inputs(x);
  ASSERT_EQ(max_jit_mop_variable_addoutputs(x, 3), JIT_ERR_NONE);
  ASSERT_EQ(max_jit_mop_outputs(x), JIT_ERR_NONE);
  void* mop = max_jit_obex_adornment_get(x, gensym("jit_mop"));
  ASSERT_NE(mop, nullptr);
  // Outputs are numbered from 1 to the 3 that were added, so 4 is refused.
  EXPECT_EQ(jit_mop_output_nolink(mop, 3), JIT_ERR_NONE);
  EXPECT_NE(jit_mop_output_nolink(mop, 4), JIT_ERR_NONE);

  std::vector<std::pair<long, std::string>> seen;
  tzhost_api::set_outlet_sink([&](t_object*, long k, t_symbol* s, long ac, const t_atom* av) {
    seen.emplace_back(k, std::string(s->s_name) + " " + (ac ? atom_getsym(av)->s_name : ""));
  });
  void* outputs = jit_object_method(mop, _jit_sym_getoutputlist);
  for (long i = 1; i <= 3; ++i) {
    void* io = jit_object_method(mop, _jit_sym_getoutput, i);
    ASSERT_NE(io, nullptr);
    void* matrix = max_jit_mop_getoutput(x, i);
    EXPECT_EQ(jit_object_method(io, _jit_sym_getmatrix), matrix);
    // The output list is indexed from 0, so output i sits at index i - 1.
    EXPECT_EQ(jit_object_method(outputs, _jit_sym_getindex, i - 1), matrix);
    t_symbol* name = jit_attr_getsym(io, _jit_sym_matrixname);
    EXPECT_EQ(jit_object_findregistered(name), matrix);
    t_atom a{};
    atom_setsym(&a, name);
    outlet_anything(max_jit_mop_io_getoutlet(io), _jit_sym_jit_matrix, 1, &a);
    EXPECT_EQ(seen.back(), std::make_pair(i - 1, "jit_matrix " + std::string(name->s_name)));
  }
  EXPECT_EQ(jit_object_method(mop, _jit_sym_getoutput, 4), nullptr);
  tzhost_api::set_outlet_sink(nullptr);

  // Replace output 2's matrix the way a rebuild does; a matrix freed first
  // leaves the output empty rather than dangling.
  void* io = jit_object_method(mop, _jit_sym_getoutput, 2);
  t_symbol* name = jit_attr_getsym(io, _jit_sym_matrixname);
  void* old = jit_object_method(io, _jit_sym_getmatrix);
  // The wrapper is detached from the name before the old matrix goes, so no notification reaches
  // it from a freed matrix.
  EXPECT_EQ(jit_object_detach(name, x), JIT_ERR_NONE);
  jit_object_unregister(old);
  EXPECT_EQ(jit_object_free(old), JIT_ERR_NONE);
  // After the old matrix is freed, the output reports null instead of the freed pointer.
  EXPECT_EQ(jit_object_method(io, _jit_sym_getmatrix), nullptr);
  EXPECT_EQ(max_jit_mop_getoutput(x, 2), nullptr);
  t_jit_matrix_info info;
  jit_matrix_info_default(&info);
  info.flags = JIT_MATRIX_DATA_REFERENCE;
  void* fresh = jit_object_new(gensym("jit_matrix"), &info);
  EXPECT_EQ(jit_object_register(fresh, name), fresh);
  // Hands the new matrix to the output. Null here means success.
  EXPECT_EQ(jit_object_method(io, _jit_sym_matrix, fresh), nullptr);
  // Attaching under the same name now returns the new holder, and max_jit_mop_getoutput sees it.
  EXPECT_EQ(jit_object_attach(name, x), fresh);
  EXPECT_EQ(max_jit_mop_getoutput(x, 2), fresh);

  max_jit_mop_free(x);
  // max_jit_mop_free runs first so the mop releases its matrices before the wrapper itself is
  // freed.
  max_jit_object_free(x);  // outside a free method: releases the memory too
  EXPECT_EQ(tzhost_api::live_object_count(), before);
}

// Applies a column-major 4 x 4 matrix to a point.
std::vector<double> apply(const double* m, double x, double y, double z) {
  // In a column-major 4 × 4, the translation sits in m[12] to m[14] and the three rows are read
  // across columns. A point (x, y, z) maps to m[0]x + m[4]y + m[8]z + m[12] for the first
  // coordinate.
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}

TEST(HostAnimNode, WorldTransformIsParentThenOwnEachTranslateRotateScale) {
  void* node = jit_object_new(gensym("jit_anim_node"));
  ASSERT_NE(node, nullptr);
  double pos[3] = {1, 0, 0}, quat[4] = {0, 0, std::sqrt(0.5), std::sqrt(0.5)}, scale[3] = {2, 2, 2};
  double ppos[3] = {0, 0, 5}, pquat[4] = {0, 0, 0, 2}, pscale[3] = {3, 3, 3};
  object_attr_setdouble_array(node, _jit_sym_position, 3, pos);
  object_attr_setdouble_array(node, _jit_sym_quat, 4, quat);
  object_attr_setdouble_array(node, _jit_sym_scale, 3, scale);
  object_attr_setdouble_array(node, _jit_sym_parentpos, 3, ppos);
  object_attr_setdouble_array(node, _jit_sym_parentquat, 4, pquat);
  object_attr_setdouble_array(node, _jit_sym_parentscale, 3, pscale);
  // The world transform is recomputed only when update_node is called, so each attribute change
  // below is followed by a call to update.
  method update = getfn(static_cast<t_object*>(node), _jit_sym_update_node);
  ASSERT_NE(update, nullptr);
  update(node);
  double w[16];
  ASSERT_EQ(object_attr_getdouble_array(node, _jit_sym_worldtransform, 16, w), 16);
  // (1,0,0): scale 2 -> (2,0,0), turn 90 about z -> (0,2,0), move -> (1,2,0);
  // parent: scale 3 -> (3,6,0), no turn (a non-unit identity quaternion), move -> (3,6,5).
  std::vector<double> p = apply(w, 1, 0, 0);
  EXPECT_NEAR(p[0], 3, 1e-12);
  EXPECT_NEAR(p[1], 6, 1e-12);
  EXPECT_NEAR(p[2], 5, 1e-12);
  // The bottom row of an affine column-major matrix is 0, 0, 0, 1. w[3] and w[15] check its first
  // and last entries.
  EXPECT_EQ(w[3], 0.0);
  EXPECT_EQ(w[15], 1.0);
  double zero[4] = {0, 0, 0, 0};
  // With a zero quaternion, (1,0,0) scales to (2,0,0) and moves to (3,0,0); the parent scale of 3
  // makes it (9,0,0), and the parent move sets z to 5.
  object_attr_setdouble_array(node, _jit_sym_quat, 4, zero);  // no rotation
  update(node);
  object_attr_getdouble_array(node, _jit_sym_worldtransform, 16, w);
  p = apply(w, 1, 0, 0);
  EXPECT_NEAR(p[0], 9, 1e-12);
  EXPECT_NEAR(p[1], 0, 1e-12);
  // The world transform is read-only here: setting it with 4 values is refused.
  EXPECT_NE(object_attr_setdouble_array(node, _jit_sym_worldtransform, 4, zero), MAX_ERR_NONE);
  jit_object_free(node);
}

struct BandLog {
  std::vector<long> first_rows;
  std::vector<long> counts;
};

void mark_rows(void* data, long dimcount, long* dim, long planecount, t_jit_matrix_info* info, char* bp,
               t_jit_parallel_ndim_worker* para) {
  // bp points at the first row of this band, and para->offset[1] is the band's first row in the
  // whole matrix. Each byte gets 1 + (absolute row % 200) added, so for row 250 it gets 51. A row
  // covered twice would hold twice that, and a row missed would stay 0.
  for (long r = 0; r < dim[1]; ++r) {
    unsigned char* row = reinterpret_cast<unsigned char*>(bp) + r * info->dimstride[1];
    for (long i = 0; i < dim[0]; ++i) row[i] = static_cast<unsigned char>(row[i] + 1 + (para->offset[1] + r) % 200);
  }
}

TEST(HostParallel, BandsCoverEveryRowOnceWithTheirRowOffset) {
  // The row counts include a single row, counts that do not divide evenly into bands, and 424.
  // Widths of 1 and 512 vary the row stride.
  for (long rows : {1L, 3L, 7L, 424L}) {
    for (long width : {1L, 512L}) {
      t_jit_matrix_info info{};
      info.type = gensym("char");
      info.planecount = 1;
      info.dimcount = 2;
      info.dim[0] = width;
      info.dim[1] = rows;
      info.dimstride[0] = 1;
      info.dimstride[1] = width;
      std::vector<unsigned char> data(static_cast<size_t>(width * rows), 0);
      long dim[2] = {width, rows};
      jit_parallel_ndim_simplecalc1(as_method(mark_rows), nullptr, 2, dim, 1, &info, reinterpret_cast<char*>(data.data()), 0);
      for (long r = 0; r < rows; ++r)
        for (long i = 0; i < width; ++i)
          ASSERT_EQ(data[static_cast<size_t>(r * width + i)], 1 + r % 200) << "rows " << rows << " width " << width;
    }
  }
}

}  // namespace

namespace {

// Each band writes its own rows; the number of bands and the threads that
// run them must not change a byte.
void fill_rows(void*, long, long* dim, long, t_jit_matrix_info* info, char* bp, t_jit_parallel_ndim_worker* para) {
  // Each element gets a value from its absolute row and its column, so any band written at the
  // wrong offset, or written twice with a different offset, changes the result.
  for (long r = 0; r < dim[1]; ++r) {
    auto* row = reinterpret_cast<uint32_t*>(bp + r * info->dimstride[1]);
    for (long i = 0; i < dim[0]; ++i) row[i] = static_cast<uint32_t>((para->offset[1] + r) * 7919 + i);
  }
}

// Fills a width × rows matrix of 32-bit cells. The stride is 4 bytes per cell and width × 4 bytes
// per row, packed as in filled's vector.
std::vector<uint32_t> filled(long width, long rows) {
  t_jit_matrix_info info{};
  info.type = gensym("long");
  info.planecount = 1;
  info.dimcount = 2;
  info.dim[0] = width;
  info.dim[1] = rows;
  info.dimstride[0] = 4;
  info.dimstride[1] = width * 4;
  std::vector<uint32_t> data(static_cast<size_t>(width * rows), 0);
  long dim[2] = {width, rows};
  jit_parallel_ndim_simplecalc1(as_method(fill_rows), nullptr, 2, dim, 1, &info, reinterpret_cast<char*>(data.data()), 0);
  return data;
}

TEST(HostParallel, AFixedPoolServesTwoCallersAtOnceWithAnyBandAndThreadCount) {
  tzhost_api::set_parallel_bands(1);
  // The reference is computed with a single band, before the thread count changes, so every later
  // result is compared with an unsplit run.
  const std::vector<uint32_t> reference = filled(512, 424);
  // Threads 1: the caller alone; 2: the caller and one worker; 0: and three.
  for (long threads : {1L, 2L, 0L}) {
    tzhost_api::set_parallel_threads(threads);
    for (long bands : {7L, 424L, 0L}) {
      tzhost_api::set_parallel_bands(bands);
      std::vector<uint32_t> a, b;
      // A second thread runs the same calculation 20 times while the main thread runs it 20 times,
      // so both callers share the pool at once.
      std::thread second([&b] {
        for (int i = 0; i < 20; ++i) b = filled(512, 424);
      });
      for (int i = 0; i < 20; ++i) a = filled(512, 424);
      second.join();
      EXPECT_EQ(a, reference) << "bands " << bands << " threads " << threads;
      EXPECT_EQ(b, reference) << "bands " << bands << " threads " << threads;
    }
  }
  // Started once, whatever the number of calls.
  EXPECT_EQ(tzhost_api::parallel_worker_threads(), 3u);
  // Setting both back to 0 leaves the band and thread counts at the settings used in the last
  // round of the loop for later tests.
  tzhost_api::set_parallel_bands(0);
  tzhost_api::set_parallel_threads(0);
}

}  // namespace

namespace {

TEST(HostFaults, MatrixCallsAnswerTheInjectedValueAfterTheSkippedCalls) {
  t_jit_matrix_info info;
  jit_matrix_info_default(&info);
  info.type = gensym("char");
  info.planecount = 4;
  info.dimcount = 2;
  info.dim[0] = 8;
  info.dim[1] = 2;
  void* m = jit_object_new(gensym("jit_matrix"), &info);
  ASSERT_NE(m, nullptr);
  // The third argument of set_host_fault counts the faulted calls and the fourth the calls let
  // through first, as the three getinfo results below show.
  ASSERT_TRUE(tzhost_api::set_host_fault("jit_matrix::getinfo", JIT_ERR_INVALID_OUTPUT, 1, 1));
  t_jit_matrix_info got{};
  // jit_object_method returns a pointer, and the error code travels as that pointer's integer
  // value.
  auto err = [](void* r) { return static_cast<t_jit_err>(reinterpret_cast<t_ptr_int>(r)); };
  EXPECT_EQ(err(jit_object_method(m, _jit_sym_getinfo, &got)), JIT_ERR_NONE);  // skipped
  EXPECT_EQ(err(jit_object_method(m, _jit_sym_getinfo, &got)), JIT_ERR_INVALID_OUTPUT);
  EXPECT_EQ(err(jit_object_method(m, _jit_sym_getinfo, &got)), JIT_ERR_NONE);  // count used up
  ASSERT_TRUE(tzhost_api::set_host_fault("jit_matrix::getdata", JIT_ERR_GENERIC));
  char* data = nullptr;
  EXPECT_EQ(err(jit_object_method(m, _jit_sym_getdata, &data)), JIT_ERR_GENERIC);
  // A faulted getdata leaves the output pointer null.
  EXPECT_EQ(data, nullptr);
  ASSERT_TRUE(tzhost_api::set_host_fault("jit_matrix::lock", 7, 1));
  EXPECT_EQ(reinterpret_cast<t_ptr_int>(jit_object_method(m, _jit_sym_lock, 1L)), 7);
  // The faulted lock returned 7 without locking, so this real lock reports the previous state as
  // 0, unlocked.
  EXPECT_EQ(reinterpret_cast<t_ptr_int>(jit_object_method(m, _jit_sym_lock, 1L)), 0);  // not locked by the fault
  // A call name the host does not know is refused.
  EXPECT_FALSE(tzhost_api::set_host_fault("jit_matrix::nothing", 1));
  tzhost_api::clear_host_faults();
  EXPECT_EQ(err(jit_object_method(m, _jit_sym_getdata, &data)), JIT_ERR_NONE);
  jit_object_free(m);
}

}  // namespace
