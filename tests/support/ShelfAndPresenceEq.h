#pragma once

#include <juce_dsp/juce_dsp.h>

/** A known EQ, as an engineer's reference might differ from the mix: a +4 dB low shelf at
    120 Hz and a -3 dB presence cut at 3 kHz, run in double precision. */
struct ShelfAndPresenceEq
{
    explicit ShelfAndPresenceEq (double rate)
        : shelf (juce::dsp::IIR::Coefficients<double>::makeLowShelf (rate, 120.0, 0.7071, juce::Decibels::decibelsToGain (4.0)))
        , presence (juce::dsp::IIR::Coefficients<double>::makePeakFilter (rate, 3000.0, 1.0, juce::Decibels::decibelsToGain (-3.0)))
        , sampleRate (rate)
    {
    }

    double responseDb (double frequency) const
    {
        return juce::Decibels::gainToDecibels (shelf->getMagnitudeForFrequency (frequency, sampleRate)
                                               * presence->getMagnitudeForFrequency (frequency, sampleRate));
    }

    juce::AudioBuffer<float> applyTo (const juce::AudioBuffer<float>& audio) const
    {
        auto out = audio;

        for (int channel = 0; channel < out.getNumChannels(); ++channel)
        {
            juce::dsp::IIR::Filter<double> first (shelf), second (presence);

            for (int i = 0; i < out.getNumSamples(); ++i)
                out.setSample (channel, i, (float) second.processSample (first.processSample (out.getSample (channel, i))));
        }

        return out;
    }

    juce::dsp::IIR::Coefficients<double>::Ptr shelf, presence;
    double sampleRate;
};
