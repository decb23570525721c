/*
 * Converts one JSON effect entry into an EffectSpec, refusing it at the value that breaks a rule.
 * Read chooses between the LV2 and the built-in reader, and each first limits the field names,
 * then checks the values against the plugin's description or fixed ranges. Optional fields that
 * are absent keep the defaults of EffectSpec. Failures leave as exceptions thrown by
 * JsonNode::Fail, so a returned spec has passed the checks, and nothing is kept between calls.
 */
#include "Host/Project/EffectReader.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Host/Effect/Lv2World.h"
#include "Host/Project/JsonNode.h"
#include "Host/Support/NearestName.h"

namespace VL::Host
{

namespace
{

// The plugin reads its controls as floats, so a value is in range when its
// float is: the bound widened to the last double that rounds onto it (0.1
// must pass a minimum of 0.1f, which lies above 0.1). inNone stands for a
// bound the description does not give.
double FloatBound(float inBound, double inNone)
{
    // NaN marks a bound the plugin leaves out.
    if (std::isnan(inBound))
    {
        return inNone;
    }
    // The sign of inNone tells which bound this is: positive for a maximum, which moves up,
    // negative for a minimum, which moves down.
    const float beyond = std::nextafter(inBound, inNone > 0 ? std::numeric_limits<float>::infinity()
                                                            : -std::numeric_limits<float>::infinity());
    // There is no finite float further out, and a midpoint with infinity would be infinite, so the
    // bound stays as it is.
    if (std::isinf(beyond))
    {
        return inBound;
    }
    // Halfway is excluded: it may round either way.
    const double halfway = (static_cast<double>(inBound) + static_cast<double>(beyond)) / 2.0;
    // Steps one double back towards the bound. For a maximum of 1.0f the next float is 1 + 2^-23,
    // halfway is 1 + 2^-24, and the result is the double just below that, which still rounds to
    // 1.0f.
    return std::nextafter(halfway, static_cast<double>(inBound));
}

} // namespace

EffectSpec EffectReader::Read(const JsonNode& inNode, double inSampleRate, unsigned int inNumChannels)
{
    // The presence of "lv2" alone decides. An entry that also has "type" goes to ReadLv2, whose
    // field list refuses it.
    return inNode.Has("lv2") ? ReadLv2(inNode, inNumChannels) : ReadBuiltIn(inNode, inSampleRate);
}

// {"lv2": URI, "controls": {symbol: value or keyframes}, "bypass": b},
// checked against the installed plugin: it exists, its audio ports map
// onto the track's channels, every symbol is a control input, every value
// lies in the port's range.
EffectSpec EffectReader::ReadLv2(const JsonNode& inNode, unsigned int inNumChannels)
{
    inNode.ExpectObject({"lv2", "controls", "bypass"}, "an LV2 effect");
    EffectSpec effect;
    effect.mKind = EffectKind::kLv2;
    effect.mLv2Uri = inNode["lv2"].String("LV2 plugin URI");
    const Lv2PluginInfo* plugin = Lv2World::Get().Find(effect.mLv2Uri);
    if (plugin == nullptr)
    {
        // Fail throws and never returns, so plugin is not null below.
        inNode["lv2"].Fail("LV2 plugin <" + effect.mLv2Uri + "> is not installed");
    }
    // Only asks whether the plugin can serve this many channels; the number of instances is not
    // kept in the spec.
    if (const Outcome<unsigned int> instances = plugin->GetInstancesFor(inNumChannels); !instances)
    {
        inNode["lv2"].Fail(instances.GetError().mWhat);
    }
    if (inNode.Has("controls"))
    {
        const JsonNode controls = inNode["controls"];
        // Checked by hand rather than with ExpectObject, because the allowed names are the
        // plugin's symbols and not a fixed list.
        if (!controls.GetValue().is_object())
        {
            controls.Fail("expected an object (LV2 control values by symbol)");
        }
        for (const auto& [symbol, value] : controls.GetValue().items())
        {
            const JsonNode control = controls[symbol];
            const std::optional<unsigned int> parameter = plugin->FindControl(symbol);
            if (!parameter)
            {
                // The nearest symbol, or all of them when they are few.
                std::vector<std::string> symbols;
                for (const uint32_t index : plugin->GetControlInputs())
                {
                    symbols.push_back(plugin->mPorts[index].mSymbol);
                }
                std::string hint = DidYouMean(symbol, symbols);
                // With more than eight control inputs and no near match, the message goes without
                // a hint.
                if (hint.empty() && !symbols.empty() && symbols.size() <= 8)
                {
                    for (const std::string& known : symbols)
                    {
                        // The first symbol opens the parenthesis and later ones close the previous
                        // quote: gain and mix give " (its control inputs: 'gain', 'mix')".
                        hint += (hint.empty() ? " (its control inputs: '" : "', '") + known;
                    }
                    hint += "')";
                }
                control.Fail("LV2 plugin " + plugin->Describe() + " has no control input '" + symbol + "'" +
                             hint);
            }
            // Two steps: the parameter is a position among the control inputs, and that entry is
            // the index of the port. If the control inputs are ports 2 and 5, parameter 1 is port
            // 5.
            const Lv2Port& port = plugin->mPorts[plugin->GetControlInputs()[*parameter]];
            // A bound the port does not give becomes the largest double of its sign, which lets
            // any finite number pass on that side.
            const double lowest = FloatBound(port.mMinimum, -std::numeric_limits<double>::max());
            const double highest = FloatBound(port.mMaximum, std::numeric_limits<double>::max());
            const std::string what = "LV2 plugin " + plugin->Describe() + ", control '" + symbol + "' value";
            effect.mLv2Controls.push_back(
                {symbol, *parameter, control.Automated(lowest, highest, what.c_str())});
        }
    }
    if (inNode.Has("bypass"))
    {
        effect.mBypass = inNode["bypass"].Bool("bypass");
    }
    return effect;
}

EffectSpec EffectReader::ReadBuiltIn(const JsonNode& inNode, double inSampleRate)
{
    // Accepts the settings of all types together; the checks below then refuse those the chosen
    // type does not take.
    inNode.ExpectObject(
        {"type", "frequency", "q", "gain_db", "ceiling_db", "release_ms", "lookahead_ms", "bypass"},
        "an effect");
    // Must come before the type is read, as indexing a field that is absent does not produce a
    // LoadFailure.
    if (!inNode.Has("type"))
    {
        inNode.Fail("an effect needs a type");
    }
    EffectSpec effect;
    effect.mKind = inNode["type"].Choice<EffectKind>({{"lowpass", EffectKind::kLowPass},
                                                      {"highpass", EffectKind::kHighPass},
                                                      {"peaking", EffectKind::kPeaking},
                                                      {"limiter", EffectKind::kLimiter}},
                                                     "effect");
    const bool isFilter = effect.mKind != EffectKind::kLimiter;
    // Tells whether the key is present, and fails at the key when it is present but the type does
    // not take it. Each setting below is read only if this returns true.
    auto only = [&](const char* inKey, bool inAllowed)
    {
        if (inNode.Has(inKey) && !inAllowed)
        {
            inNode[inKey].Fail(std::string("'") + inKey + "' does not belong to this effect");
        }
        return inNode.Has(inKey);
    };
    if (only("frequency", isFilter))
    {
        // The upper limit stays 1 Hz below half the sample rate: at 48000 Hz the range is 1 to
        // 23999.
        effect.mFrequency =
            static_cast<float>(inNode["frequency"].Number(1.0, inSampleRate / 2.0 - 1.0, "frequency in Hz"));
    }
    if (only("q", isFilter))
    {
        effect.mQ = static_cast<float>(inNode["q"].Number(0.05, 50.0, "Q"));
    }
    // Narrower than isFilter: a low-pass or high-pass with a gain is refused.
    if (only("gain_db", effect.mKind == EffectKind::kPeaking))
    {
        effect.mGainDb = static_cast<float>(inNode["gain_db"].Number(-48.0, 48.0, "gain in dB"));
    }
    if (only("ceiling_db", !isFilter))
    {
        effect.mCeilingDb = static_cast<float>(inNode["ceiling_db"].Number(-60.0, 0.0, "ceiling in dB"));
    }
    if (only("release_ms", !isFilter))
    {
        effect.mReleaseMs = static_cast<float>(inNode["release_ms"].Number(1.0, 5000.0, "release in ms"));
    }
    if (only("lookahead_ms", !isFilter))
    {
        // Stored in seconds, unlike the release, which stays in milliseconds: 5 ms becomes 0.005.
        effect.mLookAheadSeconds = inNode["lookahead_ms"].Number(0.0, 100.0, "look-ahead in ms") / 1000.0;
    }
    // Read without the type check, since every built-in type takes it.
    if (inNode.Has("bypass"))
    {
        effect.mBypass = inNode["bypass"].Bool("bypass");
    }
    return effect;
}

} // namespace VL::Host
