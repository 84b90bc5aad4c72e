#include "ui/ParlexSlotsPanel.h"

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "references/AudioFileOpener.h"
#include "ui/ChooserFolderSettings.h"
#include "ui/ParlexMessages.h"

#include <utility>

namespace
{
/** The audio file extensions offered by the open dialog and accepted by a drop, in lower case. */
const juce::StringArray& supportedExtensions()
{
    static const juce::StringArray extensions { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg",
                                                ".m4a", ".mp4", ".aac", ".opus", ".wv" };
    return extensions;
}

/** The text after the last "." of the name (after the last path separator), dot included. */
juce::String extensionOf (const juce::String& path)
{
    // Both separators are cut away before the dot is looked for, so a dot in a folder's name
    // doesn't count: "/mixes.v2/song" gives an empty string, which matches no supported extension.
    const auto name = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    const auto dot = name.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : name.substring (dot);
}
} // namespace

ParlexSlotsPanel::ParlexSlotsPanel (OrvimolParlexProcessor& p, const juce::File& applicationDataFolder)
    : ParlexPanel (p, true)
    , chooserFolderFile (ChooserFolderSettings::settingsFileIn (applicationDataFolder))
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto button = std::make_unique<ParlexSlotButton> (i);
        // The index is captured by value, since i is gone when a click arrives. Capturing this is
        // sound because the panel owns the buttons.
        button->onClick = [this, i] { onSlotClicked (i); };
        button->onRightClick = [this, i] { showSlotMenu (i); };
        addNamed (*button, "slot" + juce::String (i + 1));
        slotButtons[(size_t) i] = std::move (button);
    }
}

ParlexSlotsPanel::~ParlexSlotsPanel() = default;

void ParlexSlotsPanel::show (const WindowPresenter::Shown& shown)
{
    searchOnceTheSlotIsBack();

    for (int i = 0; i < numSlots; ++i)
    {
        const auto& slot = shown.slots[(size_t) i];

        if (slot == shownSlots[(size_t) i])
            continue;

        shownSlots[(size_t) i] = slot;
        auto& button = *slotButtons[(size_t) i];
        button.displayName = slot.name;
        button.filePath = slot.path;
        button.fileFacts = slot.facts;
        button.timelineNote = slot.timelineNote;
        button.hasTrack = slot.hasTrack;
        button.isLoading = slot.isLoading;
        button.hasError = slot.hasError;
        button.isSelected = slot.isSelected;
        button.isIncomplete = slot.isIncomplete;
        button.repaint();
    }
}

void ParlexSlotsPanel::registerTips (OrvimoTooltips& tips)
{
    for (int i = 0; i < numSlots; ++i)
        addTip (tips, *slotButtons[(size_t) i], ParlexTipTexts::slotButton (i + 1));
}

void ParlexSlotsPanel::resized()
{
    auto slots = getLocalBounds().reduced (scaled (8));
    const auto gap = scaled (6);
    // The gaps are taken off before dividing. If scaled() returns 8 and 6, a panel 860 wide leaves
    // 844, less seven gaps 802, so each of the eight slots gets 100 and 2 pixels stay free at the
    // right. The floor of 0 covers a panel narrower than its gaps.
    const auto slotWidth = juce::jmax (0, (slots.getWidth() - (numSlots - 1) * gap) / numSlots);
    for (auto& button : slotButtons)
        placeFromLeft (slots, *button, slotWidth, gap);
}

//==============================================================================
bool ParlexSlotsPanel::isSupportedAudioFile (const juce::File& file)
{
    return supportedExtensions().contains (extensionOf (file.getFullPathName()).toLowerCase());
}

