// render_stats.cpp -- the drawing counts' record.
#include "render/render_stats.h"

render_stats rstats = {};
