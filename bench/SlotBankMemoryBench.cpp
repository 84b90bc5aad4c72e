// Eight 5-minute stereo references in the eight slots, B = slot 1 and A = the mix: the
// peak and settled resident memory while the processor's timer enforces its residency limit.

#include "MemoryUsage.h"
#include "core/OrvimolParlexProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numSlots = 8;
constexpr double songSeconds = 300.0;

juce::File writeSong (const juce::File& folder, int index)
{
    const auto file = folder.getChildFile ("song" + juce::String (index) + ".wav");

    // A song already in the folder is reused without checking its length or format, so after
    // changing songSeconds clear any folder an unfinished run left.
    if (file.existsAsFile())
        return file;

    juce::WavAudioFormat wav;
    // The writer owns the stream; its destruction on return completes the WAV header and closes
    // the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 16, {}, 0));

    juce::AudioBuffer<float> chunk (2, 48000);
    juce::Random random (index + 1);

    // Writing one second at a time (48000 samples, 300 passes) keeps a whole song out of memory,
    // which would otherwise raise the process-wide peak printed later.
    for (int second = 0; second < (int) songSeconds; ++second)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < chunk.getNumSamples(); ++i)
                chunk.setSample (channel, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));

        writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
    }

    return file;
}

int countResident (OrvimolParlexProcessor& processor)
{
    int resident = 0;

    // A track object with no samples counts as not resident, so a non-null pointer alone is not
    // enough.
    for (int slot = 0; slot < numSlots; ++slot)
        if (const auto track = processor.getTrack (slot); track != nullptr && track->audio.getNumSamples() > 0)
            ++resident;

    return resident;
}

bool anyLoading (OrvimolParlexProcessor& processor)
{
    for (int slot = 0; slot < numSlots; ++slot)
        if (processor.getSlot (slot).isLoading)
            return true;

    return false;
}

void runMessageLoop (int milliseconds)
{
    // Dispatching messages instead of sleeping lets timers and asynchronous callbacks run on this
    // thread meanwhile.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("parlex-bench-songs");
    folder.createDirectory();

    juce::Array<juce::File> songs;
    for (int i = 0; i < numSlots; ++i)
        songs.add (writeSong (folder, i));

    // Read after the songs are written and before the processor exists, so the settled growth
    // shows what loading adds.
    const auto baselineMb = MemoryUsage::currentResidentMb();
    // Two channels of 300 s at 48 kHz in 4-byte floats are 115,200,000 bytes, about 110 MB.
    const auto trackMb = 2.0 * songSeconds * sampleRate * sizeof (float) / (1024.0 * 1024.0);

    {
        OrvimolParlexProcessor processor;
        processor.prepareToPlay (sampleRate, 512);
        runMessageLoop (50);

        for (int slot = 0; slot < numSlots; ++slot)
            processor.loadReferenceFile (slot, songs[slot]);

        const auto start = juce::Time::getMillisecondCounterHiRes();

        while (anyLoading (processor))
            runMessageLoop (50);

        const auto loadSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // One more second of messages gives the processor's timer time to act before the settled
        // figures are read.
        runMessageLoop (1000);

        std::printf ("eight %.0f s songs loaded in %.1f s; one track's audio is %.0f MB\n", songSeconds, loadSeconds,
                     trackMb);
        std::printf ("resident tracks after the timer settled: %d\n", countResident (processor));
        std::printf ("baseline %.0f MB, peak %.0f MB (+%.0f), settled %.0f MB (+%.0f, %.1f tracks' audio)\n",
                     baselineMb, MemoryUsage::peakResidentMb(), MemoryUsage::peakResidentMb() - baselineMb,
                     MemoryUsage::currentResidentMb(), MemoryUsage::currentResidentMb() - baselineMb,
                     (MemoryUsage::currentResidentMb() - baselineMb) / trackMb);
    }

    // The processor is destroyed at the end of the block above, before the files it loaded are
    // deleted.
    folder.deleteRecursively();
    return 0;
}