// The item numbers are a contract with showSlotMenu, which acts on them, and 6 to 9 also with
// nudgeOffset, which uses them as positions in a table. None may be 0, the result JUCE gives for a
// dismissed menu.
juce::PopupMenu ParlexSlotsPanel::buildSlotMenu (int slotIndex, const ReferenceSlot& slot, bool lockedToTimeline,
                                                 bool hostGivesTimeline)
{
    // The menu may open over neighbouring slots, so it says which one it is for.
    juce::PopupMenu menu;
    menu.addSectionHeader ("SLOT " + juce::String (slotIndex + 1));
    menu.addItem (1, slot.hasTrack ? "Reemplazar por otro archivo..." : "Cargar archivo...", true);
    // A failed load can be removed too, although the slot holds no track, and so can one still
    // under way.
    menu.addItem (2, "Quitar referencia", slot.hasTrack || slot.isLoading || slot.error != LoadError::none);

    if (lockedToTimeline)
    {
        menu.addItem (4, juce::String::fromUTF8 ("Soltar de la línea de tiempo"), true);
        menu.addItem (5, juce::String::fromUTF8 ("Buscar el desfase de nuevo"), hostGivesTimeline);
        menu.addSeparator();
        menu.addItem (6, "Desfase +1 muestra", true);
        menu.addItem (7, "Desfase -1 muestra", true);
        menu.addItem (8, "Desfase +1 ms", true);
        menu.addItem (9, "Desfase -1 ms", true);
    }
    else if (hostGivesTimeline)
        menu.addItem (3, juce::String::fromUTF8 ("Fijar a la línea de tiempo (versión de la mezcla)"), slot.hasTrack);
    else
        // Said rather than left to fail: the Standalone app, or a host that gives no
        // position, has nothing to lock to.
        menu.addItem (3, juce::String::fromUTF8 ("Fijar a la línea de tiempo (necesita la de un DAW)"), false);

    return menu;
}

void ParlexSlotsPanel::selectSlotAsB (int index)
{
    // The parameter counts from 1, so index 0 is stored as 1.
    setParameterValue (ParameterIds::slot, (float) (index + 1));
}

void ParlexSlotsPanel::onSlotClicked (int slot)
{
    // A slot with nothing to play becomes B only once a file is chosen for it, so that a
    // Cancel leaves what is heard as it was.
    const auto s = processor.getSlot (slot);

    if (s.hasTrack || s.isLoading)
        selectSlotAsB (slot);
    else
        openFileChooser (slot, true);
}

void ParlexSlotsPanel::showSlotMenu (int slot)
{
    // The menu's state is read now, but the choice arrives after this method has returned, when
    // the window may be closed. A dismissed menu gives 0, which matches no branch, yet controlDone
    // still runs.
    juce::Component::SafePointer<ParlexSlotsPanel> panel (this);
    buildSlotMenu (slot, processor.getSlot (slot), processor.getTimelineOffset (slot).has_value(),
                   processor.getPlaybackReadings().hostGivesTimeline)
        .showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [panel, slot] (int result)
                        {
                            if (panel == nullptr)
                                return;
                            if (result == 1)
                                panel->openFileChooser (slot, false);
                            else if (result == 2)
                                panel->processor.clearSlot (slot);
                            else if (result == 3 || result == 5)
                                panel->lockSlotToMixInTheBackground (slot);
                            else if (result >= 6 && result <= 9)
                                panel->nudgeOffset (slot, result);
                            else if (result == 4)
                                panel->processor.unlockSlotFromTimeline (slot);

                            panel->controlDone();
                        });
}

void ParlexSlotsPanel::lockSlotToMixInTheBackground (int slot)
{
    tell (ParlexMessages::timelineLockSearching());

    // A slot whose audio was set aside comes back through the bank as a slot heard does; the
    // search starts on the tick that finds it in memory again.
    if (processor.bringSlotBack (slot))
    {
        slotAwaitingItsAudio = slot;
        return;
    }

    // The slot's song and the mix are taken here, on the message thread; the search thread
    // touches nothing else, and the result is applied back here only if it is still current.
    juce::Component::SafePointer<ParlexSlotsPanel> panel (this);
    offsetSearch.addJob (
        [panel, request = processor.requestVersionLock (slot)]() mutable
        {
            auto outcome = VersionLock::search (request);
            // Only the slot, the ticket and the file go back: the mix's seconds are done with.
            request.mix = {};
            juce::MessageManager::callAsync (
                [panel, request = std::move (request), outcome]() mutable
                {
                    if (panel == nullptr)
                        return;

                    panel->processor.applyVersionLock (request, outcome);
                    panel->tell (ParlexMessages::timelineLock (outcome));
                });
        });
}

void ParlexSlotsPanel::searchOnceTheSlotIsBack()
{
    if (slotAwaitingItsAudio < 0 || processor.getSlot (slotAwaitingItsAudio).isLoading)
        return;

    // Back in memory, or its file failed or the slot was emptied: the search says which.
    const auto slot = std::exchange (slotAwaitingItsAudio, -1);
    lockSlotToMixInTheBackground (slot);
}

