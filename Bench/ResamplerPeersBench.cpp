// Vorel's resamplers beside the peers a host would use instead, on the same
// stereo input in 1024-frame output blocks, at 44.1 -> 48, 48 -> 44.1,
// 24 -> 48 (1:2) and 32 -> 48 kHz (2:3). The peers are linked into the
// benchmarks only. Each case reports:
//   xrt     output seconds made per second of one core (items/s are frames)
//   snr_db  a 1 kHz sine at 0.5 against the best-fitting 1 kHz sine of the
//           output (gain, phase and delay absorbed by the fit)
//   band    the -3 dB point, as a fraction of the output's Nyquist frequency
// Inputs are read in place, as each library takes them: Vorel and soxr
// planar, libsamplerate and speexdsp interleaved.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include "Vorel.h"

namespace
{

using namespace VL;

constexpr unsigned int kChannels = 2;
// Also the largest inFrames a Produce call may ask for: the interleaved scratch buffers below hold
// exactly this many frames.
constexpr unsigned int kBlock = 1024;
constexpr double kPi = 3.14159265358979323846;

// A stereo signal held planar and interleaved; reading wraps at its end.
struct Signal
{
    std::vector<std::vector<float>> mPlanar;
    std::vector<float> mInterleaved;
    std::size_t mFrames = 0;

    // Calls inValue once per channel and frame and stores the result in both layouts, so planar
    // and interleaved readers get identical input. Frame 3 of channel 1 lands at interleaved index
    // 3 * 2 + 1 = 7.
    Signal(std::size_t inFrames, const std::function<float(unsigned int, std::size_t)>& inValue)
        : mPlanar(kChannels, std::vector<float>(inFrames)), mInterleaved(kChannels * inFrames),
          mFrames(inFrames)
    {
        for (unsigned int c = 0; c < kChannels; ++c)
        {
            for (std::size_t i = 0; i < inFrames; ++i)
            {
                mPlanar[c][i] = mInterleaved[i * kChannels + c] = inValue(c, i);
            }
        }
    }
};

// One converter behind a common call: Produce writes inFrames planar output
// frames, reading the signal on from where the last call stopped.
class Converter
{
public:
    // Virtual because converters are destroyed through std::unique_ptr<Converter>, and the derived
    // destructors free library state.
    virtual ~Converter() = default;
    virtual void Produce(float* const* outPlanar, unsigned int inFrames) = 0;

protected:
    // Keeps a reference, not a copy, so the signal must outlive the converter. Callers declare the
    // signal first, which destroys it last.
    explicit Converter(const Signal& inSignal) : mSignal(inSignal) {}
    // Input frames readable in place from the cursor before the signal wraps.
    std::size_t Contiguous() const { return mSignal.mFrames - mCursor; }
    // Moves the cursor and wraps it on reaching the end, so Contiguous() stays above zero for a
    // non-empty signal. Callers pass at most Contiguous() frames; an excess would be dropped, not
    // carried past the wrap.
    void Consume(std::size_t inFrames)
    {
        mCursor += inFrames;
        if (mCursor >= mSignal.mFrames)
        {
            mCursor = 0;
        }
    }
    const Signal& mSignal;
    // Counted in frames; interleaved readers must multiply it by kChannels.
    std::size_t mCursor = 0;
};

// inOffset is an output frame and applies to the planar side only: each chunk is read from the
// start of inInterleaved and appended after the frames already made.
void Deinterleave(const float* inInterleaved, float* const* outPlanar, unsigned int inOffset,
                  unsigned int inFrames)
{
    for (unsigned int i = 0; i < inFrames; ++i)
    {
        for (unsigned int c = 0; c < kChannels; ++c)
        {
            outPlanar[c][inOffset + i] = inInterleaved[i * kChannels + c];
        }
    }
}

enum class VorelKind
{
    kLinear,
    kCubic,
    kSinc,
    kSincHigh,
    kSpecialized
};

// Exactly one of mGeneral and mSpecialized is created, and Produce picks its calls by testing
// mGeneral. A block is made by one Process call, without the loop the peers need.
class VorelConverter : public Converter
{
public:
    VorelConverter(const Signal& inSignal, VorelKind inKind, double inFrom, double inTo) : Converter(inSignal)
    {
        if (inKind == VorelKind::kSpecialized)
        {
            mSpecialized = AudioResamplerFactory::CreateSpecializedResampler(FrameRate(inFrom),
                                                                             FrameRate(inTo), kChannels);
        }
        else
        {
            // Linear maps to 1, cubic to 3 and both sinc kinds to 4; the two sincs differ only in
            // the last argument of Init.
            const int quality = inKind == VorelKind::kLinear ? 1 : inKind == VorelKind::kCubic ? 3 : 4;
            mGeneral = AudioResamplerFactory::CreateAudioResampler(static_cast<RenderQuality>(quality));
            mGeneral->Init(FrameRate(inFrom), FrameRate(inTo), kChannels, inKind == VorelKind::kSincHigh);
        }
        mInput.Init(kChannels);
        mOutput.Init(kChannels);
    }

