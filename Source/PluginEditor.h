#pragma once

#include "Editor/EditorNatives.h"
#include "PluginProcessor.h"

// The web view of the editor: it loads nothing but the provider's pages. The framework puts its
// bridge into every top-level page, so any other page could call every native function.
class PageView final : public juce::WebBrowserComponent
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    static bool isAllowedAddress (const juce::String& url);
    bool pageAboutToLoad (const juce::String& newURL) override;
};

// The window: a web view showing the embedded page, the relays joining the page's controls to the
// parameters, and the natives the page calls. Settings that outlive the window are the processor's.
class VantiroAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit VantiroAudioProcessorEditor (VantiroAudioProcessor&);
    ~VantiroAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    template <typename Attachment, typename Relays>
    void attach (const juce::StringArray& ids, Relays& relays, std::vector<std::unique_ptr<Attachment>>& attachments);

    // Declaration order is construction order: the relays exist before the web view that refers
    // to them, and the web view goes first.
    bool adjustingSize = false;
    VantiroAudioProcessor& processorRef;
    SliderRelays sliderRelays;
    ComboRelays comboRelays;
    ToggleRelays toggleRelays;
    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> comboAttachments;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::unique_ptr<IrFileChooser> fileChooser;
    PageView webView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantiroAudioProcessorEditor)
};
