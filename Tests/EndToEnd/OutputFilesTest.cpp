// vorel-render's output files as other programs see them: each type by its
// extension, 5.1 in the standard channel positions, dither, levels, and the
// pipes. Files are read back by libsndfile and by ffmpeg's tools, which know
// nothing of the renderer.

#include <cmath>
#include <complex>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

const std::filesystem::path kTool = VOREL_RENDER_PATH;

std::string ReadText(const std::filesystem::path& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// What ffprobe says of the first audio stream's inEntries ("channel_layout"),
// one "key=value" line each.
std::string Probe(const ScratchFolder& inFolder, const std::string& inFile, const std::string& inEntries)
{
    const ToolResult run = RunTool("/usr/bin/ffprobe",
                                   {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                    "stream=" + inEntries, "-of", "default=noprint_wrappers=1", inFile},
                                   inFolder.GetPath(), -1, SIGINT, {"", "probe.txt"});
    EXPECT_EQ(run.mStatus, 0) << run.mError;
    return ReadText(inFolder / "probe.txt");
}

// The file as ffmpeg decodes it, planar float; 5.1 in ffmpeg's order
// (FL FR FC LFE BL BR, or SL SR).
std::vector<std::vector<float>> Decode(const ScratchFolder& inFolder, const std::string& inFile)
{
    const ToolResult run =
        RunTool("/usr/bin/ffmpeg",
                {"-v", "error", "-y", "-i", inFile, "-c:a", "pcm_f32le", "-f", "wav", "decoded.wav"},
                inFolder.GetPath());
    EXPECT_EQ(run.mStatus, 0) << run.mError;
    return ReadSoundFile(inFolder / "decoded.wav");
}

// The amplitude of the sine at inFrequency in inSamples (a whole number of
// its cycles long).
double Amplitude(const std::vector<float>& inSamples, double inFrequency, double inRate)
{
    std::complex<double> sum;
    std::complex<double> phase = 1.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * inFrequency / inRate);
    for (std::size_t n = 0; n < inSamples.size(); ++n)
    {
        sum += static_cast<double>(inSamples[n]) * phase;
        phase *= step;
    }
    return 2.0 * std::abs(sum) / static_cast<double>(inSamples.size());
}

double Rms(const std::vector<float>& inSamples)
{
    double sum = 0.0;
    for (float sample : inSamples)
    {
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(inSamples.size()));
}

