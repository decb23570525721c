#include "Host/Support/CoreCount.h"

#include <gtest/gtest.h>

namespace VL::Host
{

// A container's CPU limit in cgroup v2's words: whole cores, at least one; no
// limit where the quota is "max" or the text is none.
TEST(CoreCountTest, ACpuQuotaGivesWholeCores)
{
    const struct
    {
        const char* mText;
        std::optional<unsigned int> mCores;
    } cases[] = {{"max 100000", std::nullopt}, {"200000 100000", 2u}, {"150000 100000", 1u},
                 {"50000 100000", 1u},         {"800000 50000", 16u}, {"0 100000", std::nullopt},
                 {"12x 100000", std::nullopt}, {"", std::nullopt},    {"100000 0", std::nullopt},
                 {"100000", std::nullopt}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CoreCount::FromCpuMax(c.mText), c.mCores) << '"' << c.mText << '"';
    }
    EXPECT_GE(CoreCount::Available(), 1u);
}

} // namespace VL::Host
