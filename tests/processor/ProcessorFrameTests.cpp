#include "processor/TorvexProcessor.h"

#include <gtest/gtest.h>

namespace torvex
{
namespace
{

TEST (ProcessorFrame, FreshInstanceReportsItsIdentityAndZeroLatency)
{
    TorvexProcessor processor;
    EXPECT_EQ (processor.getName(), "Brannoway Torvex");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.1);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

} // namespace
} // namespace torvex
