#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

class VantiroAudioProcessor;

// The impulse-response dialog that "browseIR" opens. It answers the page's call once: when the
// dialog closes, or before a second "browseIR" replaces it. Destroyed with the editor after the
// web view, it answers nothing, as its dialog's callback goes with it.
class IrFileChooser final : public juce::FileChooser
{
public:
    IrFileChooser (VantiroAudioProcessor& processor, juce::WebBrowserComponent::NativeFunctionCompletion completion);

    void launch();
    void answer();

private:
    VantiroAudioProcessor& processor;
    juce::WebBrowserComponent::NativeFunctionCompletion completion;
};

using SliderRelays = std::vector<std::unique_ptr<juce::WebSliderRelay>>;
using ComboRelays = std::vector<std::unique_ptr<juce::WebComboBoxRelay>>;
using ToggleRelays = std::vector<std::unique_ptr<juce::WebToggleButtonRelay>>;

// One relay per parameter ID, in list order, named by the ID.
template <typename Relay>
std::vector<std::unique_ptr<Relay>> makeRelays (const juce::StringArray& ids)
{
    std::vector<std::unique_ptr<Relay>> relays;
    for (const auto& id : ids)
        relays.push_back (std::make_unique<Relay> (id));
    return relays;
}

// The web view's options: resource provider, the page's 21 native functions and the relays. The
// closures refer to the editor, the processor and the chooser slot and own nothing; the web view
// that keeps them is destroyed before any of those.
juce::WebBrowserComponent::Options createWebViewOptions (juce::Component& editor,
                                                         VantiroAudioProcessor& processor,
                                                         std::unique_ptr<IrFileChooser>& fileChooser,
                                                         SliderRelays& sliderRelays,
                                                         ComboRelays& comboRelays,
                                                         ToggleRelays& toggleRelays);

juce::var makeIRInfo (VantiroAudioProcessor& processor);
juce::var makePresetInfo (VantiroAudioProcessor& processor);

// The host name of the origin allowed to use the provider: one that reaches no machine.
inline constexpr const char* allowedOriginAddress = "http://vantiro.invalid";
