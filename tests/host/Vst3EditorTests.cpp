#include "host/HostedPlugin.h"
#include "host/ScreenCapture.h"
#include "host/ScreenPointer.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A song-like test signal: a kick every half second over a bass line and a noisy top. */
juce::File writeSong (const TestAudioFiles& files, const juce::String& name, double seconds, float level, double bassHz)
{
    return files.writeWav (name, rate, 2, (juce::int64) (seconds * rate),
                           [=, random = juce::Random (name.hashCode())] (int channel, juce::int64 i) mutable
                           {
                               const auto t = (double) i / rate;
                               const auto beat = std::fmod (t, 0.5);
                               const auto kick =
                                   std::exp (-beat * 18.0) * std::sin (juce::MathConstants<double>::twoPi *
                                                                       (50.0 + 90.0 * std::exp (-beat * 30.0)) * beat);
                               const auto bass = 0.35 * std::sin (juce::MathConstants<double>::twoPi * bassHz * t);
                               const auto air = (random.nextFloat() * 2.0f - 1.0f) * (channel == 0 ? 0.12f : 0.09f);
                               const auto swell = 0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * t / 7.0);
                               return level * (float) (swell * (0.6 * kick + bass) + air);
                           });
}

/** The host's audio thread: feeds a quiet sine to the plug-in in real time until stopped, and
    notes when what comes out is no longer the mix (a reference is heard). */
class HostAudioThread
{
public:
    explicit HostAudioThread (juce::AudioPluginInstance& pluginToRun)
        : plugin (pluginToRun)
        , thread ([this] { run(); })
    {
    }

    ~HostAudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    bool waitUntilReferenceHeard()
    {
        for (int attempt = 0; attempt < 1500 && ! referenceHeard; ++attempt)
            pumpMessages (10);
        return referenceHeard;
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> referenceHeard { false };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto omega = juce::MathConstants<double>::twoPi * 1000.0 / rate;
        juce::int64 sample = 0;
        const auto blockDuration = std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / rate));

        while (running)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, 0.1f * (float) std::sin (omega * (double) sample));

            const auto input = buffer.getRMSLevel (0, 0, blockSize);
            plugin.processBlock (buffer, midi);

            if (++blocks > 8 && std::abs (buffer.getRMSLevel (0, 0, blockSize) - input) > 0.02f)
                referenceHeard = true;

            std::this_thread::sleep_for (blockDuration);
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** The plug-in's editor as the host shows it: the host's window component on the desktop. */
std::unique_ptr<juce::AudioProcessorEditor> openWindow (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin.createEditorIfNeeded());
    if (window != nullptr)
    {
        window->setTopLeftPosition (40, 40);
        window->addToDesktop (0);
        window->setVisible (true);
    }
    return window;
}

/** Restores two references (slots 1 and 2) and has the host listen to B. */
void loadTwoReferences (juce::AudioPluginInstance& plugin, const TestAudioFiles& files)
{
    auto state = HostedPlugin::getPluginState (plugin);
    ASSERT_NE (state, nullptr);
    auto* references = state->getChildByName ("PARLEX_REFS");
    references->getChildElement (0)->setAttribute (
        "path", writeSong (files, "Reference Master.wav", 20.0, 0.9f, 55.0).getFullPathName());
    references->getChildElement (1)->setAttribute (
        "path", writeSong (files, "Second Opinion.wav", 12.0, 0.5f, 73.0).getFullPathName());
    HostedPlugin::setPluginState (plugin, *state);
    HostedPlugin::setParameter (plugin, "Listen B (Reference)", 1.0f);
}

/** A hosted plug-in with the host's transport playing, two references restored, B heard
    and the host's audio thread running. */
struct PlayingSession
{
    /** False when the plug-in did not load or the reference was never heard. */
    bool start()
    {
        if (plugin == nullptr)
            return false;

        plugin->setPlayHead (&transport);
        loadTwoReferences (*plugin, files);
        plugin->prepareToPlay (rate, blockSize);
        audio = std::make_unique<HostAudioThread> (*plugin);
        return audio->waitUntilReferenceHeard();
    }

