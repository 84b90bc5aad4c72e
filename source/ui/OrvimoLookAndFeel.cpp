#include "ui/OrvimoLookAndFeel.h"

#include "ui/OrvimoPalette.h"

#include <cmath>

OrvimoLookAndFeel::OrvimoLookAndFeel (const OrvimoTheme& theme)
{
    // The theme must be applied first, because setPaletteColours reads an accent from it.
    OrvimoThemeColours::apply (theme);
    setPaletteColours();
}

void OrvimoLookAndFeel::setPaletteColours()
{
    setColour (juce::ResizableWindow::backgroundColourId, OrvimoPalette::background);
    setColour (juce::Label::textColourId, OrvimoPalette::text);
    setColour (juce::ComboBox::backgroundColourId, OrvimoPalette::panel);
    setColour (juce::ComboBox::textColourId, OrvimoPalette::text);
    setColour (juce::ComboBox::outlineColourId, OrvimoPalette::textDim);
    setColour (juce::PopupMenu::backgroundColourId, OrvimoPalette::panel);
    setColour (juce::PopupMenu::textColourId, OrvimoPalette::text);
    // This is the one ID here taken from the theme. setColour stores the value, so a theme applied
    // later does not change it, unlike the accents read while drawing.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, OrvimoThemeColours::accentDeep);
    setColour (juce::Slider::textBoxTextColourId, OrvimoPalette::text);
    setColour (juce::Slider::textBoxBackgroundColourId, OrvimoPalette::panel);
    setColour (juce::Slider::textBoxOutlineColourId, OrvimoPalette::textDim);
    setColour (juce::TextButton::textColourOffId, OrvimoPalette::text);
    setColour (juce::TextButton::textColourOnId, OrvimoPalette::background);
}

//==============================================================================
juce::Font OrvimoLookAndFeel::makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (height);

    return juce::Font (typeface).withHeight (height);
}

float OrvimoLookAndFeel::textScaleFor (const juce::Component& component)
{
    // getLookAndFeel searches the component's parents and then the default, so a component not yet
    // added to its parent can get a scale of 1 here.
    if (auto* lookAndFeel = dynamic_cast<const OrvimoLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getTextScale();

    return 1.0f;
}

juce::Font OrvimoLookAndFeel::getUIFont (float height, bool bold) const
{
    // The scale is applied before makeFont, so the default face used for a null typeface is scaled
    // too.
    return makeFont (bold ? typefaces->uiBold : typefaces->uiRegular, height * textScale);
}

juce::Font OrvimoLookAndFeel::getDisplayFont (float height) const
{
    return makeFont (typefaces->pixel, height * textScale);
}

juce::Font OrvimoLookAndFeel::uiFontFor (const juce::Component& component, float height, bool bold)
{
    if (auto* lookAndFeel = dynamic_cast<const OrvimoLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getUIFont (height, bold);

    // This fallback ignores bold and applies no text scale.
    return juce::Font (height);
}

juce::Font OrvimoLookAndFeel::displayFontFor (const juce::Component& component, float height)
{
    if (auto* lookAndFeel = dynamic_cast<const OrvimoLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getDisplayFont (height);

    return juce::Font (height);
}

//==============================================================================
void OrvimoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds();

    // Pressed wins over hovered, since both flags can be set at once. The background colour passed
    // by JUCE is not used.
    if (shouldDrawButtonAsDown)
        g.setColour (OrvimoThemeColours::accentDeep);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (OrvimoPalette::panel.brighter (0.2f));
    else
        g.setColour (OrvimoPalette::panel);

    g.fillRect (bounds);
    g.setColour (OrvimoPalette::textDim);
    g.drawRect (bounds, 1);
}

juce::Font OrvimoLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getDisplayFont (18.0f);
}

float OrvimoLookAndFeel::recordLedAlpha (double milliseconds)
{
    // Swings between 0.10 and 1.00 around 0.55; one pulse takes 2π / 0.003, about 2094 ms.
    return 0.55f + 0.45f * (float) std::sin (0.003 * milliseconds);
}

void OrvimoLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    auto bounds = button.getLocalBounds().toFloat();
    const auto d = juce::jmin (bounds.getWidth(), bounds.getHeight());

    // removeFromLeft also shortens bounds, so the text drawn below starts to the right of the
    // LED's square.
    const auto ledArea = bounds.removeFromLeft (d).reduced (5.0f);
    // Off is the recording state, with the red pulsing LED; on is bypass, with a steady dim one.
    // The pulse is computed from the time of each paint, so it moves only as often as the button
    // is repainted.
    const auto ledColour =
        on ? OrvimoPalette::textDim
           : OrvimoPalette::alertRed.withAlpha (recordLedAlpha (juce::Time::getMillisecondCounterHiRes()));
    g.setColour (ledColour);
    g.fillEllipse (ledArea);

    g.setColour (on ? OrvimoPalette::textDim : OrvimoPalette::text);
    g.setFont (getDisplayFont (18.0f));
    g.drawText (on ? "BYPASS" : "REC", bounds.reduced (4.0f, 0.0f), juce::Justification::centredLeft, true);
}