    void Produce(float* const* outPlanar, unsigned int inFrames) override
    {
        // The resampler says how much input this block needs, and the same count is later passed
        // to Process and consumed, which keeps the cursor in step with it.
        const unsigned int m =
            mGeneral ? mGeneral->GetInputFrameCount(inFrames) : mSpecialized->GetInputFrameCount(inFrames);
        // The exact converters read a few frames past m; keep them in place.
        if (Contiguous() < m + 8)
        {
            // The tail that is too short is skipped, not joined to the start, because the input
            // must be contiguous in memory.
            mCursor = 0;
        }
        float* in[kChannels];
        for (unsigned int c = 0; c < kChannels; ++c)
        {
            // The cast only satisfies the pointer type Assign takes. The signal is const, shared
            // input and must stay unmodified.
            in[c] = const_cast<float*>(mSignal.mPlanar[c].data() + mCursor);
        }
        // The shell covers 8 frames beyond m, but only m are consumed, so those 8 are offered
        // again in the next call.
        mInput.Assign(in, m + 8);
        mOutput.Assign(const_cast<float**>(outPlanar), inFrames);
        if (mGeneral)
        {
            mGeneral->Process(mInput, mOutput, m, inFrames);
        }
        else
        {
            mSpecialized->Process(mInput, mOutput, static_cast<int>(m), inFrames);
        }
        Consume(m);
    }

private:
    InterfaceRef<IAudioResampler> mGeneral;
    InterfaceRef<IAudioResamplerSpecialized> mSpecialized;
    AudioBufferShell mInput;
    AudioBufferShell mOutput;
};

class SamplerateConverter : public Converter
{
public:
    // The ratio is output over input: 44100 to 48000 gives about 1.088. The scratch buffer holds
    // one interleaved block.
    SamplerateConverter(const Signal& inSignal, int inType, double inFrom, double inTo)
        : Converter(inSignal), mRatio(inTo / inFrom), mOut(kChannels * kBlock)
    {
        int error = 0;
        mState = src_new(inType, kChannels, &error);
    }
    ~SamplerateConverter() override { src_delete(mState); }

