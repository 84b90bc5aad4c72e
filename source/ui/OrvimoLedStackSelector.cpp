/*
 * Lays the rows out by integer division of the height and maps a mouse release back to a row the
 * same way. Painting and getItemText share the row and LED sizes, so the text box begins 2 px
 * right of the LED's square. Selection is a plain index that is compared with each row while
 * painting.
 */
#include "ui/OrvimoLedStackSelector.h"

#include "ui/ClippedText.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoTheme.h"

void OrvimoLedStackSelector::setItems (const juce::StringArray& newItems)
{
    // The selected index stays as it is; an index outside the new list lights no row.
    items = newItems;
    repaint();
}

void OrvimoLedStackSelector::setSelectedIndex (int newIndex)
{
    if (newIndex == selectedIndex)
        return;

    selectedIndex = newIndex;
    repaint();
}

int OrvimoLedStackSelector::rowAt (int y, int height, int numItems)
{
    jassert (numItems > 0);
    // The minimum of 1 prevents a division by zero when there are more rows than pixels. With
    // height 100 and 3 rows a row is 33 px, and y = 99 gives 3, limited to row 2.
    const auto rowHeight = juce::jmax (height / numItems, 1);
    return juce::jlimit (0, numItems - 1, y / rowHeight);
}

void OrvimoLedStackSelector::paint (juce::Graphics& g)
{
    const auto n = items.size();
    if (n == 0)
        return;

    const auto width = getWidth();
    const auto rowHeight = getHeight() / n;
    if (width <= 0 || rowHeight <= 0)
        return;

    const auto ledSize = (float) juce::jmin (width, rowHeight);
    const auto ledInset = 0.3f * (float) rowHeight;

    for (int i = 0; i < n; ++i)
    {
        const bool selected = i == selectedIndex;
        const auto rowTop = i * rowHeight;

        g.setColour (selected ? OrvimoThemeColours::accent : OrvimoPalette::textDim.withAlpha (0.4f));
        // In a 20 px row of a wide enough selector, the inset of 6 leaves a dot 8 px across.
        g.fillEllipse (juce::Rectangle<float> (0.0f, (float) rowTop, ledSize, ledSize).reduced (ledInset));

        const auto item = getItemText (i);
        g.setFont (item.font);
        g.setColour (selected ? OrvimoPalette::text : OrvimoPalette::textDim);
        drawClippedText (g, item.text, item.area, juce::Justification::centredLeft, getLocalBounds());
    }
}

ShownText OrvimoLedStackSelector::getItemText (int index) const
{
    const auto rowHeight = getHeight() / juce::jmax (1, items.size());
    const auto ledSize = (float) juce::jmin (getWidth(), rowHeight);
    return { items[index], juce::Font (12.5f * OrvimoLookAndFeel::textScaleFor (*this)),
             { ledSize + 2.0f, (float) (index * rowHeight), juce::jmax (0.0f, (float) getWidth() - ledSize - 4.0f),
               (float) rowHeight } };
}

void OrvimoLedStackSelector::mouseUp (const juce::MouseEvent& e)
{
    const auto n = items.size();
    if (n == 0)
        return;

    const auto row = rowAt (e.y, getHeight(), n);
    // The index is updated before onChange runs, so a callback that asks getSelectedIndex gets the
    // new row.
    if (row != selectedIndex)
    {
        selectedIndex = row;
        repaint();
    }

    if (onChange)
        onChange (row);
}
