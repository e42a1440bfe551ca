// ride_script.cpp -- fuzz target "ride_script": the input scripts of
// "vortrak-sim ride/race/timetrial --inputs".
//
// Whatever the bytes, a script that is read holds at most
// ride_max_script_entries entries, its times finite, not negative and in
// order, every control value in its range; a refused one says why and
// holds nothing.
#include <cmath>
#include <cstdlib>
#include <string>

#include "bike/ride.h"
#include "fuzz_support.h"

FUZZ_TARGET(ride_script)
{
    const std::string& root = fuzz_root_setup();
    fuzz_put("script.txt", data, size);
    std::string path = root + "script.txt";
    ride_script_entry* list = nullptr;
    int count = 0;
    char err[512] = "";
    if (!read_ride_script(path.c_str(), &list, &count, err, sizeof err)) {
        if (!err[0] || list || count)
            fuzz_fail("a refused script gave no reason or kept its entries");
        return 0;
    }
    if (count < 0 || count > ride_max_script_entries || (count > 0 && !list))
        fuzz_fail("a bad entry count");
    for (int i = 0; i < count; i++) {
        const ride_script_entry& e = list[i];
        if (!std::isfinite(e.time) || e.time < 0 || (i > 0 && e.time < list[i - 1].time))
            fuzz_fail("a time out of order");
        if (ride_controls_out_of_range(e.controls))
            fuzz_fail("a control value out of its range");
    }
    free(list);
    return 0;
}
