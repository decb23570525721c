/*
 * Binds the command line to the members of RenderOptions and turns them into an output format and
 * graph settings. Declare comes first, CLI11 then parses into the bound members, and NoteGiven
 * reads from the parsed app which options were there. ChooseFormat and GetGraphSettings change
 * nothing and work from the members as they stand. Which options go together is stated in Declare,
 * so the parser refuses a bad combination before any rendering.
 */
#include "RenderOptions.h"

#include <map>

#include <CLI/CLI.hpp>

#include "Host/Output/SegmentFile.h"
#include "Host/Source/RateConverter.h"

namespace VL::Host
{

// CLI11 keeps references to the members, so this object must stay alive and in place until parsing
// is over. The options that others need or exclude are held in pointers and declared before those
// that name them.
void RenderOptions::Declare(CLI::App& ioApp)
{
    ioApp.add_option("project", mProject,
                     "Project file (JSON, see docs/project-format.md); - reads standard input");
    // The help follows the libsndfile in use: .mp3 joins the list of types only when it can be
    // written.
    const std::string mp3 = OutputFormat::IsAvailable(FileType::kMp3)
                                ? std::string(", .mp3")
                                : std::string("; not .mp3: this libsndfile has no MPEG encoder");
    CLI::Option* output = ioApp.add_option(
        "-o,--output", mOutput,
        "Output file, its type by extension: .wav (RF64 past 4 GiB), .flac, .ogg (Vorbis), .opus, .aiff, "
        ".caf, .w64" +
            mp3 + "; - writes standard output (WAV, or --type)");
    ioApp.add_option("--type", mType, "File type instead of the extension's: " + OutputFormat::ListNames());
    // These three words are also the keys of the map in ChooseFormat; a new one has to go into
    // both.
    ioApp
        .add_option("--format", mFormat,
                    "Sample format (WAV, RF64, W64, AIFF, CAF: 16, 24 or float; FLAC: 16 or 24)")
        ->check(CLI::IsMember({"16", "24", "float"}));
    // Both bounds are allowed. The pointer is kept because --true-peak is refused without this
    // option.
    CLI::Option* normalize =
        ioApp
            .add_option("--normalize", mNormalizeLufs,
                        "Scale the whole render to this integrated loudness, LUFS (EBU R128; two passes)")
            ->check(CLI::Range(-70.0, 0.0));
    ioApp
        .add_option(
            "--true-peak", mTruePeakDb,
            "With --normalize: the true-peak ceiling, dBTP (default -1); a limiter only where the gain "
            "alone would pass it")
        ->check(CLI::Range(-30.0, 0.0))
        ->needs(normalize);
    // As with --format, the words accepted here have to match the keys in ChooseFormat.
    ioApp
        .add_option("--dither", mDither,
                    "Integer output: auto (TPDF, except where the render already lies on the output's "
                    "grid), tpdf or none")
        ->check(CLI::IsMember({"auto", "tpdf", "none"}));
    CLI::Option* picture = ioApp.add_option("--waveform", mWaveform, "Also draw a waveform picture (PNG)");
    ioApp.add_flag("--waveform-tracks", mWaveformTracks,
                   "Draw the picture with one lane per track, bus and master of the main sequence instead "
                   "of one per channel");
    ioApp.add_option("--start", mStart, "First time rendered (seconds or H:MM:SS.frac)");
    ioApp.add_option("--end", mEnd, "End of the render (seconds or H:MM:SS.frac)");
    // The upper bound is that of a segment's part file, and it holds for renders without segments
    // too.
    ioApp.add_option("--block", mBlock, "Frames per rendered block")
        ->check(CLI::Range(1u, SegmentFile::kMaxBlockFrames));
    CLI::Option* realtime = ioApp.add_flag(
        "--realtime", mRealtime, "Render through a realtime context with read-ahead, paced at real time");
    ioApp.add_flag("--fast", mFast, "With --realtime: as fast as possible")->needs(realtime);
    ioApp
        .add_option(
            "--resample", mResample,
            "Converter of files at another rate: soxr (libsoxr, very high quality, linear phase, 95 % "
            "band; the default) or engine (the library's exact 1:2 and 2:3 raisers, else its windowed "
            "sinc); overrides the project's \"resample\"")
        ->check(CLI::IsMember({"soxr", "engine"}));
    ioApp.add_flag(
        "--stepped-automation", mSteppedAutomation,
        "Automated gains (fader, send, pan) hold one value per update interval of 256 frames instead "
        "of moving sample by sample along the automation; overrides the project's \"automation\"");
    // The comma also separates settings: "A=1,B=2" is two of them, so a value cannot hold a comma
    // itself.
    ioApp.add_option("--setting", mSettings, "Engine debug setting KEY=VALUE (repeatable)")
        ->delimiter(',')
        ->check(
            [](const std::string& inText) {
                // CLI11 takes an empty string from a check as a pass and other text as the error.
                // EngineSettings::Apply relies on the '=' being there when it splits.
                return inText.find('=') == std::string::npos ? std::string("expected KEY=VALUE")
                                                             : std::string();
            });
    CLI::Option* jobs =
        ioApp
            .add_option(
                "--jobs", mJobs,
                "Segments rendered at once, each on a core of its own and joined bit for bit into the "
                "output (default: the cores it may use, no segment under 10 s)")
            ->check(CLI::Range(1u, 1024u));
    // An exclusion works both ways in CLI11, so it is stated once, at the option declared later.
    jobs->excludes(realtime);
    CLI::Option* segment = ioApp.add_option(
        "--segment", mSegment,
        "Render segment K of N (K/N, K from 1) into a part file (-o) that --join puts together "
        "with the others; for a job array on a cluster");
    // A part is one piece of an offline render: it has no realtime pace, is not split again into
    // jobs, and could not give a picture of the whole.
    segment->excludes(realtime)->excludes(jobs)->excludes(picture);
    CLI::Option* join =
        ioApp.add_option("--join", mJoin,
                         "Join the parts of one render (every K of --segment K/N, once each) into "
                         "the output (-o), as one render writes it");
    // Joining puts finished parts together, so the options that steer how a render runs are
    // refused with it.
    join->excludes(segment)->excludes(jobs)->excludes(picture)->excludes(realtime);
    ioApp.add_flag("-q,--quiet", mQuiet, "No progress bar and no summary (warnings still show)");
    ioApp.add_flag("--list-plugins", mListPlugins,
                   "List the installed LV2 plugins (URI, name, ports, latency) on stdout");
    CLI::Option* play =
        ioApp.add_flag("--play", mPlay, "Play the project live through the sound card, as vorel-play does");
    // Playing writes nothing: a file asked for would silently not appear.
    play->excludes(output)->excludes(picture);
    ioApp
        .add_option("--device", mDevice,
                    "With --play: the output device, by name or number (see --list-devices)")
        ->needs(play);
    ioApp.add_flag("--list-devices", mListDevices,
                   "List the sound card's output devices on stdout (for --play)");
    ioApp.add_option("--mute", mMutes, "With --play: mute a track or bus (repeatable)")->needs(play);
}

// Has to run after the parse. The members alone cannot tell: --block given with its default value
// looks just like --block left out.
void RenderOptions::NoteGiven(const CLI::App& inApp)
{
    mBlockGiven = inApp.count("--block") > 0;
    mFormatGiven = inApp.count("--format") > 0;
}

// The type comes from --type first, then from the output's name: "--type flac -o out.wav" gives
// FLAC. Standard output has no extension to go by and falls back to WAV.
Outcome<OutputFormat> RenderOptions::ChooseFormat(const std::filesystem::path& inOutput) const
{
    const Outcome<FileType> type = !mType.empty()    ? OutputFormat::TypeOfName(mType)
                                   : inOutput == "-" ? Outcome<FileType>(FileType::kWav)
                                                     : OutputFormat::TypeOfPath(inOutput);
    // An unknown type ends here, before its value is read below.
    if (!type)
    {
        return type.GetError();
    }
    const std::map<std::string, SampleFormat> samples{
        {"16", SampleFormat::kPcm16}, {"24", SampleFormat::kPcm24}, {"float", SampleFormat::kFloat}};
    const std::map<std::string, DitherMode> dithers{
        {"auto", DitherMode::kAuto}, {"tpdf", DitherMode::kTpdf}, {"none", DitherMode::kNone}};
    // at() throws on a word the map lacks; the checks in Declare let only these words in from the
    // command line.
    return OutputFormat{*type, samples.at(mFormat), dithers.at(mDither)};
}

// An empty mAutomation leaves the choice to the project. Only --quiet turns the meters off, and
// not when --waveform-tracks or --segment needs them: "--quiet --segment 2/4" still measures.
GraphSettings RenderOptions::GetGraphSettings() const
{
    return {.mBlockFrames = mBlock,
            .mRealtime = mRealtime,
            .mConverter = RateConverter::FromName(mResample),
            .mAutomation = mSteppedAutomation ? std::optional(AutomationSmoothing::kStepped) : std::nullopt,
            // Levels are for the summary and the track picture alone; a
            // segment carries them to the join's summary, quiet or not.
            .mMeters = !mQuiet || mWaveformTracks || !mSegment.empty()};
}

} // namespace VL::Host
