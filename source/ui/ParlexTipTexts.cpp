#include "ui/ParlexTipTexts.h"

namespace
{
// Both arguments have the same type, so swapping them still compiles and shows the wrong language.
// The English must stay plain ASCII, which is what juce::String's char constructor expects; it
// asserts on other bytes in debug builds. The Spanish is decoded as UTF-8 to keep its accents, so
// this source must be saved as UTF-8 too.
ParlexTipTexts::Tip tip (const char* english, const char* spanishUtf8)
{
    return { juce::String (english), juce::String::fromUTF8 (spanishUtf8) };
}
} // namespace

// Takes the number shown on the button, counted from 1, not the slot's index: ParlexSlotsPanel
// passes i + 1. For 3 the text starts with "Reference slot 3" and ends with "Key 3."
ParlexTipTexts::Tip ParlexTipTexts::slotButton (int slotNumber)
{
    // Made a String first, because adding an int to a literal would move the pointer instead of
    // joining text.
    const juce::String n (slotNumber);
    // Only the middle piece of the Spanish has accents, so it alone goes through fromUTF8; the
    // plain literals around it must stay ASCII. Neighbouring literals join with nothing between
    // them, which is why a piece ends in a space where a word follows.
    return { "Reference slot " + n +
                 ": click to pick it as B (an empty one asks for a song), right-click to replace or remove it, or "
                 "to lock another version of your song to the DAW's timeline. You can also drop audio files on the "
                 "window. Key " +
                 n + ".",
             "Slot de referencia " + n +
                 juce::String::fromUTF8 (
                     ": click para elegirlo como B (uno vacío pide una canción), click derecho para reemplazarlo, "
                     "quitarlo o fijar otra versión de tu tema a la línea de tiempo del DAW. También podés soltar "
                     "archivos de audio en la ventana. Tecla ") +
                 n + "." };
}

// The lock it sends the user to is item 3 of the menu in ParlexSlotsPanel::buildSlotMenu, enabled
// only for a slot with a track while the host gives a timeline. If that item moves, this text must
// follow.
ParlexTipTexts::Tip ParlexTipTexts::nullListen()
{
    return tip ("Null: plays A minus B at the gain that cancels them best, so you hear only what changed between two "
                "versions of a song. Available once B is locked to the timeline (right-click its slot). The metrics "
                "show how far below A what is left lies, B's gain, its polarity and its offset in samples.",
                "Nulo: reproduce A menos B a la ganancia que mejor los anula, así oís solo lo que cambió entre dos "
                "versiones de un tema. Se habilita cuando B está fijado a la línea de tiempo (click derecho en su "
                "slot). Las métricas muestran cuánto por debajo de A queda lo que suena, la ganancia de B, su "
                "polaridad y su desfase en muestras.");
}

ParlexTipTexts::Tip ParlexTipTexts::play()
{
    return tip ("Play / stop the reference from the plugin itself, without the DAW playing.",
                "Reproduce / detiene la referencia desde el plugin, sin que el DAW esté en play.");
}

// The word "default" is fixed text, not read from a setting. The tips of matchMode and matchBasis
// carry it too, so a changed default means editing the matching tip.
ParlexTipTexts::Tip ParlexTipTexts::hostSync()
{
    return tip ("Host sync (default): the reference plays when the DAW plays and follows its transport.",
                "Host sync (default): la referencia suena cuando el DAW está en play y sigue su transporte.");
}

// The drag it describes is made on the waveform, whose own tip explains the same gesture and also
// how to clear the loop. The two have to agree.
ParlexTipTexts::Tip ParlexTipTexts::loop()
{
    return tip ("Loop: repeats the marked region of the waveform. Drag on the waveform to mark one.",
                "Loop: repite la región marcada de la forma de onda. Arrastrá sobre la forma de onda para marcarla.");
}

ParlexTipTexts::Tip ParlexTipTexts::alignSection()
{
    return tip ("Finds the stretch of the reference that best matches (in tonal balance and level) the last seconds "
                "of your mix, and jumps there. Play your mix for about 5 seconds first.",
                "Busca en la referencia el tramo que más se parece (en balance tonal y nivel) a los últimos segundos "
                "de tu mezcla, y salta ahí. Antes dejá sonar tu mezcla unos 5 segundos.");
}