//==============================================================================
void OrvimoLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    if (width <= 0 || height <= 0)
        return;

    const juce::Rectangle<int> bounds (0, 0, width, height);
    g.setColour (OrvimoPalette::panel);
    g.fillRect (bounds);

    // The false argument leaves child components out of the hover test.
    g.setColour (box.isMouseOver (false) ? OrvimoThemeColours::accentSoft : OrvimoPalette::textDim);
    g.drawRect (bounds, 1);

    // The arrow is centred in the rightmost 18 px, or in the whole width of a narrower box; the
    // button rectangle JUCE passes is ignored. A width of 100 gives cx = 100 - 18 + 9 = 91.
    const auto arrowWidth = (float) juce::jmin (width, 18);
    const auto cx = (float) width - arrowWidth + arrowWidth / 2.0f;
    const auto cy = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (cx - 4.0f, cy - 3.0f, cx + 4.0f, cy - 3.0f, cx, cy + 4.0f);
    g.setColour (OrvimoThemeColours::accent);
    g.fillPath (arrow);
}

juce::Font OrvimoLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getDisplayFont (20.0f);
}

juce::Font OrvimoLookAndFeel::getLabelFont (juce::Label&)
{
    return getUIFont (15.0f, false);
}

//==============================================================================
void OrvimoLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    if (width <= 0 || height <= 0)
        return;

    // The fill runs from the 0 mark (or the end nearest to it) to the thumb. The minimum
    // and maximum positions JUCE passes belong to two-value sliders; for this one both
    // stand at value 0's position, so the slider is asked for its own.
    const auto zeroPosition = (float) slider.getPositionOfValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), 0.0));
    const auto zeroMark = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto hot = slider.isMouseOverOrDragging();

    if (! slider.isHorizontal())
    {
        drawFader (g, juce::Rectangle<int> (x, y, width, height).toFloat(), sliderPos, zeroPosition, zeroMark, hot);
        return;
    }

    // A horizontal fader is the vertical one turned a quarter: its top, the maximum, to the right.
    const auto right = (float) (x + width);
    juce::Graphics::ScopedSaveState turned (g);
    g.addTransform (juce::AffineTransform (0.0f, -1.0f, right, 1.0f, 0.0f, (float) y));
    drawFader (g, { 0.0f, 0.0f, (float) height, (float) width }, right - sliderPos, right - zeroPosition, zeroMark, hot);
}

