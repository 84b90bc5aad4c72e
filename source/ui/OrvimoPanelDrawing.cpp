/*
 * Paints the rack look in layers straight onto the caller's Graphics and keeps no state between
 * calls. Panels and sections share one finish: a fill, a thin edge and a highlight below the top
 * edge. Later steps cover earlier ones, so their order matters. Sections read the shared accent
 * when drawn, so a cached picture keeps its old tint until it is drawn again.
 */
#include "ui/OrvimoPanelDrawing.h"

#include "ui/OrvimoTheme.h"

namespace
{
const juce::Colour panelTop { 0xff1c1f2b };
const juce::Colour panelBottom { 0xff14161f };
const juce::Colour edgeGrey { 0xff2a2e3d };
const juce::Colour railFace { 0xff0a0b10 };
constexpr float screwSize = 13.0f;
constexpr float railWidth = 16.0f;

// Takes 1 px off because a stroke straddles its path: a 100 px wide r with dx 0.5 gives 0.5 to
// 99.5, so a 1 px stroke covers exactly 0 to 100.
juce::Rectangle<float> outlineRect (juce::Rectangle<float> r, float dx, float dy)
{
    return { r.getX() + dx, r.getY() + dy, juce::jmax (0.0f, r.getWidth() - 1.0f),
             juce::jmax (0.0f, r.getHeight() - 1.0f) };
}

void drawTopHighlight (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize)
{
    // The line spans only the straight part between the rounded corners, and is dropped when none
    // is left.
    const auto left = r.getX() + cornerSize;
    const auto right = r.getRight() - cornerSize;
    if (right <= left || r.getHeight() < 2.0f)
        return;

    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawLine (left, r.getY() + 1.0f, right, r.getY() + 1.0f, 1.0f);
}

void drawScrew (juce::Graphics& g, float sx, float sy)
{
    const juce::Rectangle<float> head (sx, sy, screwSize, screwSize);
    juce::ColourGradient fill (juce::Colour (0xff6a7186), sx + 4.16f, sy + 3.64f, juce::Colour (0xff0e0f14),
                               sx + screwSize, sy + screwSize, true);
    fill.addColour (0.55, juce::Colour (0xff363b4a));
    g.setGradientFill (fill);
    g.fillEllipse (head);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawEllipse (head, 1.0f);

    const auto centre = head.getCentre();
    // Each slot reaches 4.16 × √2, about 5.9 px, from the centre, inside the head's 6.5 px radius.
    constexpr float arm = 4.16f;
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawLine (centre.x - arm, centre.y - arm, centre.x + arm, centre.y + arm, 1.0f);
    g.drawLine (centre.x - arm, centre.y + arm, centre.x + arm, centre.y - arm, 1.0f);
}

void drawRail (juce::Graphics& g, float x, float top, float bottom)
{
    const juce::Rectangle<float> strip (x, top, railWidth, juce::jmax (0.0f, bottom - top));
    if (strip.isEmpty())
        return;

    g.setColour (railFace);
    g.fillRoundedRectangle (strip, 5.0f);

    g.setColour (panelTop);
    // Only whole grooves are drawn: a strip 20 px high gets them at 3, 9 and 15, as one at 21
    // would not fit.
    for (auto grooveY = strip.getY() + 3.0f; grooveY + 3.0f <= strip.getBottom(); grooveY += 6.0f)
        g.fillRect (juce::Rectangle<float> (strip.getX() + 1.0f, grooveY, railWidth - 2.0f, 3.0f));

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (strip, 5.0f, 1.0f);
}
} // namespace

void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize)
{
    if (r.isEmpty())
        return;

    juce::ColourGradient face (panelTop, 0.0f, r.getY(), panelBottom, 0.0f, r.getBottom(), false);
    face.addColour (0.6, panelBottom);
    g.setGradientFill (face);
    g.fillRoundedRectangle (r, cornerSize);

    juce::ColourGradient sheen (juce::Colours::transparentWhite, r.getTopLeft(), juce::Colours::transparentWhite,
                                r.getBottomRight(), false);
    // The clear stops at 0.42 and 0.58 keep the light to a narrow band; without them it would
    // spread from corner to corner.
    sheen.addColour (0.42, juce::Colours::transparentWhite);
    sheen.addColour (0.5, juce::Colours::white.withAlpha (0.05f));
    sheen.addColour (0.58, juce::Colours::transparentWhite);
    g.setGradientFill (sheen);
    g.fillRoundedRectangle (r, cornerSize);

    g.setColour (edgeGrey);
    g.drawRoundedRectangle (outlineRect (r, 0.5f, 0.5f), cornerSize, 1.0f);

    drawTopHighlight (g, r, cornerSize);
}

void drawSection (juce::Graphics& g, juce::Rectangle<float> r, bool highlighted, float cornerSize)
{
    if (r.isEmpty())
        return;

    g.setColour (highlighted ? OrvimoThemeColours::accentDeep.withAlpha (0.1f)
                             : juce::Colours::white.withAlpha (0.015f));
    g.fillRoundedRectangle (r, cornerSize);

    // The shadow lies 1 px lower than the edge line drawn over it, so it shows inside the top and
    // reaches 1.5 px below r.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawRoundedRectangle (outlineRect (r, 0.5f, 1.5f), cornerSize, 2.0f);

    g.setColour (highlighted ? OrvimoThemeColours::accentDeep.withAlpha (0.3f) : edgeGrey);
    g.drawRoundedRectangle (outlineRect (r, 0.5f, 0.5f), cornerSize, 1.0f);

    drawTopHighlight (g, r, cornerSize);
}

void drawScrews (juce::Graphics& g, juce::Rectangle<float> r, float inset)
{
    const auto left = r.getX() + inset;
    const auto right = r.getRight() - inset - screwSize;
    const auto top = r.getY() + inset;
    const auto bottom = r.getBottom() - inset - screwSize;

    drawScrew (g, left, top);
    drawScrew (g, right, top);
    drawScrew (g, left, bottom);
    drawScrew (g, right, bottom);
}

void drawRails (juce::Graphics& g, juce::Rectangle<float> r)
{
    // Rails stop 10 px short of each end, so an r of 20 px or less gets none. Half of each rail
    // lies outside r and is lost where the clip ends at r.
    const auto top = r.getY() + 10.0f;
    const auto bottom = r.getBottom() - 10.0f;
    drawRail (g, r.getX() - railWidth / 2.0f, top, bottom);
    drawRail (g, r.getRight() - railWidth / 2.0f, top, bottom);
}
