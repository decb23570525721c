#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "VorelLibrary.h"

namespace VL::Host
{
namespace
{

constexpr double kRate = 48000.0;
constexpr unsigned int kFrames = 24000; // 0.5 s
// The automation moves over [0.1 s, 0.3 s).
constexpr double kRideStart = 0.1;
constexpr double kRideEnd = 0.3;

// A 440 Hz mono sine on one track into a stereo master; inTrack holds the
// track's automated fields, inBuses the buses.
std::string ProjectText(const std::string& inTrack, const std::string& inBuses = "[]",
                        const char* inAutomation = "smooth")
{
    return std::string(R"({"rate": 48000, "automation": ")") + inAutomation + R"(",
      "sources": {"tone": {"signal": "sine", "frequency": 440, "amplitude": 0.5, "duration": 1, "channels": 1}},
      "sequences": [{"name": "main", "duration": 1,
        "tracks": [{"layout": "mono", "clips": [{"source": "tone"}], )" +
           inTrack + R"(}], "buses": )" + inBuses + "}]}";
}

// The master's two channels over the first kFrames frames, in blocks of 1000.
std::vector<std::vector<double>> Render(const std::string& inText,
                                        std::optional<AutomationSmoothing> inAutomation = std::nullopt)
{
    Outcome<Project> project = ProjectLoader::LoadText(inText, ".", "test.json");
    EXPECT_TRUE(project) << project.GetError().ToString();
    Outcome<RenderGraph> graph = GraphBuilder::Build(*project, {.mAutomation = inAutomation});
    EXPECT_TRUE(graph) << graph.GetError().ToString();
    std::vector<std::vector<double>> out(2, std::vector<double>(kFrames));
    AudioBuffer block;
    block.Init(2, 1000);
    for (unsigned int at = 0; at < kFrames; at += 1000)
    {
        block.Zero();
        graph->mRoot->Render(TickTime(at, graph->mSampleRate), block, false);
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < 1000; ++i)
            {
                out[c][at + i] = block.GetChannel(c)[i];
            }
        }
    }
    return out;
}

// The ride's position at frame f: 0 before it, 1 after, a straight line
// between.
double Ride(unsigned int inFrame)
{
    const double t = inFrame / kRate;
    return std::clamp((t - kRideStart) / (kRideEnd - kRideStart), 0.0, 1.0);
}

// The residual of a render against what it should be, relative to the
// expected signal, in dB.
double ResidualDb(const std::vector<std::vector<double>>& inRender,
                  const std::vector<std::vector<double>>& inExpected)
{
    double error = 0.0;
    double signal = 0.0;
    for (std::size_t c = 0; c < inRender.size(); ++c)
    {
        for (std::size_t f = 0; f < kFrames; ++f)
        {
            error += (inRender[c][f] - inExpected[c][f]) * (inRender[c][f] - inExpected[c][f]);
            signal += inExpected[c][f] * inExpected[c][f];
        }
    }
    return 10.0 * std::log10(error / signal);
}

class SmoothAutomationTest : public testing::Test
{
protected:
    void SetUp() override { VL::Initialize(); }
    void TearDown() override { VL::Shutdown(); }
};

// A fade, a pan sweep and a send ride, rendered through the host with its
// default (smooth) automation, against the sine times the per-sample
// automation: within -90 dB, no lag. Stepped (the project setting or the
// program's override), the same rides are off by tens of dB.
TEST_F(SmoothAutomationTest, FadePanSweepAndSendRideFollowThePerSampleAutomation)
{
    const std::string ride = R"([{"time": 0.1, "value": 0}, {"time": 0.3, "value": 1}])";
    const std::string sweep = R"([{"time": 0.1, "value": -1}, {"time": 0.3, "value": 1}])";
    // The sine as the master gets it: fully left, at unity.
    const std::vector<double> sine = Render(ProjectText(R"("pan": -1)"))[0];

    struct Case
    {
        const char* mName;
        std::string mTrack;
        std::string mBuses;
        // The gains of left and right at frame f.
        double (*mLeft)(unsigned int);
        double (*mRight)(unsigned int);
    };
    const auto fadeGain = [](unsigned int f) { return Ride(f) * std::cos(M_PI / 4.0); };
    const auto sweepLeft = [](unsigned int f) { return std::cos(Ride(f) * M_PI / 2.0); };
    const auto sweepRight = [](unsigned int f) { return std::sin(Ride(f) * M_PI / 2.0); };
    const Case cases[] = {
        {"fade", R"("gain": )" + ride, "[]", fadeGain, fadeGain},
        {"pan sweep", R"("pan": )" + sweep, "[]", sweepLeft, sweepRight},
        // The track feeds a muted bus: only its send is heard, through another.
        {"send ride", R"("output": "Off", "sends": [{"to": "B", "level": )" + ride + "}]",
         R"([{"name": "Off", "layout": "mono", "mute": true}, {"name": "B", "layout": "mono"}])", fadeGain,
         fadeGain},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        std::vector<std::vector<double>> expected(2, std::vector<double>(kFrames));
        for (unsigned int f = 0; f < kFrames; ++f)
        {
            expected[0][f] = sine[f] * test.mLeft(f);
            expected[1][f] = sine[f] * test.mRight(f);
        }
        const double smooth = ResidualDb(Render(ProjectText(test.mTrack, test.mBuses)), expected);
        const double stepped = ResidualDb(Render(ProjectText(test.mTrack, test.mBuses, "stepped")), expected);
        const double overridden = ResidualDb(
            Render(ProjectText(test.mTrack, test.mBuses), AutomationSmoothing::kStepped), expected);
        RecordProperty(std::string(test.mName) + " smooth dB", std::to_string(smooth));
        RecordProperty(std::string(test.mName) + " stepped dB", std::to_string(stepped));
        EXPECT_LT(smooth, -90.0);
        EXPECT_GT(stepped, -50.0);
        EXPECT_EQ(stepped, overridden);
    }
}

} // namespace
} // namespace VL::Host