ParlexTipTexts::Tip ParlexTipTexts::waveform()
{
    return tip ("Waveform of the selected reference. Click to jump, drag to mark a loop, double-click to clear it.",
                "Forma de onda de la referencia elegida. Click = saltar, arrastrar = marcar un loop, doble click = "
                "borrarlo.");
}

ParlexTipTexts::Tip ParlexTipTexts::average()
{
    return tip ("Long-term average spectrum: your mix (A) against the reference (B), with the loudness match applied.",
                "Espectro promedio de largo plazo: tu mezcla (A) contra la referencia (B), con el volumen igualado "
                "aplicado.");
}

ParlexTipTexts::Tip ParlexTipTexts::live()
{
    return tip ("Real-time spectrum, in third-octave bands.",
                "Espectro en tiempo real, en bandas de tercio de octava.");
}

// The sign is the part to keep right: up means the mix is stronger. A band where the mix lies 3 dB
// above the reference is described as a bar going up, one 3 dB below as a bar going down.
ParlexTipTexts::Tip ParlexTipTexts::difference()
{
    return tip ("Difference per band, +/-12 dB: a bar going up means your mix has more energy in that band.",
                "Diferencia por banda, +/-12 dB: una barra hacia arriba significa que tu mezcla tiene más energía en "
                "esa banda.");
}

ParlexTipTexts::Tip ParlexTipTexts::tonalMatch()
{
    return tip ("Hear your mix (side A) with the reference's tonal balance, both at the same loudness: a smooth curve, "
                "band by band, from the whole-song average spectra, limited to +/-12 dB. The DIFERENCIA view draws it "
                "and the metrics say its largest moves, e.g. \"+2.4 dB around 80 Hz\".",
                "Escuchá tu mezcla (lado A) con el balance tonal de la referencia, las dos al mismo volumen: una "
                "curva suave, banda por banda, sacada de los espectros promedio de las canciones enteras, limitada a "
                "+/-12 dB. La vista DIFERENCIA la dibuja y las métricas dicen sus cambios mayores, p. ej. "
                "\"+2.4 dB en 80 Hz\".");
}

ParlexTipTexts::Tip ParlexTipTexts::tonalTarget()
{
    return tip ("Match to the average of every loaded reference instead of B alone, so the curve follows no single "
                "song; the difference view shades how far the references spread around it.",
                "Igualar al promedio de todas las referencias cargadas en vez de solo B, para que la curva no siga a "
                "una sola canción; la vista de diferencia sombrea cuánto se apartan las referencias de él.");
}

ParlexTipTexts::Tip ParlexTipTexts::tonalAmount()
{
    return tip ("How much of the match curve you hear: 100 % gives the mix the reference's balance, 50 % half of "
                "the way in dB.",
                "Cuánto de la curva se escucha: 100 % le da a la mezcla el balance de la referencia, 50 % la mitad "
                "del camino en dB.");
}

// The services, formats and bit rates are listed once per language and must match in both. The two
// limits are different things: 0 dBTP is where clipping starts, -1 dBTP is what the trim aims
// below. A song decoding at +0.5 dBTP therefore needs more than 1.5 dB of trim.
ParlexTipTexts::Tip ParlexTipTexts::codec()
{
    return tip ("Codec preview: with a streaming service chosen, both sides play through the codec that service "
                "delivers in (Spotify Ogg Vorbis 160, Apple Music AAC 256, YouTube Opus 128, Deezer MP3 320; Tidal "
                "and Amazon Music are lossless). ARTEFACTOS plays only what the codec takes away. The line under "
                "the metrics shows the true peak each song decodes at; past 0 dBTP it clips on the listener's "
                "player, and the trim shown keeps it under -1 dBTP. Adds latency, which the plug-in reports to the "
                "host.",
                "Vista previa del códec: con un servicio de streaming elegido, los dos lados suenan a través del "
                "códec con que ese servicio entrega (Spotify Ogg Vorbis 160, Apple Music AAC 256, YouTube Opus "
                "128, Deezer MP3 320; Tidal y Amazon Music son sin pérdida). ARTEFACTOS reproduce solo lo que el "
                "códec quita. La línea bajo las métricas muestra el pico real con que se decodifica cada canción; "
                "por encima de 0 dBTP satura en el reproductor del oyente, y el recorte indicado lo deja bajo "
                "-1 dBTP. Añade latencia, que el plug-in comunica al host.");
}