// Integrated loudness and true peak of a file, read back by libsndfile and
// measured by libebur128 on its own: the 5.1 channels by the positions of
// the file's standard order.
std::pair<double, double> MeasureLoudness(const std::filesystem::path& inPath)
{
    int rate = 0;
    const auto channels = ReadSoundFile(inPath, &rate);
    ebur128_state* meter =
        ebur128_init(static_cast<unsigned int>(channels.size()), static_cast<unsigned long>(rate),
                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (channels.size() == 6)
    {
        const int positions[6] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                                  EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
        for (unsigned int c = 0; c < 6; ++c)
        {
            ebur128_set_channel(meter, c, positions[c]);
        }
    }
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
    {
        for (const auto& channel : channels)
        {
            interleaved.push_back(channel[i]);
        }
    }
    ebur128_add_frames_float(meter, interleaved.data(), channels[0].size());
    double lufs = 0.0;
    ebur128_loudness_global(meter, &lufs);
    double peak = 0.0;
    for (unsigned int c = 0; c < channels.size(); ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak(meter, c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&meter);
    return {lufs, 20.0 * std::log10(peak)};
}

// ffmpeg's ebur128 filter on the file: its summary's integrated loudness
// and true peak (to a tenth).
std::pair<double, double> FfmpegLoudness(const ScratchFolder& inFolder, const std::string& inFile)
{
    const ToolResult run =
        RunTool("/usr/bin/ffmpeg",
                {"-hide_banner", "-nostats", "-i", inFile, "-af", "ebur128=peak=true", "-f", "null", "-"},
                inFolder.GetPath());
    EXPECT_EQ(run.mStatus, 0) << run.mError;
    const std::string& log = run.mError;
    const std::size_t summary = log.rfind("Summary:");
    EXPECT_NE(summary, std::string::npos) << log;
    const std::size_t integrated = log.find("I:", summary);
    const std::size_t peak = log.find("Peak:", log.find("True peak:", summary));
    return {std::stod(log.substr(integrated + 2)), std::stod(log.substr(peak + 5))};
}

// The "over" column of a track's row in a summary.
std::size_t TrackOver(const std::string& inSummary, const std::string& inTrack)
{
    const std::size_t row = inSummary.find("\n  " + inTrack + " ");
    if (row == std::string::npos)
    {
        return static_cast<std::size_t>(-1);
    }
    std::istringstream fields(inSummary.substr(row + 3 + inTrack.size()));
    std::string peak;
    std::string rms;
    std::size_t over = 0;
    fields >> peak >> rms >> over;
    return over;
}

// Exit 2, one error line, nothing written in the folder but inKeep.
void ExpectRefused(const ToolResult& inRun, const std::string& inMessage, const ScratchFolder& inFolder,
                   const std::vector<std::string>& inKeep)
{
    EXPECT_EQ(inRun.mStatus, 2) << inRun.mError;
    EXPECT_EQ(inRun.mError.rfind("vorel-render: error: ", 0), 0u) << inRun.mError;
    EXPECT_EQ(std::count(inRun.mError.begin(), inRun.mError.end(), '\n'), 1) << inRun.mError;
    EXPECT_NE(inRun.mError.find(inMessage), std::string::npos) << inRun.mError;
    EXPECT_EQ(inFolder.List(), inKeep);
}

std::string OneClipProject(const std::string& inLayout, const std::string& inSource,
                           const std::string& inRate = "48000")
{
    return R"({"rate": )" + inRate + R"(, "layout": ")" + inLayout + R"(", "sources": {"in": )" + inSource +
           R"(}, "sequences": [{"name": "main", "tracks": [{"layout": ")" + inLayout +
           R"(", "clips": [{"source": "in"}]}]}]})";
}

// A tone per position of 5.1 (a second and a half of them), each a whole
// number of cycles in a second.
// LFE low, as Opus keeps only the bottom of it.
struct Position
{
    const char* mName;
    double mFrequency;
};
constexpr Position kStandard51[6] = {{"FL", 500.0}, {"FR", 700.0},  {"FC", 900.0},
                                     {"LFE", 60.0}, {"BL", 1100.0}, {"BR", 1300.0}};

// Six channels of tones written in the order inPositions names (indices
// into kStandard51), declaring the positions where inDeclare.
void WriteSurround(const std::filesystem::path& inPath, int inFormat, const std::vector<int>& inPositions,
                   bool inDeclare)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 6;
    info.format = inFormat;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if (inDeclare)
    {
        const int kMap[6] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                             SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
        int map[6];
        for (int k = 0; k < 6; ++k)
        {
            map[k] = kMap[inPositions[k]];
        }
        ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    }
    std::vector<float> interleaved(72000 * 6);
    for (int n = 0; n < 72000; ++n)
    {
        for (int k = 0; k < 6; ++k)
        {
            interleaved[n * 6 + k] = static_cast<float>(
                0.3 * std::sin(2.0 * M_PI * kStandard51[inPositions[k]].mFrequency * n / 48000.0));
        }
    }
    sf_writef_float(file, interleaved.data(), 72000);
    sf_close(file);
}

