/*
 * Turns the owner's level into a needle over a coloured half-circle scale. Each paint works out
 * the geometry afresh from the bounds, then draws the scale, the needle and the label. Scale and
 * needle both measure angles clockwise from 12 o'clock, which is what makes a level line up with
 * its place on the arc.
 */
#include "ui/OrvimoVuArc.h"

#include "ui/ClippedText.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoTheme.h"

namespace
{
void strokeScaleArc (juce::Graphics& g, juce::Point<float> pivot, float radius, float from, float to,
                     juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc (pivot.x, pivot.y, radius, radius, 0.0f, from, to, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

float OrvimoVuArc::needleAngle (float levelDb)
{
    // The scale spans 39 dB: -36 gives 0 and the far left, -8.7 gives 0.7 and so pi/5, where red
    // begins, and +3 gives 1. Levels beyond stay at the ends, so the initial -100 rests on the
    // left.
    const auto proportion = juce::jlimit (0.0f, 1.0f, (levelDb + 36.0f) / 39.0f);
    return proportion * juce::MathConstants<float>::pi - juce::MathConstants<float>::halfPi;
}

OrvimoVuArc::Geometry OrvimoVuArc::geometryFor (juce::Rectangle<float> bounds)
{
    const auto innerHeight = juce::jmax (bounds.getHeight() - 12.0f, 0.0f);
    const auto innerWidth = juce::jmax (bounds.getWidth() - 16.0f, 0.0f);
    // A 200 by 100 widget leaves 184 by 88 inside, so the pivot is at (100, 80.8) and the radius
    // is 74.8, limited by the height. The arc's top then lies 6 px down, with room for half its 5
    // px stroke.
    return { { bounds.getX() + 8.0f + innerWidth / 2.0f, bounds.getY() + 6.0f + 0.85f * innerHeight },
             juce::jmin (0.85f * innerHeight, innerWidth / 2.0f) };
}

void OrvimoVuArc::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (bounds.isEmpty())
        return;

    g.setColour (juce::Colour (0xff030304));
    g.fillRoundedRectangle (bounds, OrvimoPalette::displayCornerRadius);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.0f), OrvimoPalette::displayCornerRadius, 1.0f);

    const auto geometry = geometryFor (bounds);
    // A widget up to 16 px wide or 12 px high has no radius and shows only its face and label.
    if (geometry.radius > 0.0f)
    {
        constexpr auto halfPi = juce::MathConstants<float>::halfPi;
        strokeScaleArc (g, geometry.pivot, geometry.radius, -halfPi, halfPi, juce::Colour (0xff232635));
        strokeScaleArc (g, geometry.pivot, geometry.radius, -halfPi, redZoneAngle, OrvimoThemeColours::accent);
        // Drawn after the accent arc, so the red's rounded end laps over it at the joint.
        strokeScaleArc (g, geometry.pivot, geometry.radius, redZoneAngle, halfPi, OrvimoPalette::alertRed);

        const auto a = needleAngle (value);
        // Screen y grows downwards, hence the minus on the cosine: angle 0 points straight up.
        const auto tip =
            geometry.pivot.translated (std::sin (a) * 0.92f * geometry.radius, -std::cos (a) * 0.92f * geometry.radius);
        g.setColour (OrvimoPalette::text);
        g.drawLine (juce::Line<float> (geometry.pivot, tip), 2.0f);
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (geometry.pivot));
    }

    const auto textScale = OrvimoLookAndFeel::textScaleFor (*this);
    const auto labelHeight = juce::jmin (bounds.getHeight(), 14.0f * textScale);
    g.setFont (juce::Font (11.0f * textScale).withExtraKerningFactor (0.1f));
    g.setColour (OrvimoPalette::textDim);
    drawClippedText (g, "VU", bounds.withTop (bounds.getBottom() - labelHeight), juce::Justification::centred,
                     getLocalBounds());
}
