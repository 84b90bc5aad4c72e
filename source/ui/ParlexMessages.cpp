#include "ui/ParlexMessages.h"

#include "analysis/AbxResult.h"
#include "ui/FormatMetric.h"

namespace ParlexMessages
{
juce::String loadError (LoadError error)
{
    switch (error)
    {
        case LoadError::missingFile:
            return "No existe el archivo";
        case LoadError::emptyFile:
            // The hex escape ends at the letter o, which is not a hex digit. A letter from a to f
            // there would be swallowed into the escape, and the literal would have to be split.
            return juce::String (juce::CharPointer_UTF8 ("Archivo vac\xc3\xado"));
        case LoadError::unsupportedFormat:
            return "Formato no soportado";
        case LoadError::none:
            break;
    }

    return {};
}

juce::String failedReplacement (const juce::String& fileName, LoadError error)
{
    // Passing LoadError::none would leave nothing after the colon, since loadError returns an
    // empty string for it.
    return "No se pudo cargar " + fileName + ": " + loadError (error);
}

juce::String droppedFiles (const DroppedFiles& drop)
{
    const auto& loads = drop.loads;

    if (loads.empty())
        return juce::String::fromUTF8 (drop.leftOut == 1
                                           ? "No quedan slots vacíos: soltá el archivo sobre un slot para reemplazar su canción"
                                           : "No quedan slots vacíos: soltá los archivos sobre un slot para reemplazar su canción");

    juce::String text;
    if (loads.size() == 1)
    {
        text = loads[0].name + " va al slot " + juce::String (loads[0].slot + 1);
        if (loads[0].replaced.isNotEmpty())
            text << ", en lugar de " << loads[0].replaced;
    }
    else
    {
        juce::StringArray numbers;
        for (const auto& load : loads)
            numbers.add (juce::String (load.slot + 1));

        const auto last = numbers[numbers.size() - 1];
        numbers.remove (numbers.size() - 1);
        text = juce::String ((int) loads.size()) + " archivos van a los slots " + numbers.joinIntoString (", ") + " y " + last;

        // Only the slot pointed at can have held a song.
        if (loads[0].replaced.isNotEmpty())
            text << " (el " << (loads[0].slot + 1) << " en lugar de " << loads[0].replaced << ")";
    }

    if (drop.leftOut > 0)
        text << "; " << (drop.leftOut == 1 ? juce::String::fromUTF8 ("1 no entró") : juce::String (drop.leftOut) + " no entraron")
             << juce::String::fromUTF8 (": no quedan slots vacíos");

    return text;
}

namespace
{
const char* confidenceWord (SectionAlignment::Confidence confidence)
{
    switch (confidence)
    {
        case SectionAlignment::Confidence::high:
            return "alta";
        case SectionAlignment::Confidence::medium:
            return "media";
        // Low confidence shares the final return, so a value outside the enumerators would also
        // read as the weakest word.
        case SectionAlignment::Confidence::low:
            break;
    }

    return "baja";
}
} // namespace

juce::String alignment (const SectionAlignment::Outcome& outcome)
{
    using Kind = SectionAlignment::Outcome::Kind;

    switch (outcome.kind)
    {
        case Kind::noReference:
            return juce::String::fromUTF8 ("Cargá una referencia (de al menos unos segundos) en el slot B.");
        case Kind::mixTooShort:
            return juce::String::fromUTF8 ("Dejá sonar la mezcla unos 5 segundos y volvé a apretar.");
        case Kind::referenceTooShort:
            return juce::String::fromUTF8 ("La referencia es más corta que el tramo de la mezcla.");
        // Only a jump goes on to the code below, which reads seconds and confidence; the other
        // kinds return without touching them.
        case Kind::jumped:
            break;
    }

    // The cast drops the fraction rather than rounding: 125.7 s becomes 125, shown as 2:05.
    const auto wholeSeconds = (int) outcome.seconds;
    return juce::String::fromUTF8 ("Salté a ") +
           juce::String::formatted ("%d:%02d", wholeSeconds / 60, wholeSeconds % 60) + " (coincidencia " +
           confidenceWord (outcome.confidence) + ")";
}

namespace
{
juce::String signedSeconds (double seconds)
{
    return formatMetric (seconds, 3, true) + " s";
}
} // namespace

juce::String timelineLock (const VersionLock::Outcome& outcome)
{
    const auto& result = outcome.result;
    const auto match = juce::String (juce::roundToInt (100.0 * result.correlation)) + " %";

    switch (result.kind)
    {
        case VersionOffset::Result::Kind::found:
            // A search can find the offset and still not be applied, so this test comes before any
            // text that says the slot is locked.
            if (! outcome.applied)
                return juce::String::fromUTF8 ("El slot cambió durante la búsqueda: no se fijó");

            // Drift is a ratio, scaled here to parts per million: 0.0000123 becomes 12.3 ppm. A
            // drift of exactly zero leaves that part out.
            return juce::String::fromUTF8 ("Fijado a la línea de tiempo, desfase ") + signedSeconds (outcome.offsetSeconds) +
                   " (coincidencia " + match + ")" +
                   (outcome.drift != 0.0 ? ", deriva " + formatMetric ((float) (outcome.drift * 1.0e6), 2, true) + " ppm"
                                         : juce::String()) +
                   (result.inverted ? ", polaridad invertida" : "");
        case VersionOffset::Result::Kind::notAVersion:
            return juce::String::fromUTF8 ("No parece otra versión de la mezcla (coincidencia ") + match +
                   juce::String::fromUTF8 ("): no se fijó");
        case VersionOffset::Result::Kind::ambiguous:
            return juce::String::fromUTF8 (
                "Lo que sonó se repite en la versión y no se sabe cuál es: reproducí otra parte y volvé a probar");
        case VersionOffset::Result::Kind::tooShort:
            break;
    }

    return juce::String::fromUTF8 ("Reproducí al menos 2 s de la mezcla sin saltos y volvé a probar");
}

juce::String timelineNudged (double offsetSeconds, double sampleRate)
{
    return "Desfase " + signedSeconds (offsetSeconds) + " (" + formatMetric (offsetSeconds * sampleRate, 2, false)
         + " muestras)";
}

juce::String timelineLockSearching()
{
    return "Buscando el desfase...";
}

juce::String timelineMissing()
{
    return juce::String::fromUTF8 ("El DAW no da su posición: la versión fijada corre con su propio reloj");
}

juce::String noAudioDevice()
{
    return juce::String::fromUTF8 ("No hay dispositivo de audio abierto: elegí uno en Options > Audio/MIDI Settings");
}

juce::String nullNeedsLock()
{
    return juce::String::fromUTF8 (
        "NULO A-B resta B sin alinear: fijá B a la línea de tiempo (click derecho en su slot)");
}

juce::String hostSyncInStandalone()
{
    return "HOST SYNC sigue el transporte de un DAW, que la app sola no tiene: PLAY hace sonar la referencia";
}

juce::String hostSyncFollowsPlayAndStop()
{
    return juce::String::fromUTF8 (
        "HOST SYNC: B suena y se detiene con el DAW, sin seguir su posición; para eso, fijá una versión a la línea de tiempo");
}

juce::String timelineNote (double offsetSeconds)
{
    return "FIJO " + signedSeconds (offsetSeconds);
}

juce::String abxResult (int correct, int trials)
{
    const auto verdict = AbxResult::verdictOf (correct, trials);

    // Before any answer there is no score to show, so the instructions return before the
    // probability is asked for.
    if (verdict == AbxResult::Verdict::noAnswers)
        return juce::String::fromUTF8 ("Escucha A, B y X\ny decidi que es X");

    const auto verdictText = verdict == AbxResult::Verdict::needsMoreAnswers ? "faltan intentos (10+)"
                             : verdict == AbxResult::Verdict::audible        ? "SE NOTA (p<0.05)"
                                                                             : "no se distingue";

    // The newline makes this a two-line label: score and probability above, verdict below.
    return juce::String (correct) + "/" + juce::String (trials) +
           "  p=" + juce::String (AbxResult::probabilityByGuessing (correct, trials), 3) + "\n" + verdictText;
}
} // namespace ParlexMessages