void OrvimoLookAndFeel::drawFader (juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, float zeroPosition,
                                   bool zeroMark, bool hot)
{
    const auto trackBounds = area.withSizeKeepingCentre (6.0f, area.getHeight());

    g.setColour (OrvimoPalette::track);
    g.fillRect (trackBounds);
    g.setColour (OrvimoPalette::textDim.withAlpha (0.5f));
    g.drawRect (trackBounds, 1.0f);

    const auto fillTop = juce::jmin (zeroPosition, sliderPos);
    const auto fillBottom = juce::jmax (zeroPosition, sliderPos);
    g.setGradientFill (juce::ColourGradient (OrvimoThemeColours::accentDeep, trackBounds.getX(),
                                             trackBounds.getBottom(), OrvimoThemeColours::accent, trackBounds.getX(),
                                             trackBounds.getY(), false));
    g.fillRect (trackBounds.withY (fillTop).withHeight (fillBottom - fillTop));

    if (zeroMark)
    {
        g.setColour (OrvimoPalette::textDim.withAlpha (0.8f));
        g.drawLine (area.getX(), zeroPosition, area.getRight(), zeroPosition, 1.0f);
    }

    juce::Path thumb;
    thumb.addRoundedRectangle (area.getX(), sliderPos - 5.5f, area.getWidth(), 11.0f, 2.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 5, { 0, 2 }).drawForPath (g, thumb);

    juce::ColourGradient thumbFill (juce::Colours::white, 0.0f, sliderPos - 5.5f,
                                    hot ? OrvimoThemeColours::accentSoft : juce::Colour (0xff5a6280), 0.0f,
                                    sliderPos + 5.5f, false);
    thumbFill.addColour (0.18, juce::Colour (0xffd7dce6));
    thumbFill.addColour (0.46, juce::Colour (0xff98a3ba));
    thumbFill.addColour (0.58, juce::Colour (0xffb7c0d4));
    g.setGradientFill (thumbFill);
    g.fillPath (thumb);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (thumb, juce::PathStrokeType (1.0f));

    g.setColour (OrvimoPalette::background.withAlpha (0.6f));
    g.drawLine (area.getX() + 2.0f, sliderPos, area.getRight() - 2.0f, sliderPos, 1.5f);
}

void OrvimoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider&)
{
    // A 3 px margin is kept on each side. A 60 × 60 area gives an inner size of 54, r = 27 and a
    // centre 30 px from x and y.
    const auto innerW = (float) juce::jmax (width - 6, 0);
    const auto innerH = (float) juce::jmax (height - 6, 0);
    const auto r = juce::jmin (innerW, innerH) / 2.0f;
    const auto cx = (float) x + 3.0f + innerW / 2.0f;
    const auto cy = (float) y + 3.0f + innerH / 2.0f;
    if (r <= 0.0f)
        return;

    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // Angles follow JUCE's rotary convention, clockwise from the top: 0 points up and π/2 points
    // right, hence sine for x and minus cosine for y.
    const auto pointAt = [cx, cy] (float a, float radius)
    { return juce::Point<float> (cx + std::sin (a) * radius, cy - std::cos (a) * radius); };

    g.setColour (OrvimoPalette::textDim.withAlpha (0.5f));
    // 21 ticks mark 20 equal steps, so both ends of the travel get one and i = 10 falls in the
    // middle.
    for (int i = 0; i <= 20; ++i)
    {
        const auto a = rotaryStartAngle + ((float) i / 20.0f) * (rotaryEndAngle - rotaryStartAngle);
        g.drawLine (juce::Line<float> (pointAt (a, 0.86f * r), pointAt (a, 0.98f * r)), 1.0f);
    }

    juce::Path valueArc;
    // The arc starts at rotaryStartAngle for every value, with no special centre position, and
    // lies inside the ring of ticks that begins at 0.86 r.
    valueArc.addCentredArc (cx, cy, 0.78f * r, 0.78f * r, 0.0f, rotaryStartAngle, angle, true);
    g.setGradientFill (juce::ColourGradient (OrvimoThemeColours::accentDeep, cx - r, cy, OrvimoThemeColours::accent,
                                             cx + r, cy, false));
    g.strokePath (valueArc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Reducing by 0.34 r leaves a body of radius 0.66 r, so the pointer, which ends at 0.6 r,
    // stays on it.
    const auto body = juce::Rectangle<float> (cx - r, cy - r, 2.0f * r, 2.0f * r).reduced (0.34f * r);
    juce::Path bodyPath;
    bodyPath.addEllipse (body);
    // The shadow goes first so that the body covers its inner part.
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 8, { 0, 3 }).drawForPath (g, bodyPath);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff454b60), body.getTopLeft(), juce::Colour (0xff1a1c26),
                                             body.getBottomRight(), false));
    g.fillEllipse (body);

    const auto d = body.getWidth();
    // A radial highlight centred up and left of the middle, with a radius of (0.75 - 0.26) d =
    // 0.49 d. Fading to transparent white keeps the tint from turning grey at the rim.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.35f), body.getX() + 0.32f * d,
                                             body.getY() + 0.26f * d, juce::Colours::transparentWhite,
                                             body.getX() + 0.32f * d, body.getY() + 0.75f * d, true));
    g.fillEllipse (body);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (body, 1.0f);

    const juce::Line<float> pointer (juce::Point<float> (cx, cy), pointAt (angle, 0.6f * r));
    // The wide translucent line is a glow and has to be drawn before the 2 px pointer that lies on
    // top of it.
    g.setColour (OrvimoThemeColours::accent.withAlpha (0.4f));
    g.drawLine (pointer, 4.0f);
    g.setGradientFill (juce::ColourGradient (OrvimoThemeColours::accent, pointer.getStart(),
                                             OrvimoThemeColours::accentSoft, pointer.getEnd(), false));
    g.drawLine (pointer, 2.0f);
}

