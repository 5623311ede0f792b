/*
 * Builds the full list of parameters the host sees, with the ID, display name, range and default
 * of each. Small helpers each wrap one JUCE parameter type, and createParameterLayout calls them
 * one after another. The order of those calls is the host index order, which VANTIRO_PARAMETER_IDS
 * repeats, so a parameter added, removed or moved here has to change there too. Factory presets
 * and saved states find parameters by ID, so after a renaming their stored values no longer reach
 * the parameter.
 */
#include "Settings/ParameterLayout.h"

#include "DSP/Params.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The 1 beside the ID is JUCE's version hint, which helps Audio Unit hosts keep their parameter
// order when a later release adds parameters with a higher hint.
void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

// The default is a zero-based position in choices. Saved states and factory presets hold that
// position too, not the text, so reordering or inserting entries changes what they select, while
// rewording an entry does not.
void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex));
}

// The 0.0f interval leaves the value without steps. A skew of 1 is linear; below 1 it gives more
// of the control's travel to the low end, as value = minimum + (maximum - minimum) * position^(1 /
// skew). Attack, 0.1 to 200 ms at skew 0.35, stands at about 27.7 ms at half travel, where a
// linear range would give about 100 ms.
void addFloat (Layout& layout, const char* id, const char* name, float minimum, float maximum,
               float defaultValue, float skew, const char* label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (minimum, maximum, 0.0f, skew),
        defaultValue, juce::AudioParameterFloatAttributes().withLabel (label)));
}
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    // One list serves the pre-delay and both delay divisions, and another both EQ slopes, so a
    // change to either list reaches each parameter using it. The defaults below need at least five
    // divisions and two slopes.
    const auto divisions = Params::noteDivisionChoices();
    const auto slopes = Params::slopeChoices();

    addBool (layout, "trigOn", "Trigger On", true);
    addBool (layout, "revOn", "Reverb On", true);
    addBool (layout, "dlyOn", "Delay On", true);
    addBool (layout, "shimOn", "Shimmer On", true);
    addBool (layout, "outOn", "Plug-in On", true);
    addChoice (layout, "trigSource", "Trigger Source", { "Internal", "Sidechain" }, 0);
    addChoice (layout, "trigMode", "Trigger Mode", { "Duck", "Gate", "Inverse" }, 0);
    addChoice (layout, "gateShape", "Gate Shape", { "Follow", "Trigger" }, 0);
    addFloat (layout, "trigThreshold", "Threshold", -60.0f, 0.0f, -30.0f, 1.0f, "dB");
    addFloat (layout, "trigDepth", "Depth", 0.0f, 100.0f, 100.0f, 1.0f, "%");
    addFloat (layout, "trigAttack", "Attack", 0.1f, 200.0f, 5.0f, 0.35f, "ms");
    addFloat (layout, "trigHold", "Hold", 0.0f, 1000.0f, 80.0f, 0.5f, "ms");
    addFloat (layout, "trigRelease", "Release", 1.0f, 2000.0f, 300.0f, 0.35f, "ms");
    addFloat (layout, "trigLookahead", "Lookahead", 0.0f, 20.0f, 0.0f, 1.0f, "ms");
    // The detector filters default to the outer ends of their ranges, 20 Hz here and 20000 Hz
    // below, which gives the widest band they can be set to.
    addFloat (layout, "detectHP", "Detect HP", 20.0f, 2000.0f, 20.0f, 0.3f, "Hz");
    addFloat (layout, "detectLP", "Detect LP", 200.0f, 20000.0f, 20000.0f, 0.3f, "Hz");
    addChoice (layout, "revEngine", "Reverb Engine", { "Hall", "FDN", "Convolution" }, 0);
    addFloat (layout, "revSize", "Size", 0.0f, 100.0f, 55.0f, 1.0f, "%");
    addFloat (layout, "revDecay", "Decay", 0.1f, 20.0f, 2.5f, 0.35f, "s");
    addFloat (layout, "revPredelay", "Pre-delay", 0.0f, 250.0f, 20.0f, 0.6f, "ms");
    addBool (layout, "revPreSync", "Pre-delay Sync", false);
    addChoice (layout, "revPreDiv", "Pre-delay Division", divisions, 4);
    addBool (layout, "revFreeze", "Freeze", false);
    addFloat (layout, "revDamping", "Damping", 0.0f, 100.0f, 40.0f, 1.0f, "%");
    addFloat (layout, "revModDepth", "Modulation", 0.0f, 100.0f, 25.0f, 1.0f, "%");
    addFloat (layout, "revLowCut", "Low Cut", 20.0f, 1000.0f, 120.0f, 0.35f, "Hz");
    addFloat (layout, "revHighCut", "High Cut", 100.0f, 20000.0f, 12000.0f, 0.35f, "Hz");
    addFloat (layout, "revAir", "Air", 0.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloat (layout, "revWidth", "Width", 0.0f, 200.0f, 100.0f, 1.0f, "%");
    addBool (layout, "irReverse", "IR Reverse", false);
    addFloat (layout, "irLength", "IR Length", 5.0f, 100.0f, 100.0f, 1.0f, "%");
    addFloat (layout, "hallDiffusion", "Diffusion", 0.0f, 100.0f, 70.0f, 1.0f, "%");
    addFloat (layout, "hallBassMult", "Bass Multiply", 0.2f, 4.0f, 1.5f, 0.7f, "x");
    addFloat (layout, "hallCrossover", "Crossover", 40.0f, 2000.0f, 400.0f, 0.4f, "Hz");
    addFloat (layout, "hallEarly", "Early Refl", 0.0f, 100.0f, 25.0f, 1.0f, "%");
    // Hosts exchange a choice as a position from 0 to 1: with five entries "-12", index 3, is
    // 0.75. Even an entry appended at the end would move it, as 0.75 of six entries rounds to
    // index 4.
    addChoice (layout, "shimmerInterval", "Shimmer Interval", { "+12", "+7", "+24", "-12", "+12/+19" }, 0);
    addFloat (layout, "shimmerAmount", "Shimmer", 0.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloat (layout, "shimmerFeedback", "Shimmer Fbk", 0.0f, 100.0f, 50.0f, 1.0f, "%");
    addBool (layout, "dlySync", "Delay Sync", true);
    addChoice (layout, "dlyDivision", "Division", divisions, 3);
    addBool (layout, "dlyPingPong", "Ping-Pong", false);
    addFloat (layout, "dlyTime", "Delay Time", 1.0f, 2000.0f, 375.0f, 0.35f, "ms");
    addFloat (layout, "dlyFeedback", "Feedback", 0.0f, 110.0f, 35.0f, 1.0f, "%");
    addFloat (layout, "dlyLowCut", "Delay Low Cut", 20.0f, 2000.0f, 150.0f, 0.35f, "Hz");
    addFloat (layout, "dlyHighCut", "Delay High Cut", 1000.0f, 20000.0f, 8000.0f, 0.35f, "Hz");
    addChoice (layout, "dlyDivisionR", "Division R", divisions, 4);
    addFloat (layout, "dlyTimeR", "Delay Time R", 1.0f, 2000.0f, 250.0f, 0.35f, "ms");
    addChoice (layout, "routing", "Routing", { "Parallel", "Reverb > Delay", "Delay > Reverb" }, 0);
    addFloat (layout, "revLevel", "Reverb Amount", 0.0f, 100.0f, 70.0f, 1.0f, "%");
    addFloat (layout, "dlyLevel", "Delay Amount", 0.0f, 100.0f, 35.0f, 1.0f, "%");
    addBool (layout, "eqOn", "EQ On", true);
    addChoice (layout, "eqLowType", "EQ Low Type", { "Shelf", "High Pass" }, 0);
    addChoice (layout, "eqLowSlope", "EQ Low Slope", slopes, 1);
    addChoice (layout, "eqHighType", "EQ High Type", { "Shelf", "Low Pass" }, 0);
    addChoice (layout, "eqHighSlope", "EQ High Slope", slopes, 1);
    addFloat (layout, "eqLowFreq", "EQ Low Freq", 20.0f, 1000.0f, 120.0f, 0.4f, "Hz");
    // The range is symmetrical and linear, so the 0 dB default sits exactly at half travel, as
    // with the other gains in dB below.
    addFloat (layout, "eqLowGain", "EQ Low Gain", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    // Q is a plain ratio, hence the empty unit label.
    addFloat (layout, "eqLowQ", "EQ Low Q", 0.2f, 12.0f, 0.707f, 0.35f, "");
    addFloat (layout, "eqLowMidFreq", "EQ Low Mid Freq", 100.0f, 2000.0f, 400.0f, 0.5f, "Hz");
    addFloat (layout, "eqLowMidGain", "EQ Low Mid Gain", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    addFloat (layout, "eqLowMidQ", "EQ Low Mid Q", 0.2f, 24.0f, 0.9f, 0.3f, "");
    addFloat (layout, "eqHiMidFreq", "EQ Hi Mid Freq", 500.0f, 8000.0f, 2500.0f, 0.5f, "Hz");
    addFloat (layout, "eqHiMidGain", "EQ Hi Mid Gain", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    addFloat (layout, "eqHiMidQ", "EQ Hi Mid Q", 0.2f, 24.0f, 0.9f, 0.3f, "");
    addFloat (layout, "eqHighFreq", "EQ High Freq", 500.0f, 20000.0f, 8000.0f, 0.4f, "Hz");
    addFloat (layout, "eqHighGain", "EQ High Gain", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    addFloat (layout, "eqHighQ", "EQ High Q", 0.2f, 12.0f, 0.707f, 0.35f, "");
    addFloat (layout, "mix", "Mix", 0.0f, 100.0f, 50.0f, 1.0f, "%");
    addFloat (layout, "wetLevel", "Wet Level", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    addFloat (layout, "outGain", "Output", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    addBool (layout, "wetSolo", "Wet Solo", false);
    addBool (layout, "detSolo", "Detector Listen", false);
    return layout;
}
