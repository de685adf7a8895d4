#include "render/devicescene/ReductionKernel.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace klipo {
namespace {

// Output pixel i of a reduction by f is centred on source position (i + ½)·f;
// the taps reach three output pixels either side and mirror about it.
TEST(ReductionKernel, LanczosTapsAreCentredNormalisedAndSymmetric) {
    struct Case {
        int factor, first, count;
    } cases[] = {{2, -5, 12}, {3, -7, 17}};
    for (const Case& c : cases) {
        auto k = ReductionKernel::lanczos(c.factor);
        EXPECT_EQ(k.first, c.first) << c.factor;
        ASSERT_EQ(int(k.weights.size()), c.count) << c.factor;
        EXPECT_NEAR(std::accumulate(k.weights.begin(), k.weights.end(), 0.0), 1.0, 1e-6);
        for (size_t i = 0; i < k.weights.size(); ++i)
            EXPECT_NEAR(k.weights[i], k.weights[k.weights.size() - 1 - i], 1e-6) << c.factor << " tap " << i;
        EXPECT_LT(*std::min_element(k.weights.begin(), k.weights.end()), 0.0f);  // the negative lobes
    }
    // By one: the pixel itself.
    auto one = ReductionKernel::lanczos(1);
    float sum = 0;
    for (size_t i = 0; i < one.weights.size(); ++i) {
        sum += one.weights[i];
        if (one.first + int(i) != 0) {
            EXPECT_NEAR(one.weights[i], 0.0f, 1e-6);
        }
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6);
}

}  // namespace
}  // namespace klipo
