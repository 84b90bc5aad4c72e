/*
 * Lays out the plug-in's spectrum and metrics on an off-screen component and paints it once into
 * an image. draw sets the look, then the bounds, which trigger the layout, then the metrics, and
 * only then paints. Canvas paints the panel and the spectrum itself, while the metrics view
 * follows as its child.
 */
#include "ComparisonPicture.h"

#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPanelDrawing.h"
#include "ui/ParlexMetricsView.h"
#include "ui/ParlexTheme.h"
#include "ui/SpectrumPainter.h"

namespace
{
constexpr int panelMargin = 12;
constexpr int sectionPadding = 8;
constexpr float panelCorner = 14.0f;
constexpr float sectionCorner = 8.0f;

/** The panel with one section holding the spectrum and the metrics, as the editor's
    analysis area. */
class Canvas final : public juce::Component
{
public:
    Canvas (const SpectrumViewData& spectrumToDraw, bool differenceBars)
        : spectrum (spectrumToDraw)
        , showDifference (differenceBars)
    {
        addAndMakeVisible (metricsView);
    }

    void paint (juce::Graphics& g) override
    {
        drawPanel (g, getLocalBounds().toFloat(), panelCorner);
        drawSection (g, sectionArea().toFloat(), false, sectionCorner);

        juce::Graphics::ScopedSaveState savedState (g);
        // The clip is set in the canvas's coordinates and so must come before the origin moves.
        // After that the painter can draw from 0,0 and cannot spill onto the metrics.
        g.reduceClipRegion (spectrumArea);
        g.setOrigin (spectrumArea.getPosition());
        SpectrumPainter::paint (g, spectrumArea.getWidth(), spectrumArea.getHeight(), spectrum, showDifference,
                                [this] (float height) { return OrvimoLookAndFeel::displayFontFor (*this, height); });
    }

    void resized() override
    {
        auto area = sectionArea().reduced (sectionPadding);
        // A 1200-pixel picture leaves 1160 inside the margins; a third is 386, so the view gets
        // its full 330 and the spectrum 822. At 600 the inside is 560 and the view gets 186.
        metricsView.setBounds (
            area.removeFromRight (juce::jmin (ComparisonPicture::metricsWidth, area.getWidth() / 3)));
        area.removeFromRight (sectionPadding);
        spectrumArea = area;
    }

    ParlexMetricsView metricsView;

private:
    juce::Rectangle<int> sectionArea() const { return getLocalBounds().reduced (panelMargin); }

    // Held by reference, so the caller's data must outlive the canvas.
    const SpectrumViewData& spectrum;
    const bool showDifference;
    juce::Rectangle<int> spectrumArea;
};
} // namespace

juce::Image ComparisonPicture::draw (const SpectrumViewData& spectrum, const MetricsViewData& metrics,
                                     bool showDifference, int width, int height)
{
    OrvimoLookAndFeel lookAndFeel (parlexTheme);
    Canvas canvas (spectrum, showDifference);
    canvas.setLookAndFeel (&lookAndFeel);
    canvas.setBounds (0, 0, width, height);
    canvas.metricsView.data = metrics;

    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        // The inner scope ends the drawing context before the image is handed back.
        juce::Graphics g (image);
        canvas.paintEntireComponent (g, false);
    }

    // The canvas lets go of the look before both local objects are destroyed.
    canvas.setLookAndFeel (nullptr);
    return image;
}
