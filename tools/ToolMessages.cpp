#include "ToolMessages.h"

#include <cstdlib>

namespace ToolMessages
{
namespace
{
// Both sides serve as keys: tr finds an entry by its exact English text, fromPlugin by its Spanish
// pattern. Rewording either one therefore means changing the text that is looked up as well. The
// Spanish side must keep its slots in the order %1, %2, ..., because captured values are numbered
// by position; the English side may place them freely.
struct Translation
{
    const char* english;
    const char* spanish;
};

/** Every text the tool may print in a message, in both languages. Entries with %1, %2, ...
    are patterns; the plug-in's own texts are the Spanish side of their entries. */
const Translation translations[] = {
    // The plug-in's messages.
    { "No such file", "No existe el archivo" },
    { "Unsupported format", "Formato no soportado" },
    { "Empty file", "Archivo vacío" },
    { "Load a reference (of at least a few seconds) into slot B.",
      "Cargá una referencia (de al menos unos segundos) en el slot B." },
    { "Let the mix play for about 5 seconds and press again.",
      "Dejá sonar la mezcla unos 5 segundos y volvé a apretar." },
    { "The search needs about 5 seconds of the mix before --at.",
      "La búsqueda necesita unos 5 segundos de la mezcla antes de --at." },
    { "--loop starts after the end of the reference heard as B (%1 s)",
      "--loop empieza después del final de la referencia que suena como B (%1 s)" },
    { "The reference is shorter than the stretch of the mix.",
      "La referencia es más corta que el tramo de la mezcla." },
    { "Jumped to %1 (%2 match)", "Salté a %1 (coincidencia %2)" },
    { "NO REFERENCE LOADED", "SIN REFERENCIA CARGADA" },
    { "%1 %2 dB TO MATCH LOUDNESS", "%1 %2 dB PARA IGUALAR VOLUMEN" },
    { "MATCH OFF  (trim %1 dB)", "IGUALADO APAGADO  (trim %1 dB)" },
    { "PEAK LIMITED (stays at or below 0 dBFS)", "LIMITADO POR PICO (no pasa de 0 dBFS)" },
    { "high", "alta" },
    { "medium", "media" },
    { "low", "baja" },

    { "The mix holds too little sound to compare.", "La mezcla tiene muy poco sonido para comparar." },
    { "The version holds too little sound to compare.", "La versión tiene muy poco sonido para comparar." },
    { "The mix lies in two places of the version: a repeat.",
      "La mezcla está en dos lugares de la versión: una repetición." },
    { "The version is not a version of the mix.", "La versión no es una versión de la mezcla." },
    { "offset", "desfase" },
    { "samples", "muestras" },
    { "gain", "ganancia" },
    { "polarity", "polaridad" },
    { "inverted", "invertida" },
    { "normal", "normal" },
    { "drift", "deriva" },
    { "residual", "residuo" },
    { "null depth", "profundidad del nulo" },
    { "null depth over the whole mix", "profundidad del nulo en toda la mezcla" },
    { "(on the version, to meet the mix)", "(sobre la versión, para igualar la mezcla)" },
    { "compared", "comparado" },
    { "The mix or the references hold too little sound to compare.",
      "La mezcla o las referencias tienen muy poco sonido para comparar." },
    { "target", "objetivo" },
    { "the reference", "la referencia" },
    { "the average of %1 references", "el promedio de %1 referencias" },
    { "amount", "cantidad" },
    { "moves", "cambios" },
    { "loudness makeup", "compensación de volumen" },
    { "matched mix", "mezcla igualada" },
    { "mix", "mezcla" },
    { "band", "banda" },
    { "centre Hz", "centro Hz" },
    { "gain dB", "ganancia dB" },
    { "(no sound on one side)", "(sin sonido en un lado)" },
    { "(held at the range)", "(limitada al rango)" },
    { "%1 of the mix from %2", "%1 de la mezcla desde %2" },

    // Usage errors.
    { "no command given", "no se indicó ningún comando" },
    { "unknown command '%1'", "comando desconocido '%1'" },
    { "unknown option '%1'", "opción desconocida '%1'" },
    { "unexpected argument '%1'", "argumento inesperado '%1'" },
    { "%1 needs a value", "%1 necesita un valor" },
    { "%1 takes no value", "%1 no lleva valor" },
    { "invalid value for %1: '%2'", "valor no válido para %1: '%2'" },
    { "%1 is outside the range %2 to %3", "%1 está fuera del rango %2 a %3" },
    { "%1 and %2 are required", "%1 y %2 son obligatorios" },
    { "%1 and %2 cannot be used together", "%1 y %2 no se pueden usar juntos" },
    { "%1 is required", "%1 es obligatorio" },
    { "no file given", "no se indicó ningún archivo" },
    { "at most %1 references fit the slots", "en los slots entran como mucho %1 referencias" },
    { "--rate needs a sample rate in Hz between %1 and %2",
      "--rate necesita una frecuencia de muestreo en Hz entre %1 y %2" },
    { "--jobs needs a number of files to analyse at once, 1 to %1",
      "--jobs necesita un número de archivos a analizar a la vez, de 1 a %1" },
    { "--at needs a number of seconds, not '%1'", "--at necesita un número de segundos, no '%1'" },
    { "--amount needs a share of the curve in percent, 0 to 100, not '%1'",
      "--amount necesita una parte de la curva en porcentaje, de 0 a 100, no '%1'" },
    { "--size needs WIDTHxHEIGHT, each %1 to %2, not '%3'",
      "--size necesita ANCHOxALTO, cada uno de %1 a %2, no '%3'" },
    { "%1 is the same file as %2", "%1 es el mismo archivo que %2" },
    { "%1 names a folder", "%1 indica una carpeta" },
    { "%1 names a block device or a socket, which the tool never writes into",
      "%1 indica un dispositivo de bloques o un socket, en los que la herramienta nunca escribe" },
    { "%1 draws the picture, which only %2 asks for", "%1 dibuja la imagen, que solo pide %2" },
    { "Try '%1 --help'.", "Probá '%1 --help'." },

    // Problems with files.
    { "Not a regular file", "No es un archivo común" },
    { "Standard input is not supported; give the name of a file",
      "La entrada estándar no está soportada; indicá el nombre de un archivo" },
    { "cannot read the file", "no se puede leer el archivo" },
    { "cannot create the file", "no se puede crear el archivo" },
    { "cannot write the file", "no se puede escribir el archivo" },
    { "cannot read the mix", "no se puede leer la mezcla" },
    { "cannot write the output", "no se puede escribir la salida" },

    // Warnings.
    { "warning: %1", "aviso: %1" },
    { "a mono file, measured as dual mono (the plug-in's reading, about 3 LU above a one-channel measurement)",
      "archivo mono, medido como mono doble (lo que lee el plug-in, unos 3 LU por encima de una medición "
      "de un canal)" },
    { "%1 channels: only the first two are measured", "%1 canales: solo se miden los dos primeros" },
    { "%1 channels, folded to stereo by the standard downmix (centre and surrounds at -3 dB, LFE left out), as the "
      "plug-in plays it",
      "%1 canales, llevados a estéreo con la mezcla estándar (centro y envolventes a -3 dB, sin LFE), como los "
      "reproduce el plug-in" },
    { "longer than 15 minutes: only the first 900 s are matched",
      "dura más de 15 minutos: solo se igualan los primeros 900 s" },
    { "longer than 15 minutes: only the first 900 s are measured",
      "dura más de 15 minutos: solo se miden los primeros 900 s" },
    { "incomplete: the file holds less audio than its header claims; the audio that is there is measured",
      "incompleto: el archivo tiene menos audio del que declara su encabezado; se mide el audio que hay" },
    { "slot %1, heard as B, is empty: B plays nothing", "el slot %1, que suena como B, está vacío: B no suena" },
    { "slot %1, side A, is empty: side A plays nothing", "el slot %1, lado A, está vacío: el lado A no suena" },
};

// Read at each call of tr and fromPlugin, so a later change leaves strings already returned in
// their old language.
Language chosenLanguage = Language::english;

/** The first value of the locale variables that is set, as POSIX orders them. */
juce::String messagesLocale()
{
    // A variable set to an empty string counts as unset. With LC_ALL empty, LC_MESSAGES
    // "es_AR.UTF-8" and LANG "en_US.UTF-8", the result is "es_AR.UTF-8".
    for (const auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto* value = std::getenv (name); value != nullptr && *value != 0)
            return value;

    return {};
}

/** Fills the %n slots of a pattern in order. */
juce::String substitute (juce::String pattern, const juce::StringArray& arguments)
{
    // Going from the highest number down keeps "%1" from replacing the start of "%10".
    for (int i = arguments.size(); --i >= 0;)
        pattern = pattern.replace ("%" + juce::String (i + 1), arguments[i]);

    return pattern;
}

/** Whether text is an instance of a pattern with %1, %2, ... slots; the slots' texts are
    appended to captured. Each slot takes the shortest text that lets the rest match. */
bool matchPattern (const juce::String& pattern, const juce::String& text, juce::StringArray& captured)
{
    const auto slot = pattern.indexOfChar ('%');

    // This ends the recursion: with no slot left, the remaining pattern has to equal the remaining
    // text in full, so extra text at the end is a mismatch.
    if (slot < 0 || slot + 1 >= pattern.length() || ! juce::CharacterFunctions::isDigit (pattern[slot + 1]))
        return pattern == text;

    const auto literal = pattern.substring (0, slot);

    if (! text.startsWith (literal))
        return false;

    // Skips the '%' and one digit, so patterns matched here are limited to the slots %1 to %9.
    const auto rest = pattern.substring (slot + 2);
    const auto nextSlot = rest.indexOfChar ('%');
    const auto literalAfter = nextSlot < 0 ? rest : rest.substring (0, nextSlot);
    const auto valueStart = literal.length();

    // Each place where the literal after the slot occurs is a candidate end of the value. If the
    // rest of the pattern fails there, the search moves on to the next occurrence. For "Salté a %1
    // (coincidencia %2)" and "Salté a 1:23 (coincidencia alta)", the value starts at 8 and "
    // (coincidencia " is found at 12, which gives "1:23"; the recursive call then captures "alta".
    for (auto end = text.indexOf (valueStart, literalAfter); end >= 0; end = text.indexOf (end + 1, literalAfter))
    {
        // A fresh array for each attempt keeps the values of a failed one out of captured.
        juce::StringArray inner;

        if (matchPattern (rest, text.substring (end), inner))
        {
            // This slot's value goes before those of the rest, so index 0 belongs to the leftmost
            // slot.
            captured.add (text.substring (valueStart, end));
            captured.addArray (inner);
            return true;
        }
    }

    return false;
}
} // namespace

Language languageFromEnvironment()
{
    // The test is a case-sensitive prefix, so "es" and "es_AR.UTF-8" both select Spanish, while
    // "C" or no locale at all gives English.
    return messagesLocale().startsWith ("es") ? Language::spanish : Language::english;
}

void setLanguage (Language language)
{
    chosenLanguage = language;
}

Language getLanguage()
{
    return chosenLanguage;
}

juce::String tr (const char* english, const juce::StringArray& arguments)
{
    // The English text is the fallback: one that is missing from the table is still printed, with
    // its slots filled. The arguments are inserted as given, so a word among them that needs
    // translating must be passed through tr first.
    auto text = juce::String::fromUTF8 (english);

    if (chosenLanguage == Language::spanish)
        for (const auto& translation : translations)
            if (std::strcmp (translation.english, english) == 0)
                text = juce::String::fromUTF8 (translation.spanish);

    return substitute (text, arguments);
}

juce::String fromPlugin (const juce::String& message)
{
    // The message is already Spanish, so it needs no lookup.
    if (chosenLanguage == Language::spanish)
        return message;

    // The first entry that matches wins, and entries from all sections of the table take part. A
    // new pattern with little literal text can therefore capture messages meant for entries below
    // it.
    for (const auto& translation : translations)
    {
        juce::StringArray captured;

        if (matchPattern (juce::String::fromUTF8 (translation.spanish), message, captured))
        {
            // A captured value may itself be a table text: "alta" becomes "high", while "1:23"
            // matches nothing and stays, giving "Jumped to 1:23 (high match)". The recursion ends
            // because each pattern in the table has literal text besides its slots, so a value is
            // shorter than the message it came from.
            for (auto& value : captured)
                value = fromPlugin (value);

            // The English side is plain ASCII and converts to a string directly; the accented
            // Spanish side has to go through fromUTF8.
            return substitute (translation.english, captured);
        }
    }

    return message;
}
} // namespace ToolMessages
