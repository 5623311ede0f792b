/*
 * Builds the editor's native functions without a web view and lets a test call them by name. The
 * constructor makes relays from the parameter ids and passes them, with the processor and window,
 * into the options that call() searches.
 */
#include "NativesFixture.h"

#include "AudioFileBytes.h"

#include "DSP/Params.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Members are initialised in the order the class declares them, so `options` must stay declared
// after everything passed to createWebViewOptions().
NativesFixture::NativesFixture()
    : sliderRelays (makeRelays<juce::WebSliderRelay> (Params::getSliderParamIds())),
      comboRelays (makeRelays<juce::WebComboBoxRelay> (Params::getChoiceParamIds())),
      toggleRelays (makeRelays<juce::WebToggleButtonRelay> (Params::getToggleParamIds())),
      options (createWebViewOptions (window, processor, fileChooser, sliderRelays, comboRelays, toggleRelays))
{
}

juce::var NativesFixture::call (const juce::String& name, const juce::Array<juce::var>& args)
{
    const auto& natives = options.getNativeFunctions();
    const auto native = natives.find (juce::Identifier (name));
    if (native == natives.end())
    {
        ADD_FAILURE() << "no native " << name;
        return {};
    }

    // The count is checked as soon as the native returns, so it has to complete within the call,
    // not later.
    int completions = 0;
    juce::var result;
    native->second (args, [&] (juce::var value) { ++completions; result = value; });
    EXPECT_EQ (completions, 1) << name;
    return result;
}

juce::MemoryBlock makeWavBytes (int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> ir (2, numSamples);
    ir.clear();
    // Both channels get the same click every 37 samples, from 0.5 at sample 0 down to about 0.48
    // at 37.
    for (int i = 0; i < numSamples; i += 37)
        for (int c = 0; c < 2; ++c)
            ir.setSample (c, i, 0.5f * std::exp (-(float) i / 1000.0f));
    return encodeAudioFile (ir, sampleRate);
}
