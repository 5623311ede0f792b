/*
 * Builds the plug-in's window around a web view and ties the page's controls to the parameters
 * through relays and attachments. The constructor attaches the relays before it opens the page,
 * then takes the window size from the scale kept in the processor. Every later size change goes
 * through resized, which fits the web view and corrects a width that does not suit the height.
 */
#include "PluginEditor.h"

#include "Editor/EditorGeometry.h"
#include "Editor/WebKitLibraries.h"
#include "DSP/Params.h"

bool PageView::isAllowedAddress (const juce::String& url)
{
    return url.startsWith (getResourceProviderRoot());
}

// Returning false cancels the navigation, so the view stays on the page it has.
bool PageView::pageAboutToLoad (const juce::String& newURL)
{
    return isAllowedAddress (newURL);
}

//==============================================================================
VantiroAudioProcessorEditor::VantiroAudioProcessorEditor (VantiroAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      sliderRelays (makeRelays<juce::WebSliderRelay> (Params::getSliderParamIds())),
      comboRelays (makeRelays<juce::WebComboBoxRelay> (Params::getChoiceParamIds())),
      toggleRelays (makeRelays<juce::WebToggleButtonRelay> (Params::getToggleParamIds())),
      webView (createWebViewOptions (*this, p, fileChooser, sliderRelays, comboRelays, toggleRelays))
{
    WebKitLibraries::keepLoaded();

    attach (Params::getSliderParamIds(), sliderRelays, sliderAttachments);
    attach (Params::getChoiceParamIds(), comboRelays, comboAttachments);
    attach (Params::getToggleParamIds(), toggleRelays, toggleAttachments);

    processorRef.startUpdateCheck();

    setWantsKeyboardFocus (false);
    webView.setWantsKeyboardFocus (false);
    addAndMakeVisible (webView);
    webView.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    const auto percent = (double) processorRef.uiScale.load();
    setSize (EditorGeometry::scaledWidth (percent), EditorGeometry::scaledHeight (percent));
    setResizable (true, true);
    setResizeLimits (EditorGeometry::scaledWidth (EditorGeometry::minScalePercent),
                     EditorGeometry::scaledHeight (EditorGeometry::minScalePercent),
                     EditorGeometry::scaledWidth (EditorGeometry::maxScalePercent),
                     EditorGeometry::scaledHeight (EditorGeometry::maxScalePercent));
    // This holds the ratio while the user drags; a size set directly on the editor bypasses the
    // constrainer and is corrected in resized.
    if (auto* bounds = getConstrainer())
        bounds->setFixedAspectRatio (EditorGeometry::aspectRatio);
}

// Members go in reverse order of declaration, so the attachments are gone before the relays they
// refer to.
VantiroAudioProcessorEditor::~VantiroAudioProcessorEditor() = default;

template <typename Attachment, typename Relays>
void VantiroAudioProcessorEditor::attach (const juce::StringArray& ids, Relays& relays,
                                          std::vector<std::unique_ptr<Attachment>>& attachments)
{
    // Ids and relays pair by index, so both must come from the same list in the same order. An id
    // without a parameter is skipped and its control stays unattached. The null argument means no
    // undo manager records the changes.
    for (size_t i = 0; i < relays.size(); ++i)
        if (auto* parameter = processorRef.apvts.getParameter (ids[(int) i]))
            attachments.push_back (std::make_unique<Attachment> (*parameter, *relays[i], nullptr));
}

void VantiroAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (EditorGeometry::backgroundColour));
}

void VantiroAudioProcessorEditor::resized()
{
    webView.setBounds (getLocalBounds());

    // The setSize below calls resized again before it returns. That inner call has already fitted
    // the web view to the new width and stops here.
    if (adjustingSize || getHeight() <= 0)
        return;

    const auto width = EditorGeometry::widthForHeight (getHeight());
    // The height decides and the width follows; small differences are left alone so that rounding
    // does not cause another resize.
    if (std::abs (width - getWidth()) <= EditorGeometry::widthTolerance)
        return;

    adjustingSize = true;
    const juce::ScopeGuard clear { [this] { adjustingSize = false; } };
    setSize (width, getHeight());
}
