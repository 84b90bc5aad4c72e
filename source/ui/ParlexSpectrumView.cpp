/*
 * Keeps a copy of the spectrum data and passes it to SpectrumPainter at every paint; setData asks
 * for a repaint only when the data differs.
 */
#include "ui/ParlexSpectrumView.h"

#include "ui/OrvimoLookAndFeel.h"
#include "ui/SpectrumPainter.h"

void ParlexSpectrumView::setData (const SpectrumViewData& newData)
{
    if (newData == data)
        return;

    data = newData;
    repaint();
}

void ParlexSpectrumView::paint (juce::Graphics& g)
{
    SpectrumPainter::paint (g, getWidth(), getHeight(), data, showDifference,
                            [this] (float height) { return OrvimoLookAndFeel::displayFontFor (*this, height); });
}
