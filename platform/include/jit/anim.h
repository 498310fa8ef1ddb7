// The animation node: class "jit_anim_node", a placement in space.
//
// jit_object_new(gensym("jit_anim_node")) makes a node and registers it
// under a unique name (its attribute "name"; setting "name" registers it
// anew under that name). Attributes (float64 arrays; set them with
// object_attr_setdouble_array or object_attr_setvalueof, read them with
// object_attr_getdouble_array or object_attr_getvalueof):
//   "position" 3 (0 0 0)   "quat" 4, x y z w (0 0 0 1)   "scale" 3 (1 1 1)
//   "parentpos" 3 (0 0 0)  "parentquat" 4 (0 0 0 1)      "parentscale" 3 (1 1 1)
//   "worldtransform" 16, read-only: the world matrix, column-major (element
//        of row r, column c at index 4c + r), as of the last "update_node"
// Method "update_node" (no arguments) recomputes "worldtransform" as
//   W = T(parentpos) . R(parentquat) . S(parentscale) . T(position) . R(quat) . S(scale)
// that is the parent's placement applied after the node's own, each
// translation . rotation . scale. Quaternions are normalised for the
// product (a zero quaternion counts as no rotation); the stored values stay
// as given.
// Every change of an attribute notifies the node's clients with
// "attr_modified" and the attribute object as data.
#pragma once

#include "jit/common.h"
