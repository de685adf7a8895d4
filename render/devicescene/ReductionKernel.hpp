#pragma once

#include <vector>

namespace klipo {

// The weights of a Lanczos (a = 3) reduction by a whole factor. With a whole
// factor every output pixel sits at the same place among its source pixels,
// so one list serves them all: output pixel i takes source pixel
// i · factor + first + k with weights[k]. The weights sum to 1. A factor of
// f has about 6·f taps; the GL pass takes up to 32 (factors up to 5).
struct ReductionKernel {
    int first = 0;
    std::vector<float> weights;

    static ReductionKernel lanczos(int factor);
};

}  // namespace klipo