    void Produce(float* const* outPlanar, unsigned int inFrames) override
    {
        unsigned int made = 0;
        // One src_process call may return fewer frames than asked, so the loop runs until the
        // block is full, advancing by what was really used and made.
        while (made < inFrames)
        {
            // Zero initialization leaves end_of_input at 0, so the library treats the input as a
            // continuing stream and does not flush its filter.
            SRC_DATA data{};
            data.data_in = mSignal.mInterleaved.data() + mCursor * kChannels;
            // Offers at most 4096 frames and stops at the signal's end. Frames the library leaves
            // unused stay at the cursor and are offered again.
            data.input_frames = static_cast<long>(std::min<std::size_t>(Contiguous(), 4096));
            data.data_out = mOut.data();
            data.output_frames = inFrames - made;
            data.src_ratio = mRatio;
            src_process(mState, &data);
            Deinterleave(mOut.data(), outPlanar, made, static_cast<unsigned int>(data.output_frames_gen));
            made += static_cast<unsigned int>(data.output_frames_gen);
            Consume(static_cast<std::size_t>(data.input_frames_used));
        }
    }

private:
    SRC_STATE* mState = nullptr;
    double mRatio;
    std::vector<float> mOut;
};

class SoxrConverter : public Converter
{
public:
    SoxrConverter(const Signal& inSignal, unsigned long inRecipe, double inFrom, double inTo)
        : Converter(inSignal)
    {
        // The _S formats mean split channels, so soxr reads the planar signal and writes the
        // planar output directly, with no deinterleaving.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(inRecipe, 0);
        // One thread, so that the rate describes a single core.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        mState = soxr_create(inFrom, inTo, kChannels, &error, &io, &quality, &runtime);
    }
    ~SoxrConverter() override { soxr_delete(mState); }

    void Produce(float* const* outPlanar, unsigned int inFrames) override
    {
        unsigned int made = 0;
        while (made < inFrames)
        {
            const float* in[kChannels];
            float* out[kChannels];
            for (unsigned int c = 0; c < kChannels; ++c)
            {
                // Input moves on by the signal cursor, output by the frames already made in this
                // block. Both are rebuilt on each pass, as either may have changed.
                in[c] = mSignal.mPlanar[c].data() + mCursor;
                out[c] = outPlanar[c] + made;
            }
            std::size_t used = 0;
            std::size_t done = 0;
            // used and done report what was taken and written. A pass may take input and yield
            // nothing while the filter fills, so the two are tracked apart.
            soxr_process(mState, in, std::min<std::size_t>(Contiguous(), 1024), &used, out, inFrames - made,
                         &done);
            made += static_cast<unsigned int>(done);
            Consume(used);
        }
    }

private:
    soxr_t mState = nullptr;
};

class SpeexConverter : public Converter
{
public:
    SpeexConverter(const Signal& inSignal, int inQuality, double inFrom, double inTo)
        : Converter(inSignal), mOut(kChannels * kBlock)
    {
        int error = 0;
        // Speex takes whole-number rates; the rates registered below convert without loss.
        mState = speex_resampler_init(kChannels, static_cast<spx_uint32_t>(inFrom),
                                      static_cast<spx_uint32_t>(inTo), inQuality, &error);
        // Drops the zeros that the filter's delay would otherwise put at the start of the output.
        speex_resampler_skip_zeros(mState);
    }
    ~SpeexConverter() override { speex_resampler_destroy(mState); }

