/*
 * Maps clamped progress through a curve that runs from 0 to 1.
 */
#include "core/theme/Easing.hpp"

namespace klipo {

double apply(Easing easing, double t) {
    double u = t >= 0 ? t : 0;
    u = u < 1 ? u : 1;
    switch (easing) {
        case Easing::linear: return u;
        case Easing::easeIn: return u * u;
        case Easing::easeOut: return u * (2 - u);
        case Easing::easeInOut: {
            if (u < 0.5) return 2 * u * u;
            // Mirrors the first half, meeting it at 0.5: 0.25 gives 0.125, 0.75 gives 0.875.
            const double w = 2 - 2 * u;
            return 1 - 0.5 * (w * w);
        }
    }
    return u;
}

}  // namespace klipo
