#pragma once

#include "references/ReferenceSlot.h"
#include "ui/ParlexPanel.h"
#include "ui/ParlexSlotButton.h"

#include <array>
#include <memory>
#include <optional>

/** The eight slot buttons and what they open: the slot menu, the open-file dialog and the
    search that locks a version to the mix's timeline. Files dropped on the window land here
    too. */
class ParlexSlotsPanel : public ParlexPanel
{
public:
    static constexpr int numSlots = WindowPresenter::numSlots;

    /** The dialog's folder is read from and stored in a settings file inside
        applicationDataFolder. */
    ParlexSlotsPanel (OrvimolParlexProcessor& processor, const juce::File& applicationDataFolder);
    ~ParlexSlotsPanel() override;

    void show (const WindowPresenter::Shown& shown) override;
    void registerTips (OrvimoTooltips& tips) override;
    void resized() override;

    /** Whether a file's name ends in one of the audio extensions the window offers; the file
        need not exist. */
    static bool isSupportedAudioFile (const juce::File& file);

    /** The context menu of a slot (0 to 7) in the given state, under a header naming it:
        1 loads or replaces, 2 removes, 3 locks to the timeline (only a song, and only where
        the host gives a timeline); for a locked slot 4 unlocks, 5 searches again, and 6 to 9
        move the offset by +1 and -1 sample and +1 and -1 ms. */
    static juce::PopupMenu buildSlotMenu (int slotIndex, const ReferenceSlot& slot, bool lockedToTimeline,
                                          bool hostGivesTimeline);

    /** What the open-file dialog does with its result for a slot: a regular file is loaded
        into it (and the slot becomes B when selectAsB is set); anything else, a Cancel
        among them, changes nothing. */
    void loadChosenFile (int slot, const juce::File& file, bool selectAsB);

    /** Dropped files. Dropped on a slot, the first takes that slot, whatever it held, and
        the others fill the empty slots after it; dropped elsewhere, they fill the empty slots
        from B onwards. A song is only ever replaced where the user pointed, and the message
        line says where each file went and what it replaced. Files of other kinds are
        ignored. */
    void loadDroppedFiles (const juce::StringArray& paths, std::optional<int> pointedSlot);

    /** The slot whose button lies under a point in the panel's coordinates. */
    std::optional<int> slotAt (juce::Point<int> point) const;

    /** Marks the slot a file drag would land in, or none. */
    void showDropTarget (std::optional<int> slot);

    /** Makes a slot (0 to 7) the one heard as B. */
    void selectSlotAsB (int index);

    /** The slot menu's lock entry: finds where the slot's song lies against what the host
        last played, away from the message thread, and locks the slot there; a slot whose
        audio was set aside is brought back through the slot bank first. */
    void lockSlotToMixInTheBackground (int slot);

    /** The open-file dialog currently or last shown, or nullptr when none was opened. */
    const juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

    /** The folder the open-file dialog starts in: the one the user last chose a file from,
        remembered per user, or the music folder. */
    juce::File getChooserFolder() const;

private:
    void onSlotClicked (int slot);
    void showSlotMenu (int slot);
    void searchOnceTheSlotIsBack();
    void nudgeOffset (int slot, int menuItem);
    void openFileChooser (int slot, bool selectAsB);

    std::array<std::unique_ptr<ParlexSlotButton>, numSlots> slotButtons;
    std::array<WindowPresenter::SlotShown, numSlots> shownSlots;

    std::unique_ptr<juce::FileChooser> fileChooser;
    const juce::File chooserFolderFile;

    /** A slot asked to lock whose audio is being decoded again, or -1. */
    int slotAwaitingItsAudio = -1;

    /** Runs the search for a version's offset away from the message thread. Declared last,
        so that closing the window first waits for a search under way. */
    juce::ThreadPool offsetSearch { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexSlotsPanel)
};