    void Produce(float* const* outPlanar, unsigned int inFrames) override
    {
        unsigned int made = 0;
        while (made < inFrames)
        {
            // Both lengths are in and out: they go in as frames available and room left, and come
            // back as frames read and written, per channel.
            spx_uint32_t inLength = static_cast<spx_uint32_t>(std::min<std::size_t>(Contiguous(), 4096));
            spx_uint32_t outLength = inFrames - made;
            speex_resampler_process_interleaved_float(mState,
                                                      mSignal.mInterleaved.data() + mCursor * kChannels,
                                                      &inLength, mOut.data(), &outLength);
            Deinterleave(mOut.data(), outPlanar, made, outLength);
            made += outLength;
            Consume(inLength);
        }
    }

private:
    SpeexResamplerState* mState = nullptr;
    std::vector<float> mOut;
};

using Factory = std::function<std::unique_ptr<Converter>(const Signal&)>;

// Amplitude of the inFrequency component of channel 0 (least squares over
// sin, cos and a constant), and the power of what is left.
struct Fit
{
    double mAmplitude = 0.0;
    // A mean over the samples, so it does not grow with the length of the input.
    double mResidualPower = 0.0;
};

// Accumulates the normal equations in one pass, solves for three coefficients, then makes a second
// pass to measure the remainder. The frequency must lie strictly between 0 and half the rate: at
// either end the sine column is zero and the determinant vanishes.
Fit FitSine(const std::vector<float>& inSamples, double inFrequency, double inRate)
{
    // Normal equations of [sin cos 1]; solved by Cramer's rule.
    double a[3][3] = {};
    double b[3] = {};
    const double w = 2.0 * kPi * inFrequency / inRate;
    for (std::size_t i = 0; i < inSamples.size(); ++i)
    {
        // Sine and cosine together fit a tone of whatever phase, and the constant takes up a DC
        // offset that would otherwise count as residual.
        const double basis[3] = {std::sin(w * i), std::cos(w * i), 1.0};
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                a[r][c] += basis[r] * basis[c];
            }
            b[r] += basis[r] * inSamples[i];
        }
    }
    // Expands along the first row.
    auto det = [](const double m[3][3])
    {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    double x[3];
    for (int k = 0; k < 3; ++k)
    {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Cramer's rule: column k is replaced by the right-hand side, and the ratio of the
                // determinants is coefficient k.
                m[r][c] = c == k ? b[r] : a[r][c];
            }
        }
        x[k] = det(m) / d;
    }
    Fit fit;
    // The length of the sine and cosine pair does not depend on phase: coefficients 0.3 and 0.4
    // give 0.5.
    fit.mAmplitude = std::hypot(x[0], x[1]);
    for (std::size_t i = 0; i < inSamples.size(); ++i)
    {
        const double e = inSamples[i] - (x[0] * std::sin(w * i) + x[1] * std::cos(w * i) + x[2]);
        fit.mResidualPower += e * e;
    }
    fit.mResidualPower /= static_cast<double>(inSamples.size());
    return fit;
}

// Channel 0 of a sine at inFrequency through a fresh converter, past its
// start-up.
std::vector<float> Through(const Factory& inFactory, double inFrequency, double inFrom, double inTo)
{
    // 1.5 s of input for a little over 0.75 s of output, which leaves room to finish before the
    // signal wraps and breaks the sine.
    const std::size_t inputFrames = static_cast<std::size_t>(inFrom * 1.5);
    Signal sine(inputFrames, [&](unsigned int, std::size_t i)
                { return static_cast<float>(0.5 * std::sin(2.0 * kPi * inFrequency * i / inFrom)); });
    std::unique_ptr<Converter> converter = inFactory(sine);
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    // The right channel is discarded, but converters write both, so it needs a buffer.
    float* out[kChannels] = {left.data(), right.data()};
    std::vector<float> result;
    // At 48000 the first 12000 frames are dropped and 24000 kept. Whole blocks are produced until
    // 36000 are there, which takes 36 blocks or 36864 frames, and the surplus is cut off.
    const std::size_t skip = static_cast<std::size_t>(inTo * 0.25);
    const std::size_t keep = static_cast<std::size_t>(inTo * 0.5);
    while (result.size() < skip + keep)
    {
        converter->Produce(out, kBlock);
        result.insert(result.end(), left.begin(), left.end());
    }
    return std::vector<float>(result.begin() + static_cast<long>(skip),
                              result.begin() + static_cast<long>(skip + keep));
}

struct Quality
{
    double mSnr = 0.0;
    double mBand = 0.0;
};