// The ceiling limits only the raising of quiet songs: with a true peak of -4 dBTP there are 3 dB
// left up to -1 dBTP, even if the loudness target asks for more.
ParlexTipTexts::Tip ParlexTipTexts::platform()
{
    return tip ("Streaming preview: plays the mix and the reference each at the level that service would play it "
                "(its loudness target; Spotify and Apple Music also raise quiet songs, only as far as the true peak "
                "stays at or below -1 dBTP). The mix is raised only once its loudness so far has held still for 3 s. "
                "Under the metrics: the service's target, and for each side its gain, the loudness it ends at and "
                "whether the ceiling holds it. The loudness match and the trim wait while it is on.",
                "Vista previa de streaming: reproduce la mezcla y la referencia cada una al nivel en que las pondría "
                "ese servicio (su objetivo de sonoridad; Spotify y Apple Music también suben las canciones bajas, "
                "solo hasta que el pico real llega a -1 dBTP). La mezcla sube solo cuando su sonoridad hasta ahora "
                "lleva 3 s quieta. Bajo las métricas: el objetivo del servicio y, para cada lado, su ganancia, la "
                "sonoridad en que queda y si el techo lo frena. La igualación de volumen y el trim esperan mientras "
                "está activa.");
}

ParlexTipTexts::Tip ParlexTipTexts::resetAverage()
{
    return tip ("Restarts the long-term measurements of your mix: its average spectrum and its meters, including "
                "the integrated loudness that the level match follows, so the match moves while they build up again. "
                "The largest peaks after the codec preview start again too.",
                "Reinicia las medidas de largo plazo de tu mezcla: el espectro promedio y los medidores, incluida la "
                "sonoridad integrada que sigue la igualación de volumen, así que la igualación se mueve mientras "
                "se vuelven a formar. También vuelven a empezar los picos máximos tras el códec.");
}

// Thirty bands at three to the octave cover ten octaves, so the band count and the band width in
// this text belong together.
ParlexTipTexts::Tip ParlexTipTexts::spectrum()
{
    return tip ("Spectrum in 30 third-octave bands: your mix against the reference, at the same loudness.",
                "Espectro en 30 bandas de tercio de octava: tu mezcla contra la referencia, al mismo volumen.");
}

ParlexTipTexts::Tip ParlexTipTexts::metrics()
{
    return tip ("Loudness and dynamics: LUFS, true peak, PLR, LRA, stereo width and correlation, for your mix and the "
                "reference.",
                "Loudness y dinámica: LUFS, true peak, PLR, LRA, ancho estéreo y correlación, de tu mezcla y de la "
                "referencia.");
}

// The quotes around "A =" are escaped because they quote a label of the window; if that label is
// renamed, this text must change as well.
ParlexTipTexts::Tip ParlexTipTexts::listenA()
{
    return tip ("A: listen to your mix (or whatever is chosen in \"A =\"). Key A.",
                "A: escuchás tu mezcla (o lo que esté elegido en \"A =\"). Tecla A.");
}

ParlexTipTexts::Tip ParlexTipTexts::listenB()
{
    return tip ("B: listen to the selected reference, at the same loudness. Key B.",
                "B: escuchás la referencia elegida, al mismo volumen. Tecla B.");
}

// Fixed text with no argument, so the tip cannot give away which side is hidden.
ParlexTipTexts::Tip ParlexTipTexts::listenX()
{
    return tip ("X: the hidden one, A or B at random. Key X.", "X: la oculta, A o B al azar. Tecla X.");
}

// The 5 % is one in 20, the inverse of the required likelihood ratio, so those two figures change
// together. The sample scores depend on the same threshold and would have to be worked out again.
ParlexTipTexts::Tip ParlexTipTexts::abxTest()
{
    return tip ("Blind test: X is A or B at random. Guess which one it is and see how many you get right. p is the "
                "chance of scoring this well by guessing. SE NOTA needs a score 20 times likelier for a listener who "
                "hears a difference than for one who guesses (8 of 8, 11 of 12, 16 of 20, 23 of 30), so it stays "
                "wrong at most 5 % of the time whenever you stop.",
                "Test ciego: X es A o B al azar. Adiviná cuál es y mirá cuántas acertás. p es la probabilidad de "
                "acertar tanto adivinando. SE NOTA pide un puntaje 20 veces más probable para quien oye una "
                "diferencia que para quien adivina (8 de 8, 11 de 12, 16 de 20, 23 de 30), así se equivoca a lo sumo "
                "un 5 % de las veces, pares cuando pares.");
}

