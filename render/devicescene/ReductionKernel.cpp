#include "render/devicescene/ReductionKernel.hpp"

#include <cmath>
#include <numbers>

namespace klipo {

ReductionKernel ReductionKernel::lanczos(int factor) {
    ReductionKernel kernel;
    if (factor < 1) factor = 1;
    auto weight = [](double x) {
        if (std::fabs(x) < 1e-9) return 1.0;
        if (std::fabs(x) >= 3) return 0.0;
        double px = std::numbers::pi * x;
        return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    };
    // Source pixel i·f + d has its centre (d + ½ − f/2) / f output pixels
    // from the output pixel's centre.
    std::vector<double> w;
    int first = 0;
    bool started = false;
    for (int d = -3 * factor; d <= 3 * factor; ++d) {
        double x = (d + 0.5 - 0.5 * factor) / factor;
        if (std::fabs(x) >= 3) continue;
        if (!started) {
            first = d;
            started = true;
        }
        w.push_back(weight(x));
    }
    double sum = 0;
    for (double v : w) sum += v;
    kernel.first = first;
    for (double v : w) kernel.weights.push_back(static_cast<float>(v / sum));
    return kernel;
}

}  // namespace klipo