    TestAudioFiles files;
    PlayingTransport transport;
    std::unique_ptr<juce::AudioPluginInstance> plugin = HostedPlugin::create (rate, blockSize);
    std::unique_ptr<HostAudioThread> audio;
};

/** How many pixels of an image are within a few units of a colour. */
int pixelsNear (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) +
                    std::abs (p.getBlue() - colour.getBlue()) <
                12)
                ++count;
        }
    return count;
}

void savePng (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (PARLEX_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

/** Captures the window from the screen into the test output folder; fails when the plug-in's
    view did not draw into it (its accent colour, used by the title and lit pills, is absent).
    Returns the capture. */
juce::Image saveScreenshot (juce::Component& window, const juce::String& name)
{
    const auto image = ScreenCapture::grab (window.getScreenBounds());
    EXPECT_TRUE (image.isValid()) << "no display to capture";
    if (! image.isValid())
        return image;

    EXPECT_GT (pixelsNear (image, juce::Colour (0xffe6a8ff)), 50) << name << ": the plug-in drew nothing";
    savePng (image, name);
    return image;
}

/** Names a file that does not exist in the third slot, as a project whose song was moved. */
void restoreAMovedSongInTheThirdSlot (juce::AudioPluginInstance& plugin, const TestAudioFiles& files)
{
    auto state = HostedPlugin::getPluginState (plugin);
    ASSERT_NE (state, nullptr);
    state->getChildByName ("PARLEX_REFS")
        ->getChildElement (2)
        ->setAttribute ("path", files.getFolder().getChildFile ("Moved Mix.wav").getFullPathName());
    HostedPlugin::setPluginState (plugin, *state);
}
} // namespace

TEST (Vst3HostEditor, OpensInARealWindowAndTheHostResizesItWithinItsLimits)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display";
    const auto plugin = HostedPlugin::create (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    auto window = openWindow (*plugin);
    ASSERT_NE (window, nullptr);
    pumpMessages (200);
    EXPECT_EQ (window->getWidth(), 1120);
    EXPECT_EQ (window->getHeight(), 790);
    EXPECT_NE (window->getPeer(), nullptr);

    struct Case
    {
        int askedWidth, askedHeight, width, height;
    };
    const Case cases[] {
        { 960, 720, 960, 720 }, { 1800, 1100, 1800, 1100 }, { 1300, 900, 1300, 900 },
        { 600, 400, 960, 720 }, { 2400, 1500, 1800, 1100 }, { 1000, 1500, 1000, 1100 },
    };

    for (const auto& c : cases)
    {
        window->setSize (c.askedWidth, c.askedHeight);
        pumpMessages (50);
        EXPECT_EQ (window->getWidth(), c.width) << c.askedWidth << " x " << c.askedHeight;
        EXPECT_EQ (window->getHeight(), c.height) << c.askedWidth << " x " << c.askedHeight;
    }

    window.reset();
}

TEST (Vst3HostEditor, TheEditorsCornerResizesTheHostsWindowAndTheStateKeepsEitherSize)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display";
    const auto plugin = HostedPlugin::create (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    auto window = openWindow (*plugin);
    ASSERT_NE (window, nullptr);
    pumpMessages (300);
    ASSERT_EQ (window->getBounds().getBottomRight(), juce::Point<int> (40 + 1120, 40 + 790));

    const auto savedSize = [&plugin]
    {
        const auto state = HostedPlugin::getPluginState (*plugin);
        const auto* view = state != nullptr ? state->getChildByName ("PARLEX_VIEW") : nullptr;
        return view != nullptr ? juce::Point<int> (view->getIntAttribute ("width"), view->getIntAttribute ("height"))
                               : juce::Point<int>();
    };

    // The plug-in's own corner, dragged by the pointer: the plug-in asks the host for the
    // new size, and the host's window follows.
    const auto corner = window->getScreenBounds().getBottomRight() - juce::Point<int> (5, 5);
    ASSERT_TRUE (ScreenPointer::drag (corner, corner + juce::Point<int> (240, 130), [] { pumpMessages (40); }))
        << "the display has no XTEST";
    pumpMessages (300);
    EXPECT_EQ (window->getWidth(), 1360);
    EXPECT_EQ (window->getHeight(), 920);
    EXPECT_EQ (savedSize(), juce::Point<int> (1360, 920));
    saveScreenshot (*window, "host-window-after-a-drag-of-the-plugins-corner");

    // Past the largest size the corner stops, and the host's window with it.
    const auto largerCorner = window->getScreenBounds().getBottomRight() - juce::Point<int> (5, 5);
    ASSERT_TRUE (ScreenPointer::drag (largerCorner, largerCorner + juce::Point<int> (700, 400), [] { pumpMessages (40); }));
    pumpMessages (300);
    EXPECT_EQ (window->getWidth(), 1800);
    EXPECT_EQ (window->getHeight(), 1100);

    // The host's own resize is kept as well, and a window opened again opens at it.
    window->setSize (1000, 760);
    pumpMessages (100);
    EXPECT_EQ (savedSize(), juce::Point<int> (1000, 760));
    window.reset();
    window = openWindow (*plugin);
    ASSERT_NE (window, nullptr);
    pumpMessages (300);
    EXPECT_EQ (window->getWidth(), 1000);
    EXPECT_EQ (window->getHeight(), 760);
    saveScreenshot (*window, "host-window-reopened-at-its-last-size");
}

TEST (Vst3HostEditor, ReopensTwentyTimesWhileAReferencePlaysAndDiesWithThePluginOpen)
{
    PlayingSession session;
    ASSERT_TRUE (session.start());
    auto& plugin = session.plugin;
    auto& audio = *session.audio;

    for (int round = 0; round < 20; ++round)
    {
        auto window = openWindow (*plugin);
        ASSERT_NE (window, nullptr) << "round " << round;
        pumpMessages (80);
        EXPECT_EQ (window->getWidth(), 1120) << "round " << round;
        window.reset();
        pumpMessages (5);
    }

    const auto blocksBefore = audio.blocks.load();
    pumpMessages (200);
    EXPECT_GT (audio.blocks.load(), blocksBefore) << "the audio thread kept running";

    // A host closing a project with the window open: the audio stops, then the window and
    // the plug-in go at once, with no message handled in between.
    auto window = openWindow (*plugin);
    pumpMessages (100);
    audio.stop();
    window.reset();
    plugin.reset();
    pumpMessages (50);
}

TEST (Vst3HostEditor, ScreenshotsOfTheWindowWithTwoReferencesPlaying)
{
    PlayingSession session;
    ASSERT_TRUE (session.start());
    auto& plugin = session.plugin;

    auto window = openWindow (*plugin);
    ASSERT_NE (window, nullptr);
    pumpMessages (3000);
    const auto window1120 = saveScreenshot (*window, "host-window-1120x790-average");

    // The README's picture (scripts/readme-picture.sh copies it into docs/).
    if (window1120.isValid())
        savePng (window1120.rescaled (840, 593, juce::Graphics::highResamplingQuality), "readme-window");

    restoreAMovedSongInTheThirdSlot (*plugin, session.files);
    HostedPlugin::setParameter (*plugin, "ABX Blind Test", 1.0f);
    pumpMessages (3000);

    for (const auto size : { juce::Point<int> (960, 720), juce::Point<int> (1120, 790), juce::Point<int> (1800, 1100) })
    {
        window->setSize (size.x, size.y);
        pumpMessages (800);
        saveScreenshot (*window, "host-window-" + juce::String (size.x) + "x" + juce::String (size.y) +
                                     "-blind-test-moved-song");
    }

    window.reset();
}
