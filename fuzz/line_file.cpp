// line_file.cpp -- fuzz target for the robot riders' "ct03" line files.
//
// The input becomes a line file of a five-segment course; after loading,
// every kept line must have between 2 and line_max_points finite points
// and counters in range, and pruning and planning must run on it.
#include <cmath>

#include "fuzz_support.h"
#include "robots/line_store.h"

FUZZ_TARGET(line_file)
{
    fuzz_root_setup();
    fuzz_put("t/lines_expert", data, size);
    line_store st;
    line_store_init(&st, 2, 3);
    load_lines_from(&st, "@t/lines_expert");
    for (const line_slot& l : st.slots) {
        if (!slot_used(l))
            continue;
        if (point_count(l) < 2 || point_count(l) > line_max_points)
            fuzz_fail("line point count out of range");
        if (l.uses < 0 || l.uses > line_count_limit || l.failures < 0 || l.failures > line_count_limit ||
            l.sum_a < 0 || l.sum_a > line_sum_limit || l.sum_b < 0 || l.sum_b > line_sum_limit)
            fuzz_fail("line counters out of range");
        for (const line_point& p : l.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.speed))
                fuzz_fail("line point not finite");
    }
    analyze_lines(&st);
    return 0;
}
