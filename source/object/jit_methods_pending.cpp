// The coordinate messages come with the coordinate mapping; until then
// they answer with nothing.
#include "object/jit_tz_orvane.h"

void jit_tz_orvane_pixeltoskel(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}
void jit_tz_orvane_depthtocolor(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}
void jit_tz_orvane_skeltodepth(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}
void jit_tz_orvane_skeltocolor(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}