// Fits a 1 kHz tone for the noise figure, then searches for the band edge. Each probe runs a new
// converter over a new signal, so no filter state carries over, but the search is slow; Run
// therefore caches its result.
Quality Measure(const Factory& inFactory, double inFrom, double inTo)
{
    Quality quality;
    const Fit tone = FitSine(Through(inFactory, 1000.0, inFrom, inTo), 1000.0, inTo);
    // A sine of amplitude A has power A * A / 2. With A = 0.5 that is 0.125, so a residual power
    // of 1.25e-7 would read 60 dB.
    quality.mSnr = 10.0 * std::log10(tone.mAmplitude * tone.mAmplitude / 2.0 / tone.mResidualPower);
    const double nyquist = inTo / 2.0;
    // Gains are taken relative to the 1 kHz tone, so a converter's overall level does not shift
    // the band edge.
    const double reference = tone.mAmplitude;
    auto gainAt = [&](double inFraction)
    {
        const double f = inFraction * nyquist;
        return FitSine(Through(inFactory, f, inFrom, inTo), f, inTo).mAmplitude / reference;
    };
    // About 0.708 in amplitude.
    const double threshold = std::pow(10.0, -3.0 / 20.0);
    // Coarse steps down from the lower Nyquist, then halving.
    const double top = std::min(inFrom, inTo) / 2.0 / nyquist;
    // low is the highest fraction taken as passing and high the lowest taken as failing. If 0.3
    // already fails, low stays 0; if no step fails, high stays at top, which is 0.5 for 24000 to
    // 48000.
    double low = 0.0;
    double high = top;
    // Stops at the first failing step, so a response that rises again further up is not noticed.
    for (double f = 0.3; f < top; f += 0.02)
    {
        if (gainAt(f) < threshold)
        {
            high = f;
            break;
        }
        low = f;
    }
    // Seven halvings shrink a 0.02 step to about 0.00016.
    for (int i = 0; i < 7; ++i)
    {
        // The conditional below selects a variable to assign to: mid becomes high when it fails
        // and low when it passes, keeping the edge between them.
        const double mid = 0.5 * (low + high);
        (gainAt(mid) < threshold ? high : low) = mid;
    }
    quality.mBand = 0.5 * (low + high);
    return quality;
}

// Reports speed from the timed loop and quality from Measure, which runs before the loop and stays
// out of the timing.
void Run(benchmark::State& ioState, const std::string& inName, const Factory& inFactory, double inFrom,
         double inTo)
{
    // The library may call this function several times for one case while it settles the iteration
    // count; the cache makes the measurement happen once per name. Names must therefore be unique,
    // and the unlocked map needs these cases to stay single-threaded.
    static std::map<std::string, Quality> measured;
    if (!measured.count(inName))
    {
        measured[inName] = Measure(inFactory, inFrom, inTo);
    }
    const Quality quality = measured[inName];

    // One second of two mixed sines, read in a loop. The phase offset c makes the channels differ,
    // and the peak cannot exceed 0.4 + 0.3 = 0.7.
    Signal signal(static_cast<std::size_t>(inFrom), [&](unsigned int c, std::size_t i)
                  { return static_cast<float>(0.4 * std::sin(0.031 * i + c) + 0.3 * std::sin(0.173 * i)); });
    std::unique_ptr<Converter> converter = inFactory(signal);
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    float* out[kChannels] = {left.data(), right.data()};
    converter->Produce(out, kBlock); // start-up out of the timing
    for (auto _ : ioState)
    {
        converter->Produce(out, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kBlock);
    // The value is seconds of output, and kIsRate divides it by the measured time. 1000 blocks at
    // 48000 are about 21.3 s; made in 0.1 s, they show as 213.
    ioState.counters["xrt"] = benchmark::Counter(static_cast<double>(ioState.iterations()) * kBlock / inTo,
                                                 benchmark::Counter::kIsRate);
    ioState.counters["snr_db"] = quality.mSnr;
    ioState.counters["band"] = quality.mBand;
}

struct Pair
{
    const char* mName;
    double mFrom;
    double mTo;
};

// The lambda runs after this function has returned, so it captures the name, factory and rates by
// value. The name serves as both benchmark label and cache key in Run.
void Register(const Pair& inPair, const std::string& inEngine, const std::string& inMethod,
              const Factory& inFactory)
{
    const std::string name = std::string("Resample/") + inPair.mName + "/" + inEngine + "/" + inMethod;
    const double from = inPair.mFrom;
    const double to = inPair.mTo;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& ioState) { Run(ioState, name, inFactory, from, to); });
}

