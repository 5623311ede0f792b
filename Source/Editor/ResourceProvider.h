#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Serves the page's files to the web view: from the page's source folder on disk in a development
// build, else from the copies embedded in the program, found by the request's last path segment.
namespace ResourceProvider
{
using Resource = juce::WebBrowserComponent::Resource;

// The folder read before the embedded copies; a nonexistent file outside development builds.
const juce::File& webSourceFolder();

// The request path as the web view hands it over ("/", "/img/logo.png", possibly with a query).
std::optional<Resource> provideResource (const juce::String& path);
std::optional<Resource> provideResource (const juce::String& path, const juce::File& sourceFolder);

// Lower-cased lookup in a fixed table; an unknown extension gives "application/octet-stream".
juce::String getMimeTypeForExtension (const juce::String& extension);

// Names of the embedded files, for checks of what the program carries.
juce::StringArray getEmbeddedFileNames();
}
