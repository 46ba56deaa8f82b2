// A function sampled at equal steps, with nearest-sample lookup of a
// 2*pi-periodic argument and inverse lookup in an increasing table.
#ifndef GEOM_FUNTAB_H
#define GEOM_FUNTAB_H

#include "geom/real.h"

class FunTab {
private:
    Real* val;
    Real from;
    [[maybe_unused]] Real to;
    int step;
    Real interval;

public:
    FunTab(Real (*fkt)(Real), Real from_in, Real to_in, int step_in);
    ~FunTab();
    FunTab(const FunTab&) = delete;
    FunTab& operator=(const FunTab&) = delete;

    // The sample nearest to in, reduced into [0, 2*pi); the table must span
    // at least [0, 2*pi].
    const Real& GetVal(const Real& in) const;
    // The argument of the last sample not greater than in (increasing table).
    Real GetRezVal(const Real& in) const;
};

#endif
