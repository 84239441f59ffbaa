/*
 * Builds one component holding every kind of control the look-and-feel draws, in several toggle
 * and value states, over the background and logo, with a popup menu painted straight onto it. The
 * component is then rendered once per theme to a PNG in the renders folder, and each file is read
 * back to check its size. Before that, the test primes the processor with track levels, a pending
 * loop start, locked parameters and a waiting randomisation, so that meters, pulses and padlocks
 * appear in the pictures. WidgetSheet owns its children in a vector but only borrows the
 * look-and-feel, which must outlive every sheet.
 */
#include "editor/EmbeddedImages.h"
#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Every kind of control the look-and-feel draws, in the states it distinguishes, laid out on one
// sheet over the background picture, so that a person can look each theme over.
class WidgetSheet : public juce::Component
{
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 420;

    // The children get no look-and-feel of their own, so they draw with this one through their
    // parent. The destructor clears it again, so the sheet holds no pointer to the look after it
    // is gone.
    explicit WidgetSheet (MyModernLook& lookToUse) : look (lookToUse)
    {
        setLookAndFeel (&look);
        addButtons();
        addSliders();
        addKnobs();
        setSize (kWidth, kHeight);
    }

    ~WidgetSheet() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        // The background is stretched over the whole sheet. The logo is scaled into a 112 x 45
        // box, keeping its aspect ratio, and pinned to the top-left corner: at 1750 x 330 it
        // becomes about 112 x 21.
        g.drawImage (EmbeddedImages::background(), getLocalBounds().toFloat());
        g.drawImage (EmbeddedImages::logo(), juce::Rectangle<float> (20.0f, 360.0f, 112.0f, 45.0f),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);
        // The menu is not a component of its own, so it is painted directly onto the sheet at
        // (740, 170).
        paintMenu (g, { 740, 170, 150, 142 });
    }

private:
    // Each control is named like the parameter it would edit, because the look-and-feel picks
    // colours, labels, meters and padlocks from the component name. The vector takes ownership.
    // The returned reference stays valid as the vector grows, since only the pointers move and the
    // components themselves do not.
    template <typename ComponentType>
    ComponentType& add (std::unique_ptr<ComponentType> component, const juce::String& name, juce::Rectangle<int> bounds)
    {
        component->setName (name);
        component->setBounds (bounds);
        addAndMakeVisible (*component);
        auto& added = *component;
        children.push_back (std::move (component));
        return added;
    }

    void addButtons()
    {
        struct Spec
        {
            const char* name;
            const char* text;
            bool on;
        };

        // Seven buttons at x = 20, 100, … 500, each 70 px wide with a 10 px gap. Clicking toggles
        // them, and spec.on sets the shown state without notifying anyone.
        const Spec specs[] = { { "MUTE_1", "MUTE", false }, { "MUTE_2", "MUTE", true }, { "SOLO_1", "SOLO", true },
                               { "SYNC", "SYNC", true }, { "RND_ALL", "RND ALL", false }, { "NAV_NEXT", ">", false },
                               { "REV_1", "REV", true } };
        auto x = 20;

        for (const auto& spec : specs)
        {
            auto& button = add (std::make_unique<juce::TextButton> (spec.text), spec.name, { x, 20, 70, 24 });
            button.setClickingTogglesState (true);
            button.setToggleState (spec.on, juce::dontSendNotification);
            x += 80;
        }

        add (std::make_unique<juce::ToggleButton> ("SIDECHAIN"), "SC_FEED_1", { 20, 56, 90, 20 })
            .setToggleState (true, juce::dontSendNotification);
        auto& box = add (std::make_unique<juce::ComboBox>(), "DELAY_TYPE", { 120, 54, 120, 24 });
        box.addItemList ({ "DIGITAL", "TAPE" }, 1);
        box.setSelectedId (2, juce::dontSendNotification);
    }

    void addSliders()
    {
        // Four faders 50 px apart, named VOL_1 to VOL_4 and valued 0.4, 0.6, 0.8 and 1.0, so each
        // shows the meter of the track level set in the test below.
        for (int track = 0; track < 4; ++track)
            slider ("VOL_" + juce::String (track + 1), juce::Slider::LinearVertical, { 20 + track * 50, 90, 40, 260 },
                    0.0, 1.0, 0.4 + 0.2 * track);

        // Eight LFO bars stacked 32 px apart from y = 92 to y = 316. They are valued 1/9 to 8/9,
        // so none is empty or full.
        for (int lfo = 1; lfo <= 8; ++lfo)
            slider ("LFO" + juce::String (lfo) + "_RATE", juce::Slider::LinearHorizontal, { 240, 60 + lfo * 32, 200, 28 }, 0.0, 1.0, lfo / 9.0);

        slider ("SNAPSHOT_MORPH", juce::Slider::LinearHorizontal, { 460, 92, 200, 28 }, 0.0, 1.0, 0.35);
        slider ("SNAPSHOT_GLIDE", juce::Slider::LinearHorizontal, { 460, 124, 200, 28 }, 0.0, 1.0, 0.7);
    }

    void addKnobs()
    {
        struct Spec
        {
            const char* name;
            double minimum, maximum, value;
        };

        const Spec specs[] = { { "PAN_1", 0.0, 1.0, 0.5 }, { "LOOP_GRID_1", 0.0, 5.0, 0.0 }, { "LOOP_GRID_2", 0.0, 5.0, 3.0 },
                               { "DIVIDER_1", 0.0, 6.0, 6.0 }, { "DIVIDER_SMOOTH_1", 0.0, 1.0, 0.3 },
                               { "STRETCH_1", 0.25, 4.0, 1.0 }, { "LOOP_START_1", 0.0, 1.0, 0.2 } };
        auto index = 0;

        for (const auto& spec : specs)
        {
            // Four knobs to a row, 70 px apart, with rows 90 px apart: the fifth spec (index 4)
            // starts row 1 at (460, 260), and index 5 lands at (530, 260).
            const auto column = index % 4, row = index / 4;
            slider (spec.name, juce::Slider::RotaryHorizontalVerticalDrag, { 460 + column * 70, 170 + row * 90, 60, 72 },
                    spec.minimum, spec.maximum, spec.value);
            ++index;
        }
    }

    // setValue clamps to whatever range is current at the time, so the range is set first.
    juce::Slider& slider (const juce::String& name, juce::Slider::SliderStyle style, juce::Rectangle<int> bounds,
                          double minimum, double maximum, double value)
    {
        auto s = std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox);
        s->setRange (minimum, maximum);
        s->setValue (value, juce::dontSendNotification);
        return add (std::move (s), name, bounds);
    }

    // Calls the look-and-feel's popup menu methods directly, shifting the origin so that the item
    // rectangles start at 0,0. The saved state restores the origin when this method returns.
    void paintMenu (juce::Graphics& g, juce::Rectangle<int> area)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (area.getPosition());
        look.drawPopupMenuBackground (g, area.getWidth(), area.getHeight());

        struct Item
        {
            const char* text;
            bool separator, active, highlighted, ticked, subMenu;
        };

        const Item items[] = { { "Load Preset...", false, true, false, false, false },
                               { "Save Preset...", false, true, true, false, false },
                               { "", true, true, false, false, false },
                               { "Paste Track", false, false, false, false, false },
                               { "Show Level Meters", false, true, false, true, false },
                               { "GUI Theme", false, true, false, false, true } };
        // Items stack from y = 4. A separator takes 8 px and every other item 22 px, so the six
        // items end at 4 + 5 × 22 + 8 = 122, inside the 142 px box.
        auto y = 4;

        for (const auto& item : items)
        {
            const auto height = item.separator ? 8 : 22;
            look.drawPopupMenuItem (g, { 0, y, area.getWidth(), height }, item.separator, item.active, item.highlighted,
                                    item.ticked, item.subMenu, item.text, {}, nullptr, nullptr);
            y += height;
        }
    }

    MyModernLook& look;
    std::vector<std::unique_ptr<juce::Component>> children;
};

