// vorel-render's conversion of files at another rate than the session: the
// default converter against sox's own at the same settings, the engine's
// beside it, and every rate pair of the range.

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

const std::filesystem::path kTool = VOREL_RENDER_PATH;
const std::filesystem::path kSox = SOX_PATH;

std::string Project(int inRate, const std::string& inExtra = "")
{
    return R"({"rate": )" + std::to_string(inRate) + R"(, "layout": "mono", )" + inExtra +
           R"("sources": {"take": {"file": "in.wav"}}, "sequences": [{"name": "main", "tracks": [
               {"layout": "mono", "clips": [{"source": "take"}]}]}]})";
}

// The error of inOutput against inReference, in dB of the reference's power,
// at the lag (within a few frames) where it is smallest.
double AlignedErrorDb(const std::vector<float>& inReference, const std::vector<float>& inOutput, int* outLag)
{
    double best = INFINITY;
    const long frames = static_cast<long>(std::min(inReference.size(), inOutput.size()));
    for (long lag = -8; lag <= 8; ++lag)
    {
        double error = 0.0;
        double power = 0.0;
        for (long i = std::max(0l, -lag); i < frames && i + lag < frames; ++i)
        {
            const double d = static_cast<double>(inOutput[i + lag]) - inReference[i];
            error += d * d;
            power += static_cast<double>(inReference[i]) * inReference[i];
        }
        const double db = 10.0 * std::log10(error / power);
        if (db < best)
        {
            best = db;
            *outLag = static_cast<int>(lag);
        }
    }
    return best;
}

// An exponential sweep over the audio band (20 Hz to 20 kHz, inside the 95 %
// pass band at 44.1 kHz) with short raised-cosine fades, so that nothing
// outside the band starts or stops it; sox renders it with "rate -v -L -b 95"
// (very high quality, linear phase, 95 % bandwidth), vorel-render with each
// converter. The default must match sox to -100 dB; the engine's figure is
// shown beside it.
TEST(RateConversionTest, DefaultConverterMatchesSoxAtTheSameSettings)
{
    ASSERT_TRUE(std::filesystem::exists(kSox)) << "sox is needed (make test installs it)";
    ScratchFolder folder;
    constexpr double kIn = 44100.0;
    constexpr std::size_t kFrames = 88200;
    std::vector<float> sweep(kFrames);
    const double rise = std::log(20000.0 / 20.0);
    const double fade = 0.02 * kIn;
    for (std::size_t i = 0; i < kFrames; ++i)
    {
        const double t = i / kIn;
        const double phase = 2.0 * M_PI * 20.0 * 2.0 / rise * (std::exp(rise * t / 2.0) - 1.0);
        const double edge = std::min({1.0, i / fade, (kFrames - 1 - i) / fade});
        sweep[i] = static_cast<float>(0.5 * std::sin(phase) * 0.5 * (1.0 - std::cos(M_PI * edge)));
    }
    WriteSoundFile(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, {sweep});
    const ToolResult sox = RunTool(kSox,
                                   {"-D", "in.wav", "-e", "floating-point", "-b", "32", "sox.wav", "rate",
                                    "-v", "-L", "-b", "95", "48000"},
                                   folder.GetPath());
    ASSERT_EQ(sox.mStatus, 0) << sox.mError;
    const std::vector<float> reference = ReadSoundFile(folder / "sox.wav")[0];
    folder.WriteText("p.json", Project(48000));

    struct Case
    {
        const char* mConverter;
        const char* mSummary;
        double mMostDb;
    };
    // The engine's sinc has a shorter kernel and its own pass band.
    for (const Case& c : {Case{"soxr", "(libsoxr, very high quality, linear phase, 95 % band)", -100.0},
                          Case{"engine", "(engine, windowed sinc)", -50.0}})
    {
        SCOPED_TRACE(c.mConverter);
        const std::string output = std::string(c.mConverter) + ".wav";
        std::vector<std::string> arguments{"p.json", "-o", output, "--format", "float"};
        if (std::string(c.mConverter) != "soxr")
        {
            arguments.insert(arguments.end(), {"--resample", c.mConverter});
        }
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_NE(run.mError.find(std::string("converted     'take' from 44100 Hz ") + c.mSummary),
                  std::string::npos)
            << run.mError;
        const std::vector<float> rendered = ReadSoundFile(folder / output)[0];
        EXPECT_EQ(rendered.size(), reference.size());
        int lag = 99;
        const double db = AlignedErrorDb(reference, rendered, &lag);
        std::printf("44.1 kHz file in a 48 kHz session, --resample %s against sox rate -v -L -b 95: "
                    "%.1f dB at a lag of %d frames\n",
                    c.mConverter, db, lag);
        RecordProperty(std::string("error_db_") + c.mConverter, std::to_string(db));
        EXPECT_EQ(lag, 0);
        EXPECT_LT(db, c.mMostDb);
    }
}

// The ends of the range both ways, with either converter: a 1 kHz tone
// arrives at its level and length (the engine's sinc alone does not reach
// 24:1, so it goes in two steps). The project's "resample" picks the
// converter and --resample overrides it.
TEST(RateConversionTest, EveryRatePairOfTheRangeConvertsWithEitherConverter)
{
    struct Case
    {
        int mSession;
        int mFile;
        const char* mProjectSetting;
        std::vector<std::string> mArguments;
        const char* mSummary;
    };
    const Case cases[] = {
        {8000, 192000, "", {}, "(libsoxr, very high quality, linear phase, 95 % band)"},
        {8000, 192000, "engine", {}, "(engine, windowed sinc in two steps)"},
        {384000, 8000, "", {"--resample", "engine"}, "(engine, windowed sinc in two steps)"},
        {384000,
         8000,
         "engine",
         {"--resample", "soxr"},
         "(libsoxr, very high quality, linear phase, 95 % band)"},
        {8000, 384000, "soxr", {}, "(libsoxr, very high quality, linear phase, 95 % band)"},
        {48000, 96000, "engine", {}, "(engine, windowed sinc)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.mFile << " Hz file in a " << c.mSession << " Hz session, " << c.mSummary);
        ScratchFolder folder;
        std::vector<float> tone(static_cast<std::size_t>(c.mFile / 2));
        for (std::size_t i = 0; i < tone.size(); ++i)
        {
            tone[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / c.mFile));
        }
        WriteSoundFile(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.mFile, {tone});
        const std::string setting =
            *c.mProjectSetting ? std::string(R"("resample": ")") + c.mProjectSetting + "\", " : "";
        folder.WriteText("p.json", Project(c.mSession, setting));
        std::vector<std::string> arguments{"p.json", "-o", "out.wav", "--format", "float"};
        arguments.insert(arguments.end(), c.mArguments.begin(), c.mArguments.end());
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_NE(run.mError.find("from " + std::to_string(c.mFile) + " Hz " + c.mSummary), std::string::npos)
            << run.mError;
        const std::vector<float> out = ReadSoundFile(folder / "out.wav")[0];
        ASSERT_EQ(out.size(), static_cast<std::size_t>(c.mSession / 2));
        double worst = 0.0;
        for (std::size_t i = out.size() / 10; i < out.size() * 9 / 10; ++i)
        {
            worst = std::max(worst, std::fabs(out[i] - 0.5 * std::sin(2.0 * M_PI * 1000.0 * i / c.mSession)));
        }
        EXPECT_LT(worst, 0.01);
    }
}

} // namespace
} // namespace VL::Test
