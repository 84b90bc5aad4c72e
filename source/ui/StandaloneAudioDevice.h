#pragma once

/** Whether the Standalone app, which opens the audio device itself, has one open; true in a
    plug-in, whose host always plays it through its own. */
bool standaloneHasAnAudioDevice();
