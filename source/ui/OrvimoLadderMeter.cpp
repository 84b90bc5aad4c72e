/*
 * Converts a level to a number of lit segments and paints the column from the bottom up, colouring
 * each lit segment by its position.
 */
#include "ui/OrvimoLadderMeter.h"

#include "ui/OrvimoPalette.h"
#include "ui/OrvimoTheme.h"

int OrvimoLadderMeter::litSegments (float levelDb)
{
    // A level of -12 gives 36 / 48 = 0.75, so 12 segments.
    const auto proportion = juce::jlimit (0.0f, 1.0f, (levelDb + 48.0f) / 48.0f);
    return juce::roundToInt (proportion * (float) numSegments);
}

juce::Colour OrvimoLadderMeter::segmentColour (int i, bool lit)
{
    if (! lit)
        return OrvimoPalette::textDim.withAlpha (0.15f);
    if (i <= 10)
        return OrvimoThemeColours::accent;
    if (i <= 13)
        return juce::Colour (0xffffff00);
    return OrvimoPalette::alertRed;
}

int OrvimoLadderMeter::segmentHeight (int h)
{
    // A height of 175 gives (175 - 15) / 16 = 10 px; the 15 are the gaps.
    return juce::jmax ((h - 15) / numSegments, 1);
}

void OrvimoLadderMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    if (bounds.isEmpty())
        return;

    // A meter too short for 16 segments lets the top ones run past its edge; they are cut off here.
    g.reduceClipRegion (bounds);
    g.fillAll (juce::Colours::black);

    const auto lit = litSegments (value);
    const auto s = segmentHeight (bounds.getHeight());
    for (int i = 0; i < numSegments; ++i)
    {
        // The + 1 drops the gap below segment 0, whose top is then height - s.
        const auto top = bounds.getY() + bounds.getHeight() + 1 - (i + 1) * (s + 1);
        g.setColour (segmentColour (i, i < lit));
        g.fillRect (bounds.getX(), top, bounds.getWidth(), s);
    }
}
