// Symbols interned once at load, so that the rest of the external compares
// and sends them without looking them up again.
#pragma once

#include "tz_max.h"

extern t_symbol* g_sym_tz_orvane;  // the Jitter class name
extern t_symbol* g_sym_gldepth;
extern t_symbol* g_sym_atom_long;
extern t_symbol* g_sym_idkinect;
extern t_symbol* g_sym_colorfov;
extern t_symbol* g_sym_depthfov;
extern t_symbol* g_sym_silenceprecise;
extern t_symbol* g_sym_silencevague;
extern t_symbol* g_sym_floor;
extern t_symbol* g_sym_accel;
extern t_symbol* g_sym_elevation;
extern t_symbol* g_sym_soundinfo;
extern t_symbol* g_sym_left;
extern t_symbol* g_sym_right;
extern t_symbol* g_sym_pose;
extern t_symbol* g_sym_points2d;
extern t_symbol* g_sym_points2ddepth;
extern t_symbol* g_sym_boundsdepth;
extern t_symbol* g_sym_haircolor;
extern t_symbol* g_sym_skincolor;
extern t_symbol* g_sym_shapeunits;
extern t_symbol* g_sym_animunits;
extern t_symbol* g_sym_vertices;
extern t_symbol* g_sym_triangles;
extern t_symbol* g_sym_indices;
extern t_symbol* g_sym_modelstatus;
extern t_symbol* g_sym_speech;
extern t_symbol* g_sym_recognize;
extern t_symbol* g_sym_interfere;
extern t_symbol* g_sym_speech_error_interfere;  // "/speech/error/interfere"
extern t_symbol* g_sym_noise;
extern t_symbol* g_sym_nosignal;
extern t_symbol* g_sym_tooloud;
extern t_symbol* g_sym_tooquiet;
extern t_symbol* g_sym_toofast;
extern t_symbol* g_sym_tooslow;

void intern_cached_symbols();
