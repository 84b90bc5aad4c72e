/*
 * Builds the three typefaces from font bytes linked into the binary, and lets go of them in
 * reverse order on destruction.
 */
#include "ui/OrvimoTypefaces.h"

#include <BinaryData.h>

OrvimoTypefaces::OrvimoTypefaces()
    : uiRegular (juce::Typeface::createSystemTypefaceFor (BinaryData::ChakraPetchRegular_ttf,
                                                          BinaryData::ChakraPetchRegular_ttfSize))
    , uiBold (juce::Typeface::createSystemTypefaceFor (BinaryData::ChakraPetchBold_ttf,
                                                       BinaryData::ChakraPetchBold_ttfSize))
    , pixel (juce::Typeface::createSystemTypefaceFor (BinaryData::VT323Regular_ttf, BinaryData::VT323Regular_ttfSize))
{
}

OrvimoTypefaces::~OrvimoTypefaces()
{
    // The pointers are reference counted, so this gives up only this object's share; a font still
    // using a face keeps it alive.
    pixel = nullptr;
    uiBold = nullptr;
    uiRegular = nullptr;
}
