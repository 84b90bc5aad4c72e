#include "ComparisonPicture.h"

#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPanelDrawing.h"
#include "ui/ParlexMetricsView.h"
#include "ui/ParlexSpectrumView.h"
#include "ui/ParlexTheme.h"

namespace
{
constexpr int panelMargin = 12;
constexpr int sectionPadding = 8;
constexpr float panelCorner = 14.0f;
constexpr float sectionCorner = 8.0f;

/** The panel with one section holding the two views, as the editor's analysis area. */
class Canvas final : public juce::Component
{
public:
    Canvas()
    {
        addAndMakeVisible (spectrumView);
        addAndMakeVisible (metricsView);
    }

    void paint (juce::Graphics& g) override
    {
        drawPanel (g, getLocalBounds().toFloat(), panelCorner);
        drawSection (g, sectionArea().toFloat(), false, sectionCorner);
    }

    void resized() override
    {
        auto area = sectionArea().reduced (sectionPadding);
        metricsView.setBounds (
            area.removeFromRight (juce::jmin (ComparisonPicture::metricsWidth, area.getWidth() / 3)));
        area.removeFromRight (sectionPadding);
        spectrumView.setBounds (area);
    }

    ParlexSpectrumView spectrumView;
    ParlexMetricsView metricsView;

private:
    juce::Rectangle<int> sectionArea() const { return getLocalBounds().reduced (panelMargin); }
};
} // namespace

juce::Image ComparisonPicture::draw (const SpectrumViewData& spectrum, const MetricsViewData& metrics,
                                     bool showDifference, int width, int height)
{
    OrvimoLookAndFeel lookAndFeel (parlexTheme);
    Canvas canvas;
    canvas.setLookAndFeel (&lookAndFeel);
    canvas.setBounds (0, 0, width, height);
    canvas.spectrumView.showDifference = showDifference;
    canvas.spectrumView.setData (spectrum);
    canvas.metricsView.data = metrics;

    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        canvas.paintEntireComponent (g, false);
    }

    canvas.setLookAndFeel (nullptr);
    return image;
}
