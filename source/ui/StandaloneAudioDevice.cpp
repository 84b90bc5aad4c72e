#include "ui/StandaloneAudioDevice.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// The Standalone app's window and device holder: a header of the framework's own, written to
// be included after the modules it builds on.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

bool standaloneHasAnAudioDevice()
{
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        return holder->deviceManager.getCurrentAudioDevice() != nullptr;

    return true;
}
