#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** How the window was left: its size and the spectrum's mode.

    The editor writes it as the user changes them and reads it when it opens; the processor
    saves it with the plug-in's state, so a project reopens the window as the user left it.
    Any thread may read or write it.
*/
class EditorViewState
{
public:
    static constexpr int defaultWidth = 1120;
    static constexpr int defaultHeight = 790;
    static constexpr int minWidth = 960;
    static constexpr int minHeight = 720;
    static constexpr int maxWidth = 1800;
    static constexpr int maxHeight = 1100;

    /** The spectrum's modes, as the editor's mode buttons number them. */
    enum SpectrumMode
    {
        average = 0,
        live = 1,
        difference = 2
    };

    /** Stores a size, limited to the window's range. */
    void setSize (int width, int height) noexcept;
    int getWidth() const noexcept;
    int getHeight() const noexcept;

    /** Stores a mode; anything outside the three modes becomes the average. */
    void setSpectrumMode (int mode) noexcept;
    int getSpectrumMode() const noexcept;

    /** Adds the element "PARLEX_VIEW" (attributes "width", "height", "spectrumMode") to
        parent, but only when something differs from a window that was never touched, so that
        such a state keeps the bytes it always had. */
    void writeTo (juce::XmlElement& parent) const;

    /** Takes the values of a saved element, limited to their ranges; a state without one
        (saved by an older version or from an untouched window) gives the defaults. */
    void readFrom (const juce::XmlElement* element);

    static const juce::Identifier tag;

private:
    static constexpr juce::uint32 pack (int width, int height) noexcept
    {
        return ((juce::uint32) width << 16) | (juce::uint32) height;
    }

    // Width and height in one atomic, so no reader sees the width of one size and the
    // height of another.
    std::atomic<juce::uint32> size { pack (defaultWidth, defaultHeight) };
    std::atomic<int> spectrumMode { average };
};