// Pairs a PNG file name with the function that switches the global Theme colours.
struct SheetTheme
{
    const char* fileName;
    void (*apply)();
};
} // namespace

TEST (LookAndFeelSheet, EachThemeIsWrittenAsAPicture)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    MyModernLook look (processor);

    // Different levels on the first four tracks, so the four faders show meters at different
    // heights.
    processor.tracks[0].outputLevel.store (0.36f);
    processor.tracks[1].outputLevel.store (0.6f);
    processor.tracks[2].outputLevel.store (0.9f);
    processor.tracks[3].outputLevel.store (1.0f);
    processor.tracks[0].pendingWindow.startFraction = 0.5f; // LOOP_START_1 waits for the grid
    // The pending start is published so that the look-and-feel sees it and LOOP_START_1 pulses.
    processor.tracks[0].publishShownSettings();
    // These locks put padlocks on the second fader, the pan knob and the SYNC button. The waiting
    // randomisation makes RND_ALL pulse.
    processor.lockedParams["VOL_2"] = true;
    processor.lockedParams["PAN_1"] = true;
    processor.lockedParams["SYNC"] = true;
    processor.pendingRandomizeAll.store (true);

    const SheetTheme themes[] = { { "look-classic-blue.png", Theme::applyThemeClassicBlue },
                                  { "look-dark-industrial.png", Theme::applyThemeDarkIndustrial },
                                  { "look-solid.png", Theme::applyThemeSolid } };
    const juce::File folder (QUILLMERE_RENDERS_DIR);
    // createDirectory also succeeds when the folder already exists.
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& theme : themes)
    {
        // The theme is applied before the sheet is built and captured, so the snapshot paints in
        // that theme's colours. Each sheet is destroyed at the end of its iteration, which also
        // clears its look-and-feel.
        theme.apply();
        WidgetSheet sheet (look);
        const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds());

        const auto file = folder.getChildFile (theme.fileName);
        // The old picture is deleted first, because a FileOutputStream opened on an existing file
        // writes from its end rather than truncating it.
        file.deleteFile();
        {
            // The stream closes when this block ends, so the file is complete before it is read
            // back.
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
        }

        const auto readBack = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (readBack.isValid()) << theme.fileName;
        EXPECT_EQ (readBack.getWidth(), WidgetSheet::kWidth);
        EXPECT_EQ (readBack.getHeight(), WidgetSheet::kHeight);
    }
}