// A 5.1 file in, each type out: every player finds each position's tone in
// that position. The inputs come in three orders: a plain WAV by convention,
// Ogg Vorbis by its own convention, and a CAF that declares the engine's
// order; the outputs carry a 5.1 channel mask where the container has one.
TEST(OutputFilesTest, SurroundKeepsEveryChannelInItsPosition)
{
    struct Input
    {
        const char* mFile;
        int mFormat;
        std::vector<int> mPositions;
        bool mDeclare;
    };
    const Input inputs[] = {{"six.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {0, 1, 2, 3, 4, 5}, false},
                            {"six.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, {0, 2, 1, 4, 5, 3}, false},
                            {"six.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, {0, 1, 4, 5, 2, 3}, true}};
    struct Output
    {
        const char* mFile;
        const char* mLayout; // as ffprobe names it; "" when the container has none
    };
    const Output outputs[] = {{"out.wav", "5.1"},       {"out.rf64", "5.1"}, {"out.flac", "5.1(side)"},
                              {"out.ogg", "5.1"},       {"out.opus", "5.1"}, {"out.aiff", "5.1(side)"},
                              {"out.caf", "5.1(side)"}, {"out.w64", ""}};
    for (const Input& input : inputs)
    {
        SCOPED_TRACE(input.mFile);
        ScratchFolder folder;
        WriteSurround(folder / input.mFile, input.mFormat, input.mPositions, input.mDeclare);
        folder.WriteText("p.json", OneClipProject("5.1", std::string(R"({"file": ")") + input.mFile + "\"}"));
        for (const Output& output : outputs)
        {
            SCOPED_TRACE(output.mFile);
            const ToolResult run = RunTool(kTool, {"p.json", "-o", output.mFile, "-q"}, folder.GetPath());
            ASSERT_EQ(run.mStatus, 0) << run.mError;
            if (*output.mLayout != '\0')
            {
                EXPECT_EQ(Probe(folder, output.mFile, "channel_layout"),
                          std::string("channel_layout=") + output.mLayout + "\n");
            }
            const auto decoded = Decode(folder, output.mFile);
            ASSERT_EQ(decoded.size(), 6u);
            for (int k = 0; k < 6; ++k)
            {
                SCOPED_TRACE(kStandard51[k].mName);
                // A second of it, past the codecs' start-up.
                ASSERT_GE(decoded[k].size(), 48000u + 2048u);
                const std::vector<float> second(decoded[k].begin() + 2048, decoded[k].begin() + 2048 + 48000);
                for (int j = 0; j < 6; ++j)
                {
                    const double level = Amplitude(second, kStandard51[j].mFrequency, 48000.0);
                    if (j == k)
                    {
                        // Lossy codecs move the level of a bare tone (Vorbis
                        // twice over by up to 3 dB).
                        EXPECT_NEAR(level, 0.3, 0.15) << kStandard51[j].mName;
                    }
                    else
                    {
                        EXPECT_LT(level, 0.01) << kStandard51[j].mName;
                    }
                }
            }
        }
    }
}

// Each type written and read back by libsndfile: the container and sample
// format asked for, the length exact where the codec keeps it (within the
// encoder's padding otherwise), and the level of the sine.
TEST(OutputFilesTest, EachTypeReadsBackAtItsLengthAndLevel)
{
    struct Case
    {
        const char* mFile;
        const char* mFormat; // --format, or nullptr
        int mExpected;       // libsndfile's format code
        bool mLossy;
    };
    std::vector<Case> cases{{"a.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
                            {"a.wav", "24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
                            {"a.wav", "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
                            {"a.rf64", "24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, false},
                            {"a.w64", "float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, false},
                            {"a.flac", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
                            {"a.flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
                            {"b.FLAC", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
                            {"a.aiff", "24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false},
                            {"a.aif", "float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
                            {"a.caf", "16", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false},
                            {"a.ogg", nullptr, SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
                            {"a.opus", nullptr, SF_FORMAT_OGG | SF_FORMAT_OPUS, true}};
    ScratchFolder folder;
    if (RunTool(kTool, {"--help"}, folder.GetPath(), -1, SIGINT, {"", "help.txt"}).mStatus == 0 &&
        ReadText(folder / "help.txt").find("not .mp3") == std::string::npos)
    {
        cases.push_back({"a.mp3", nullptr, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true});
    }
    folder.WriteText("p.json", OneClipProject("stereo", R"({"signal": "sine", "frequency": 1000,
        "amplitude": 0.5, "duration": 1.5, "channels": 2})"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mFile) + " " + (c.mFormat ? c.mFormat : "-"));
        std::vector<std::string> arguments{"p.json", "-o", c.mFile, "-q"};
        if (c.mFormat != nullptr)
        {
            arguments.insert(arguments.end(), {"--format", c.mFormat});
        }
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        int rate = 0;
        int format = 0;
        const auto back = ReadSoundFile(folder / c.mFile, &rate, &format);
        EXPECT_EQ(format, c.mExpected);
        EXPECT_EQ(rate, 48000);
        ASSERT_EQ(back.size(), 2u);
        if (c.mLossy)
        {
            EXPECT_NEAR(static_cast<double>(back[0].size()), 72000.0, 2000.0);
        }
        else
        {
            EXPECT_EQ(back[0].size(), 72000u);
        }
        for (const auto& channel : back)
        {
            const std::vector<float> middle(channel.begin() + 12000, channel.begin() + 60000);
            EXPECT_NEAR(20.0 * std::log10(Rms(middle) * std::sqrt(2.0) / 0.5), 0.0, c.mLossy ? 0.5 : 0.01);
        }
        std::filesystem::remove(folder / c.mFile);
    }
}

// A sine at -94 dBFS (0.65 of a 16-bit step) in 16 bits: rounded alone it
// becomes a pulse train whose 3rd harmonic is nearly as loud as the tone;
// TPDF dither (auto, or asked for) leaves the tone and flat noise. The same
// render gives the same file, dither and all.
TEST(OutputFilesTest, DitherTakesTheHarmonicsOutOfAQuietTone)
{
    ScratchFolder folder;
    folder.WriteText("p.json", OneClipProject("mono", R"({"signal": "sine", "frequency": 1000,
        "amplitude": 1.9952623e-5, "duration": 4})"));
    struct Case
    {
        const char* mDither;
        double mMaxThirdDb;
        double mMinThirdDb;
    };
    for (const Case& c : {Case{"auto", -40.0, -200.0}, Case{"tpdf", -40.0, -200.0}, Case{"none", 0.0, -15.0}})
    {
        SCOPED_TRACE(c.mDither);
        const ToolResult run = RunTool(
            kTool, {"p.json", "-o", std::string(c.mDither) + ".wav", "--format", "16", "--dither", c.mDither},
            folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        const auto back = ReadSoundFile(folder / (std::string(c.mDither) + ".wav"));
        ASSERT_EQ(back[0].size(), 4u * 48000u);
        const double tone = Amplitude(back[0], 1000.0, 48000.0);
        const double third = 20.0 * std::log10(Amplitude(back[0], 3000.0, 48000.0) / tone);
        std::cout << "--dither " << c.mDither << ": tone " << 20.0 * std::log10(tone)
                  << " dBFS, 3rd harmonic " << third << " dB\n";
        if (c.mMaxThirdDb < 0.0)
        {
            EXPECT_NEAR(20.0 * std::log10(tone), -94.0, 0.5);
        }
        EXPECT_LE(third, c.mMaxThirdDb);
        EXPECT_GE(third, c.mMinThirdDb);
    }
    EXPECT_EQ(ReadText(folder / "auto.wav"), ReadText(folder / "tpdf.wav"));
    ASSERT_EQ(RunTool(kTool, {"p.json", "-o", "again.wav", "--format", "16", "-q"}, folder.GetPath()).mStatus,
              0);
    EXPECT_EQ(ReadText(folder / "auto.wav"), ReadText(folder / "again.wav"));
}

// --normalize reaches its target as meters apart from the renderer's read
// the file (libebur128 on the file read back; ffmpeg's ebur128 filter), by
// gain alone when the true peak allows, through the limiter when it would
// pass the ceiling; 5.1 is measured by its positions (the LFE left out).
TEST(OutputFilesTest, NormalizeReachesTheTargetUnderTheTruePeakCeiling)
{
    struct Case
    {
        const char* mName;
        std::string mProject; // empty: the demo
        std::vector<std::string> mArguments;
        double mTarget;
        double mCeiling;
        const char* mHow;
    };
    const std::string surround = OneClipProject(
        "5.1", R"({"signal": "noise", "amplitude": 0.2, "duration": 6, "channels": 6, "seed": 4})");
    const Case cases[] = {
        {"quieter by gain", "", {"--normalize", "-23"}, -23.0, -1.0, "gain alone"},
        {"louder past the ceiling",
         "",
         {"--normalize", "-9", "--true-peak", "-1.5"},
         -9.0,
         -1.5,
         "look-ahead limiter"},
        {"5.1 at 16 bits", surround, {"--normalize", "-23", "--format", "16"}, -23.0, -1.0, "gain alone"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ScratchFolder folder;
        std::vector<std::string> arguments;
        if (!c.mProject.empty())
        {
            folder.WriteText("p.json", c.mProject);
            arguments.push_back("p.json");
        }
        arguments.insert(arguments.end(), {"-o", "n.wav"});
        arguments.insert(arguments.end(), c.mArguments.begin(), c.mArguments.end());
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        std::cout << run.mError.substr(run.mError.find("  normalized"));
        EXPECT_NE(run.mError.find(c.mHow), std::string::npos) << run.mError;
        const auto [lufs, peak] = MeasureLoudness(folder / "n.wav");
        const auto [ffmpegLufs, ffmpegPeak] = FfmpegLoudness(folder, "n.wav");
        std::cout << "  libebur128 on the file: " << lufs << " LUFS, " << peak
                  << " dBTP; ffmpeg: " << ffmpegLufs << " LUFS, " << ffmpegPeak << " dBTP\n";
        EXPECT_NEAR(lufs, c.mTarget, 0.1);
        EXPECT_NEAR(ffmpegLufs, c.mTarget, 0.1);
        EXPECT_LE(peak, c.mCeiling + 0.01);
        EXPECT_LE(ffmpegPeak, c.mCeiling + 0.1);
    }

    ScratchFolder folder;
    folder.WriteText("p.json", OneClipProject("stereo", R"({"signal": "silence", "duration": 2})"));
    ExpectRefused(RunTool(kTool, {"p.json", "-o", "n.wav", "--normalize", "-23"}, folder.GetPath()),
                  "cannot normalize a render without loudness", folder, {"p.json"});
}

// A target the limiter cannot reach under the ceiling (the demo 4 LU
// louder than it is, its true peak 1.5 dB lower) still writes the file,
// but says in a warning what the file holds, even with --quiet.
TEST(OutputFilesTest, NormalizeThatMissesItsTargetSaysSo)
{
    ScratchFolder folder;
    const ToolResult run =
        RunTool(kTool, {"-o", "n.wav", "--normalize", "-6", "--true-peak", "-2", "-q"}, folder.GetPath());
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    const auto [lufs, peak] = MeasureLoudness(folder / "n.wav");
    // The true peak as an independent meter reads it (libebur128's
    // interpolator reads peaks near the Nyquist frequency low).
    const double ffmpegPeak = FfmpegLoudness(folder, "n.wav").second;
    std::cout << "  " << run.mError << "  libebur128 on the file: " << lufs << " LUFS; ffmpeg: " << ffmpegPeak
              << " dBTP\n";
    ASSERT_GT(std::fabs(lufs + 6.0), 0.1) << "the case no longer shows a miss";
    const std::string prefix = "vorel-render: warning: --normalize -6.0 LUFS under a -2.0 dBTP ceiling ";
    EXPECT_EQ(run.mError.rfind(prefix, 0), 0u) << run.mError;
    double reached = 0.0;
    double reachedPeak = 0.0;
    ASSERT_EQ(std::sscanf(run.mError.c_str() + std::min(prefix.size(), run.mError.size()),
                          "reached %lf LUFS, true peak %lf dBTP", &reached, &reachedPeak),
              2)
        << run.mError;
    EXPECT_NEAR(reached, lufs, 0.051);
    EXPECT_NEAR(reachedPeak, ffmpegPeak, 0.1);
    EXPECT_EQ(std::count(run.mError.begin(), run.mError.end(), '\n'), 1) << run.mError;
}

// Samples over full scale are counted per track and at the master, and a
// render that went over says so in one warning line, for an integer file
// that clipped them and for a float file that kept them. The counts are
// those of the float file read back.
TEST(OutputFilesTest, SamplesOverFullScaleAreCountedAndWarnedOf)
{
    ScratchFolder folder;
    folder.WriteText("p.json", R"({"sources": {"tone": {"signal": "sine", "frequency": 1000, "amplitude": 0.8,
        "duration": 1, "channels": 2}}, "sequences": [{"name": "main", "tracks": [
        {"name": "Loud", "clips": [{"source": "tone"}], "gain": 1.5},
        {"name": "Calm", "clips": [{"source": "tone"}], "gain": 0.1}]}]})");
    const ToolResult floatRun =
        RunTool(kTool, {"p.json", "-o", "f.wav", "--format", "float"}, folder.GetPath());
    ASSERT_EQ(floatRun.mStatus, 0) << floatRun.mError;
    std::size_t over = 0;
    for (const auto& channel : ReadSoundFile(folder / "f.wav"))
    {
        over += static_cast<std::size_t>(std::count_if(
            channel.begin(), channel.end(), [](float inSample) { return std::fabs(inSample) > 1.0f; }));
    }
    ASSERT_GT(over, 0u);
    const std::string count = std::to_string(over);
    EXPECT_NE(floatRun.mError.find("vorel-render: warning: " + count +
                                   " samples over full scale (sample peak +2.1 dBFS) kept in the float file"),
              std::string::npos)
        << floatRun.mError;
    // Alone, the loud track is over too (1.2 at its peak: the samples of a
    // cycle of 48 where 1.2 |sin| > 1), the calm one is not.
    std::size_t perCycle = 0;
    for (int n = 0; n < 48; ++n)
    {
        perCycle += std::fabs(1.2 * std::sin(2.0 * M_PI * n / 48.0)) > 1.0 ? 1 : 0;
    }
    EXPECT_EQ(TrackOver(floatRun.mError, "Loud"), 2 * 1000 * perCycle) << floatRun.mError;
    EXPECT_EQ(TrackOver(floatRun.mError, "Calm"), 0u);
    EXPECT_EQ(TrackOver(floatRun.mError, "master"), over);

    const ToolResult intRun = RunTool(kTool, {"p.json", "-o", "i.wav", "-q"}, folder.GetPath());
    ASSERT_EQ(intRun.mStatus, 0) << intRun.mError;
    EXPECT_EQ(intRun.mError,
              "vorel-render: warning: the output clipped: " + count +
                  " samples over full scale (sample peak +2.1 dBFS); lower the master gain, use "
                  "--normalize, or write --format float, i.wav\n");
    // A container without float samples is not offered them: the advice
    // must work when followed.
    for (const char* file : {"i.flac", "i.ogg"})
    {
        SCOPED_TRACE(file);
        const ToolResult run = RunTool(kTool, {"p.json", "-o", file, "-q"}, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_EQ(run.mError,
                  "vorel-render: warning: the output clipped: " + count +
                      " samples over full scale (sample peak +2.1 dBFS); lower the master gain or "
                      "use --normalize, " +
                      file + "\n");
    }
    const ToolResult quiet = RunTool(kTool, {"-o", "d.wav", "-q"}, folder.GetPath());
    EXPECT_EQ(quiet.mError, "");
}

// -o - writes the whole file to standard output, byte for byte the file -o
// PATH gives (WAV, or the --type asked for), and a project path - reads the
// project from standard input, its files relative to the current folder.
TEST(OutputFilesTest, PipesCarryTheProjectInAndTheFileOut)
{
    ScratchFolder folder;
    WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000,
                   {std::vector<float>(24000, 0.25f), std::vector<float>(24000, -0.5f)});
    folder.WriteText("p.json", OneClipProject("stereo", R"({"file": "take.wav"})"));
    struct Case
    {
        std::vector<std::string> mArguments;
        const char* mFile;
    };
    for (const Case& c : {Case{{}, "a.wav"}, Case{{"--type", "flac"}, "a.flac"}})
    {
        SCOPED_TRACE(c.mFile);
        std::vector<std::string> toFile{"p.json", "-o", c.mFile, "-q"};
        ASSERT_EQ(RunTool(kTool, toFile, folder.GetPath()).mStatus, 0);
        std::vector<std::string> piped{"-", "-o", "-", "-q"};
        piped.insert(piped.end(), c.mArguments.begin(), c.mArguments.end());
        const ToolResult run = RunTool(kTool, piped, folder.GetPath(), -1, SIGINT, {"p.json", "piped.out"});
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_EQ(run.mError, "");
        EXPECT_EQ(ReadText(folder / "piped.out"), ReadText(folder / c.mFile));
        EXPECT_EQ(Probe(folder, "piped.out", "channels"), "channels=2\n");
    }
    const ToolResult summary =
        RunTool(kTool, {"-", "-o", "-"}, folder.GetPath(), -1, SIGINT, {"p.json", "s.out"});
    ASSERT_EQ(summary.mStatus, 0) << summary.mError;
    EXPECT_EQ(summary.mError.rfind("standard input -> standard output (stereo, 48000 Hz, WAV 24-bit)", 0), 0u)
        << summary.mError;
    // A project that does not parse names where it came from.
    folder.WriteText("bad.json", "{");
    const ToolResult bad =
        RunTool(kTool, {"-", "-o", "x.wav"}, folder.GetPath(), -1, SIGINT, {"bad.json", ""});
    EXPECT_EQ(bad.mStatus, 2);
    EXPECT_NE(bad.mError.find("standard input"), std::string::npos) << bad.mError;
    EXPECT_FALSE(std::filesystem::exists(folder / "x.wav"));
}

// Split into segments on the way to standard output, with TMPDIR naming no
// folder: the segments spool where a file without a folder would, and the
// pipe still gets the file -o PATH gives (not a library's exception text).
TEST(OutputFilesTest, SegmentsToAPipeNeedNoTemporaryFolder)
{
    ScratchFolder folder;
    folder.WriteText("p.json", OneClipProject("stereo", R"({"signal": "noise", "duration": 30})"));
    ASSERT_EQ(RunTool(kTool, {"p.json", "-o", "a.wav", "-q", "--jobs", "2"}, folder.GetPath()).mStatus, 0);
    const ToolResult run =
        RunTool("/usr/bin/env",
                {"TMPDIR=" + (folder / "none").string(), kTool.string(), "-", "-o", "-", "-q", "--jobs", "2"},
                folder.GetPath(), -1, SIGINT, {"p.json", "piped.out"});
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    EXPECT_EQ(run.mError, "");
    EXPECT_EQ(ReadText(folder / "piped.out"), ReadText(folder / "a.wav"));
}

// A disk that fills up (here a limit of 6 KiB on the size of a file) fails
// the render of every type, whether its encoder reports the short write or
// not: exit 2, one line, the old output as it was and nothing left behind.
TEST(OutputFilesTest, AFullDiskFailsEveryTypeAndKeepsTheOldOutput)
{
    ScratchFolder folder;
    folder.WriteText("p.json", OneClipProject("stereo", R"({"signal": "noise", "amplitude": 0.5,
        "duration": 4, "channels": 2})"));
    std::vector<std::string> files{"x.wav", "x.flac", "x.ogg", "x.opus", "x.aiff", "x.caf"};
    if (RunTool(kTool, {"--help"}, folder.GetPath(), -1, SIGINT, {"", "help.txt"}).mStatus == 0 &&
        ReadText(folder / "help.txt").find("not .mp3") == std::string::npos)
    {
        files.push_back("x.mp3");
    }
    std::filesystem::remove(folder / "help.txt");
    std::vector<std::string> kept{"p.json"};
    for (const std::string& file : files)
    {
        SCOPED_TRACE(file);
        folder.WriteText(file, "old");
        kept.push_back(file);
        std::sort(kept.begin(), kept.end());
        // Past the limit a write fails (EFBIG) instead of raising SIGXFSZ;
        // one job writes the file as it renders, with no spool before it.
        const ToolResult run = RunTool("/bin/bash",
                                       {"-c", "ulimit -f 6; trap '' XFSZ; exec \"$0\" \"$@\"", kTool,
                                        "p.json", "-o", file, "-q", "--jobs", "1"},
                                       folder.GetPath());
        EXPECT_EQ(run.mStatus, 2) << run.mError;
        EXPECT_EQ(run.mError.rfind("vorel-render: error: cannot write output (", 0), 0u) << run.mError;
        EXPECT_EQ(std::count(run.mError.begin(), run.mError.end(), '\n'), 1) << run.mError;
        EXPECT_TRUE(ReadText(folder / file) == "old") << "the old output was replaced";
        EXPECT_EQ(folder.List(), kept);
    }
}

// A type that cannot be written, or cannot hold the render, is refused
// before rendering: one line, exit 2, no file.
TEST(OutputFilesTest, TypesThatCannotHoldTheRenderAreRefused)
{
    const std::string tone = R"({"signal": "sine", "duration": 0.5, "channels": 2})";
    struct Case
    {
        std::string mProject;
        std::vector<std::string> mArguments;
        const char* mMessage;
    };
    const Case cases[] = {
        {OneClipProject("stereo", tone), {"-o", "x.xyz"}, "unknown output file extension '.xyz' (known: wav"},
        {OneClipProject("stereo", tone), {"-o", "x"}, "output file has no extension"},
        {OneClipProject("stereo", tone), {"-o", "x.wav", "--type", "mod"}, "unknown file type 'mod'"},
        {OneClipProject("stereo", tone), {"-o", "x.flac", "--format", "float"}, "FLAC has no float samples"},
        {OneClipProject("stereo", tone),
         {"-o", "x.ogg", "--format", "16"},
         "Ogg Vorbis has no sample format"},
        {OneClipProject("stereo", tone, "44100"),
         {"-o", "x.opus"},
         "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz"},
        {OneClipProject("stereo", tone, "384000"), {"-o", "x.ogg"}, "Ogg Vorbis takes rates up to 200000 Hz"},
        {OneClipProject("16", tone),
         {"-o", "x.flac"},
         "FLAC holds at most 8 channels, the output has 16 channels"},
        {OneClipProject("16", tone), {"-o", "x.wav", "--type", "mp3"}, "MP3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mArguments[1]);
        ScratchFolder folder;
        folder.WriteText("p.json", c.mProject);
        std::vector<std::string> arguments{"p.json"};
        arguments.insert(arguments.end(), c.mArguments.begin(), c.mArguments.end());
        ExpectRefused(RunTool(kTool, arguments, folder.GetPath()), c.mMessage, folder, {"p.json"});
    }
}

} // namespace
} // namespace VL::Test