ParlexTipTexts::Tip ParlexTipTexts::answerA()
{
    return tip ("Answer: X is A.", "Respuesta: X es A.");
}

ParlexTipTexts::Tip ParlexTipTexts::answerB()
{
    return tip ("Answer: X is B.", "Respuesta: X es B.");
}

ParlexTipTexts::Tip ParlexTipTexts::abxReset()
{
    return tip ("Resets the blind test count.", "Reinicia la cuenta del test ciego.");
}

ParlexTipTexts::Tip ParlexTipTexts::sourceA()
{
    return tip ("What plays on side A: your mix, or a slot (to compare two versions of a song with each other).",
                "Qué suena en el lado A: tu mezcla, o un slot (para comparar dos versiones de un tema entre sí).");
}

// The reference moves and the mix stays: with the mix at -14 LUFS and the reference at -9, the
// match is 5 dB down on the reference.
ParlexTipTexts::Tip ParlexTipTexts::matchMode()
{
    return tip ("Match: Auto LUFS levels the reference to your mix by integrated loudness (default). Off applies no "
                "gain.",
                "Match: Auto LUFS iguala la referencia a tu mezcla por loudness integrado (default). Off no aplica "
                "ganancia.");
}

// At no more than 5 dB per second, a jump of 10 dB in the wanted gain takes at least 2 s to
// follow, besides the lag.
ParlexTipTexts::Tip ParlexTipTexts::matchBasis()
{
    return tip ("What the match compares. Integrated: the whole songs' loudness (default). Short 3 s: the loudness of "
                "the last 3 seconds of each side, so a verse meets a verse and a chorus a chorus; the gain follows "
                "with a 1 s lag and at most 5 dB per second, so it never pumps, and never lets the true peak pass "
                "0 dBTP.",
                "Qué compara la igualación. Integrado: la sonoridad de las canciones enteras (default). Corto 3 s: la "
                "sonoridad de los últimos 3 segundos de cada lado, así una estrofa se compara con una estrofa y un "
                "estribillo con un estribillo; la ganancia sigue con 1 s de retardo y a lo sumo 5 dB por segundo, "
                "para que nunca bombee, y nunca deja pasar el pico real de 0 dBTP.");
}

// The range is typed as +/- because the single plus-minus sign isn't ASCII. As amplitude, 12 dB is
// about four times up or a quarter down.
ParlexTipTexts::Tip ParlexTipTexts::trim()
{
    return tip ("Trim B: manual gain on the reference, +/-12 dB, on top of the loudness match.",
                "Trim B: ganancia manual sobre la referencia, +/-12 dB, encima del igualado de volumen.");
}

ParlexTipTexts::Tip ParlexTipTexts::monitor()
{
    return tip ("Monitor: Stereo, Mono, or Side (only what differs between left and right).",
                "Monitor: Stereo, Mono o Side (solo lo que difiere entre izquierda y derecha).");
}

// Mid has no figures of its own: it is what lies between the other two, 150 Hz to 2.5 kHz, so
// moving either edge changes it as well.
ParlexTipTexts::Tip ParlexTipTexts::band()
{
    return tip ("Listen to one band only: Full, Low (below 150 Hz), Mid, or High (above 2.5 kHz).",
                "Escuchar una sola banda: Full, Low (menos de 150 Hz), Mid o High (más de 2.5 kHz).");
}

// The range is lopsided: -24 dB is about 0.063 of the amplitude, +12 dB about 4 times.
ParlexTipTexts::Tip ParlexTipTexts::outputTrim()
{
    return tip ("Output trim, -24 to +12 dB.", "Ganancia de salida, -24 a +12 dB.");
}

// Mentions the grey dot as the visible sign of bypass, so a change to how that dot is drawn has to
// be carried over here.
ParlexTipTexts::Tip ParlexTipTexts::bypass()
{
    return tip ("Bypass: the audio passes through untouched (the dot goes grey).",
                "Bypass: el audio pasa sin tocarse (el punto se pone gris).");
}
