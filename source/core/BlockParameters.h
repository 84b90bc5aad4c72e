#pragma once

/** The parameters as one audio block uses them, read together at its start. */
struct BlockParameters
{
    bool listenB = false;
    int slotB = 0;    ///< 0 to 7
    int sourceA = -1; ///< -1 for the host's mix, 0 to 7 for a slot
    bool abxMode = false;
    bool matchOn = true;
    float trimDb = 0.0f;
    int monitor = 0;
    int band = 0;
    bool followHost = true;
    bool loopEnabled = false;
    float outputTrimDb = 0.0f;
    bool bypass = false;
    int platform = 0;            ///< 0 for off, else 1 + the service's place in StreamingPlatforms::all()
    bool shortTermMatch = false; ///< the match follows the short-term loudness
    bool nullListen = false;     ///< A minus B is heard
    int codecPreview = 0;        ///< 0 off, 1 both sides through the service's codec, 2 what it takes away
    bool tonalMatch = false;     ///< side A's mix is heard with the target's tonal balance
    float tonalAmount = 1.0f;    ///< the share of the match curve heard, 0 to 1
    bool tonalTargetAll = false; ///< the target is the average of every loaded reference, not B
};
