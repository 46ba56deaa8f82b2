/*
 * Fills a table of samples once in the constructor and answers both lookups from it without
 * calling the function again.
 */
#include "geom/funtab.h"

#include <cmath>

FunTab::FunTab(Real (*fkt)(Real), Real from_in, Real to_in, int step_in)
    : val(nullptr), from(from_in), to(to_in), step(step_in), interval((to_in - from_in) / step_in) {
    // Both ends are sampled, so `step` intervals need one entry more.
    val = new Real[step + 1];
    for (int i = 0; i <= step; i++) val[i] = fkt(interval * i + from);
}

FunTab::~FunTab() { delete[] val; }

const Real& FunTab::GetVal(const Real& in) const {
    const Real two_pi = 6.283185307179586;
    // fmod keeps the sign of its argument: -1 stays -1 and needs one turn added to become about
    // 5.283.
    Real r = std::fmod(in, two_pi);
    while (r < 0) r += two_pi;
    int index = (int)((r - from) / interval + 0.5);
    if (index < 0) index = 0;
    if (index > step) index = step;
    return val[index];
}

Real FunTab::GetRezVal(const Real& in) const {
    int lo = 0, hi = step, mid = step / 2;
    if (mid != 0) {
        // Bisection: lo and hi close in until they are neighbours, which only works on increasing
        // values.
        do {
            if (in < val[mid])
                hi = mid;
            else
                lo = mid;
            mid = (lo + hi) / 2;
        } while (mid != lo);
    }
    return interval * mid + from;
}