// The general pairs get Vorel's four general methods; the exact pairs get the specialized
// converter and the plain sinc for comparison. Both groups get the same peers.
int RegisterAll()
{
    const Pair general[] = {{"44100-48000", 44100.0, 48000.0}, {"48000-44100", 48000.0, 44100.0}};
    const Pair exact[] = {{"24000-48000", 24000.0, 48000.0}, {"32000-48000", 32000.0, 48000.0}};
    // Returns a factory, not a converter, because the signal exists only when a case runs and each
    // measurement needs fresh state.
    auto vorel = [](VorelKind inKind, double inFrom, double inTo)
    {
        return [=](const Signal& s) -> std::unique_ptr<Converter>
        { return std::make_unique<VorelConverter>(s, inKind, inFrom, inTo); };
    };
    auto peers = [](const Pair& inPair)
    {
        const double from = inPair.mFrom;
        const double to = inPair.mTo;
        for (auto [method, type] :
             {std::pair{"linear", SRC_LINEAR}, std::pair{"sinc_fastest", SRC_SINC_FASTEST},
              std::pair{"sinc_medium", SRC_SINC_MEDIUM_QUALITY}})
        {
            // The type = type capture is needed because a structured binding cannot be captured
            // directly before C++20; recipe below is handled the same way.
            Register(inPair, "libsamplerate", method,
                     [=, type = type](const Signal& s) -> std::unique_ptr<Converter>
                     { return std::make_unique<SamplerateConverter>(s, type, from, to); });
        }
        for (auto [method, recipe] : {std::pair{"qq", SOXR_QQ}, std::pair{"lq", SOXR_LQ},
                                      std::pair{"mq", SOXR_MQ}, std::pair{"hq", SOXR_HQ}})
        {
            Register(inPair, "soxr", method,
                     [=, recipe = recipe](const Signal& s) -> std::unique_ptr<Converter>
                     { return std::make_unique<SoxrConverter>(s, recipe, from, to); });
        }
        for (int quality : {0, 3, 5, 8})
        {
            // Appended, not "q" + string: GCC 12 warns falsely on that form.
            std::string method = "q";
            method += std::to_string(quality);
            Register(inPair, "speexdsp", method,
                     [=](const Signal& s) -> std::unique_ptr<Converter>
                     { return std::make_unique<SpeexConverter>(s, quality, from, to); });
        }
    };
    for (const Pair& pair : general)
    {
        Register(pair, "vorel", "linear", vorel(VorelKind::kLinear, pair.mFrom, pair.mTo));
        Register(pair, "vorel", "cubic", vorel(VorelKind::kCubic, pair.mFrom, pair.mTo));
        Register(pair, "vorel", "sinc", vorel(VorelKind::kSinc, pair.mFrom, pair.mTo));
        Register(pair, "vorel", "sinc_hq", vorel(VorelKind::kSincHigh, pair.mFrom, pair.mTo));
        peers(pair);
    }
    for (const Pair& pair : exact)
    {
        // The label depends on the input rate alone: everything but 24000 is called 2to3, so
        // another exact pair would need its own label here.
        Register(pair, "vorel", pair.mFrom == 24000.0 ? "1to2" : "2to3",
                 vorel(VorelKind::kSpecialized, pair.mFrom, pair.mTo));
        Register(pair, "vorel", "sinc", vorel(VorelKind::kSinc, pair.mFrom, pair.mTo));
        peers(pair);
    }
    return 0;
}

// Internal linkage keeps this apart from the constant of the same name in the kernel benchmark.
const int kRegistered = RegisterAll();

} // namespace