//==============================================================================
juce::TextLayout OrvimoLookAndFeel::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::topLeft);
    // The size is fixed at 13 and not multiplied by textScale, so tooltips do not grow with the
    // window.
    attributed.append (text, juce::Font (13.0f), colour);

    juce::TextLayout layout;
    // Lines are balanced within a maximum width of 340, so a tip that wraps can come out narrower
    // than that.
    layout.createLayoutWithBalancedLineLengths (attributed, 340.0f);
    return layout;
}

juce::Rectangle<int> OrvimoLookAndFeel::placeTooltip (juce::Point<int> screenPos, juce::Rectangle<int> parentArea,
                                                      int w, int h)
{
    // With a parent area from 0 to 1000 and w = 200, a pointer at 800 gives x = 800 - 200 - 12 =
    // 588, and one at 300 gives 324.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 8;
    // A tip that would cross an edge is moved inside, and one larger than the area is cut to its
    // size.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

juce::Rectangle<int> OrvimoLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, OrvimoPalette::text);
    // Sizes are rounded up so that no fraction of the text is lost. drawTooltip uses margins
    // totalling 18 and 12, so the 20 and 14 added here leave 2 px to spare; change them together.
    const auto w = (int) std::ceil (layout.getWidth()) + 20;
    const auto h = (int) std::ceil (layout.getHeight()) + 14;
    return placeTooltip (screenPos, parentArea, w, h);
}

void OrvimoLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;

    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (OrvimoPalette::background.withAlpha (0.98f));
    g.fillRoundedRectangle (bounds, 5.0f);

    g.setColour (OrvimoThemeColours::accent.withAlpha (0.75f));
    // The half-pixel inset puts the 1 px outline fully inside the bounds instead of half outside
    // them.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.0f);

    // The text is laid out again, not cached from getTooltipBounds; the same text and width limit
    // give the same lines.
    layoutTooltipText (text, OrvimoPalette::text)
        .draw (g, juce::Rectangle<float> (9.0f, 6.0f, (float) width - 18.0f, (float) height - 12.0f));
}
