// Written by scripts/make-tables.py: do not edit; rerun the script.
//
// sin(pi u) on |u| <= 1/2 as u * p(u^2), p's coefficients in rising order:
// (-1)^k pi^(2k+1) / (2k+1)!, each rounded correctly to double. Evaluated by
// Horner's rule with basic operations only, the curve is the same on every
// platform.
#pragma once

namespace library_internal {

constexpr double kFadeSineCoefficients[12] = {
    0x1.921fb54442d18p+1,  // 3.141592653589793
    -0x1.4abbce625be53p+2,  // -5.16771278004997
    0x1.466bc6775aae2p+1,  // 2.5501640398773455
    -0x1.32d2cce62bd86p-1,  // -0.5992645293207921
    0x1.50783487ee782p-4,  // 0.08214588661112823
    -0x1.e3074fde8871fp-8,  // -0.0073704309457143504
    0x1.e8f434d018d63p-12,  // 0.00046630280576761255
    -0x1.6fadb9f155744p-16,  // -2.1915353447830217e-05
    0x1.aaec32af93359p-21,  // 7.952054001475513e-07
    -0x1.8a404211f9547p-26,  // -2.2948428997269873e-08
    0x1.2877020d52cf0p-31,  // 5.392664662608129e-10
    -0x1.7215f879e1ac9p-37,  // -1.0518471716932065e-11
};

}  // namespace library_internal