void ParlexSlotsPanel::nudgeOffset (int slot, int menuItem)
{
    const auto samplesPerMs = processor.getCurrentSampleRate() / 1000.0;
    // In the order of menu items 6 to 9, so the subtraction below gives the position. At 48000 Hz
    // item 8 moves by 48 samples; at 44100 Hz by 44.1, so steps can be fractional. Any other item
    // number would read outside the table.
    const double steps[] { 1.0, -1.0, samplesPerMs, -samplesPerMs };
    processor.nudgeTimelineOffset (slot, steps[menuItem - 6]);

    if (const auto offset = processor.getTimelineOffset (slot))
        tell (ParlexMessages::timelineNudged (*offset, processor.getCurrentSampleRate()));
}

void ParlexSlotsPanel::openFileChooser (int slot, bool selectAsB)
{
    // Kept in a member because launchAsync returns at once and the chooser must outlive the call.
    // The joined filter reads "*.wav;*.aif;" and so on: the first star is put in front, the others
    // come with the separators.
    fileChooser = std::make_unique<juce::FileChooser> ("Elegi una cancion de referencia", getChooserFolder(),
                                                       "*" + supportedExtensions().joinIntoString (";*"));

    juce::Component::SafePointer<ParlexSlotsPanel> panel (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [panel, slot, selectAsB] (const juce::FileChooser& chooser)
                              {
                                  if (panel == nullptr)
                                      return;

                                  panel->loadChosenFile (slot, chooser.getResult(), selectAsB);
                                  panel->controlDone();
                              });
}

juce::File ParlexSlotsPanel::getChooserFolder() const
{
    return ChooserFolderSettings::readFolder (chooserFolderFile);
}

void ParlexSlotsPanel::loadChosenFile (int slot, const juce::File& file, bool selectAsB)
{
    // A Cancel gives no file; devices and pipes would block the loader.
    if (! AudioFileOpener::existsAsRegularFile (file))
        return;

    // A folder that cannot be remembered only means the next dialog opens elsewhere.
    ChooserFolderSettings::writeFolder (chooserFolderFile, file.getParentDirectory());
    // Clamped before both uses below, so an index of 8 or more ends up as the last slot and a
    // negative one as the first.
    slot = juce::jlimit (0, numSlots - 1, slot);

    if (selectAsB)
        selectSlotAsB (slot);

    processor.loadReferenceFile (slot, file);
}

void ParlexSlotsPanel::loadDroppedFiles (const juce::StringArray& paths, std::optional<int> pointedSlot)
{
    juce::Array<juce::File> accepted;
    for (const auto& path : paths)
        if (isSupportedAudioFile (juce::File (path)))
            accepted.add (juce::File (path));

    if (accepted.isEmpty())
        return;

    ParlexMessages::DroppedFiles drop;
    const auto load = [this, &drop] (int slot, const juce::File& file)
    {
        const auto held = processor.getSlot (slot);
        const auto replaced = held.hasTrack || held.isLoading ? held.fileName() : juce::String();
        processor.loadReferenceFile (slot, file);
        drop.loads.push_back ({ slot, file.getFileName(), replaced });
    };

    auto next = 0;
    const auto first = pointedSlot.value_or (processor.getBlockParameters().slotB);

    if (pointedSlot.has_value())
        load (*pointedSlot, accepted[next++]);

    for (int d = 0; d < numSlots && next < accepted.size(); ++d)
    {
        const auto index = (first + d) % numSlots;
        const auto s = processor.getSlot (index);
        if (index != pointedSlot && ! s.hasTrack && ! s.isLoading)
            load (index, accepted[next++]);
    }

    drop.leftOut = accepted.size() - next;
    tell (ParlexMessages::droppedFiles (drop));
}

std::optional<int> ParlexSlotsPanel::slotAt (juce::Point<int> point) const
{
    for (const auto& button : slotButtons)
        if (button->getBounds().contains (point))
            return button->slotIndex;

    return std::nullopt;
}

void ParlexSlotsPanel::showDropTarget (std::optional<int> slot)
{
    for (auto& button : slotButtons)
    {
        const auto target = button->slotIndex == slot;
        if (button->isDropTarget != target)
        {
            button->isDropTarget = target;
            button->repaint();
        }
    }
}
