/*
 * Checks that the editor's size scale works as one factor over a fixed 880 x 560 layout. Scaled
 * editors are compared with an unscaled one, both component by component and as rendered pictures.
 * Each remaining test runs one source of size against the size and scale it should leave: asked
 * window sizes, a host's odd size, a host's display scale, restored state, the size menu and the
 * zoom keys. The scale is read back from both the editor and the processor, which keeps it for the
 * next editor of the same instance.
 */
#include "support/AnalysisFixtures.h"
#include "support/EditorFixtures.h"
#include "support/MessagePump.h"
#include "support/ProcessorFixtures.h"
#include "support/RenderSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velmora_test::countPixelsNear;
using velmora_test::renderComponent;
using velmora_test::savePng;

namespace
{
// Renders are laid on this colour. The odd-size test also expects the editor itself to paint
// exactly this colour below the layout.
const juce::Colour background (0xff0c0c10);

// Every component of the layout, parents before children, in a fixed order.
void collect (juce::Component& parent, std::vector<juce::Component*>& into)
{
    // Depth first, each child before its own children. Two editors built alike therefore give
    // lists whose i-th entries are the same component.
    for (auto* child : parent.getChildren())
    {
        into.push_back (child);
        collect (*child, into);
    }
}

// Starts below the layout root, so the root itself is not in the list, only what it holds.
std::vector<juce::Component*> layoutComponents (VelmoraEditor& editor)
{
    std::vector<juce::Component*> all;
    collect (editor.getLayoutRoot(), all);
    return all;
}

// An editor with an analysis on show, so the panel's texts and colours are drawn too.
struct ShowingEditor : velmora_test::OpenEditor
{
    explicit ShowingEditor (float scale)
    {
        editor.setEditorScale (scale);
        // Starts from the engine's current snapshot, so every other field is as a real poll leaves
        // it. Only the result, its texts and the count are replaced.
        auto shown = processor.getEngine().poll();
        shown.result = velmora_test::analysedResult();
        shown.texts = velmora_test::analysedTexts();
        // Raised as a finished analysis raises it.
        ++shown.analysisCount;
        editor.show (shown);
    }
};

// The mean of each 2 x 2 block, so a 200 % picture can be laid over the 100 % one.
juce::Image halve (const juce::Image& big)
{
    // Halving with integers drops an odd last row or column. Each output pixel is the truncated
    // mean per channel: red values 10, 20, 30 and 41 sum to 101 and give 25. Alpha is not
    // averaged, and a colour made from three bytes is opaque.
    juce::Image small (juce::Image::ARGB, big.getWidth() / 2, big.getHeight() / 2, true);
    for (int y = 0; y < small.getHeight(); ++y)
        for (int x = 0; x < small.getWidth(); ++x)
        {
            int sum[3] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const auto c = big.getPixelAt (2 * x + dx, 2 * y + dy);
                    sum[0] += c.getRed();
                    sum[1] += c.getGreen();
                    sum[2] += c.getBlue();
                }
            small.setPixelAt (
                x, y,
                juce::Colour ((juce::uint8) (sum[0] / 4), (juce::uint8) (sum[1] / 4), (juce::uint8) (sum[2] / 4)));
        }
    return small;
}

// Gives the share, from 0 to 1, of pixels where any one channel differs by more than step; alpha
// is not compared. Both images are read over the first one's size, so the second must be at least
// as large. For 880 x 560 pixels, 2 % is 9856 pixels.
double shareDifferingBy (const juce::Image& a, const juce::Image& b, int step)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            differing += std::abs (p.getRed() - q.getRed()) > step || std::abs (p.getGreen() - q.getGreen()) > step
                              || std::abs (p.getBlue() - q.getBlue()) > step
                           ? 1
                           : 0;
        }
    return (double) differing / (double) (a.getWidth() * a.getHeight());
}
} // namespace

TEST (EditorScale, TwoHundredPercentIsTheLayoutDrawnTwiceAsLarge)
{
    // Two separate editors, one at 100 % and one at 200 %, each showing the same analysis.
    ShowingEditor normal (1.0f), large (2.0f);
    // Twice the 880 x 560 layout.
    ASSERT_EQ (large.editor.getWidth(), 1760);
    ASSERT_EQ (large.editor.getHeight(), 1120);

    // Where each component lands in the window: twice as far, twice as large.
    const auto small = layoutComponents (normal.editor);
    const auto big = layoutComponents (large.editor);
    // The lists pair up by index only if both trees hold the same components in the same order.
    // More than 30 entries shows the walk reached into the layout.
    ASSERT_EQ (small.size(), big.size());
    ASSERT_GT (small.size(), 30u);
    for (size_t i = 0; i < small.size(); ++i)
    {
        // Takes each component's float bounds in editor coordinates and doubles them. The match
        // must be exact, so a component rounded on its own at 200 % fails here and names its type.
        const auto expected = normal.editor.getLocalArea (small[i], small[i]->getLocalBounds().toFloat()) * 2.0f;
        const auto actual = large.editor.getLocalArea (big[i], big[i]->getLocalBounds().toFloat());
        EXPECT_EQ (actual, expected) << "component " << i << " (" << typeid (*big[i]).name() << ")";
    }

    // Both pictures are saved as PNG files so they can be looked at when a check fails.
    const auto picture = renderComponent (normal.editor, background);
    const auto largePicture = renderComponent (large.editor, background);
    savePng (picture, "editor-scale-100");
    savePng (largePicture, "editor-scale-200");
    ASSERT_EQ (largePicture.getWidth(), 1760);
    ASSERT_EQ (largePicture.getHeight(), 1120);

    // Texts are drawn at the larger size: about four times the pixels in twice the rectangle
    // (a missing font or an unscaled text fails here).
    const struct
    {
        juce::Rectangle<int> area;
        juce::Colour colour;
        const char* what;
    } texts[] = {
        { { 22, 10, 92, 30 }, juce::Colours::white, "maker name" },
        { { 110, 10, 100, 30 }, juce::Colour (0xffe0623a), "product name" },
        { { 466, 398, 60, 20 }, juce::Colour (0xfff0997b), "reduction value" },
        { { 278, 58, 66, 24 }, juce::Colour (0xfff0997b), "Sub chip value" },
        { velmora_test::boundsIn (normal.editor, velmora_test::knob (normal.editor, "mud")).removeFromBottom (18),
          juce::Colours::white, "mud value" },
    };
    for (const auto& t : texts)
    {
        const int atNormal = countPixelsNear (picture, t.area, t.colour, 40);
        const int atLarge = countPixelsNear (largePicture, t.area * 2, t.colour, 40);
        // More than 5 pixels proves the text is there at all. Requiring more than three times, not
        // four, leaves room for anti-aliased edges: 20 pixels at 100 % needs 61 or more at 200 %.
        EXPECT_GT (atNormal, 5) << t.what;
        EXPECT_GT (atLarge, 3 * atNormal) << t.what;
    }

    // Halved again, the large picture is the normal one but for the edges of glyphs and curves.
    const auto share = shareDifferingBy (halve (largePicture), picture, 48);
    EXPECT_LT (share, 0.02) << "share of pixels that differ: " << share;
}

TEST (EditorScale, WindowSizesGiveTheScaleWithinLimits)
{
    // Each asked rectangle comes with the size and scale it should end at. 1320 x 840 is exactly
    // 150 %, 3000 x 1909 stops at the 200 % maximum and 100 x 64 at the 75 % minimum. 1001 x 637
    // is no menu size and is kept as asked, its scale 1001 / 880 = 1.1375 read as 1.138.
    const struct
    {
        juce::Rectangle<int> asked;
        int width, height;
        float scale;
    } cases[] = {
        { { 0, 0, 1320, 840 }, 1320, 840, 1.5f },
        { { 0, 0, 3000, 1909 }, 1760, 1120, 2.0f },
        { { 0, 0, 100, 64 }, 660, 420, 0.75f },
        { { 0, 0, 1001, 637 }, 1001, 637, 1.138f },
    };

    for (const auto& c : cases)
    {
        // Names the asked rectangle in each case's failures.
        SCOPED_TRACE (c.asked.toString());
        velmora_test::OpenEditor open;
        // Goes through the editor's size constraint, unlike the plain setSize of the odd-size
        // test.
        open.editor.setBoundsConstrained (c.asked);
        EXPECT_EQ (open.editor.getWidth(), c.width);
        EXPECT_EQ (open.editor.getHeight(), c.height);
        EXPECT_NEAR (open.editor.getEditorScale(), c.scale, 1.0e-6f);
        EXPECT_NEAR (open.processor.getEditorScale(), c.scale, 1.0e-6f) << "kept with the instance";

        // A new editor of the same instance opens at that size.
        VelmoraEditor reopened (open.processor);
        EXPECT_EQ (reopened.getWidth(), c.width);
        EXPECT_EQ (reopened.getHeight(), c.height);
    }
}

TEST (EditorScale, AHostsOddSizeLeavesTheLayoutWholeAndTheRestPainted)
{
    ShowingEditor shown (1.0f);
    shown.editor.setSize (1000, 1000); // a host that ignores the size constraint
    // 1000 / 880 rounds to 1.136. The height alone would allow 1000 / 560, about 1.79, so the
    // scale follows the width, the tighter of the two.
    EXPECT_NEAR (shown.editor.getEditorScale(), 1.136f, 1.0e-6f);

    // 636.4 pixels high: the last row is shared.
    const auto covered = shown.editor.getLayoutRoot().getBoundsInParent();
    // The layout keeps its 880 x 560 proportions rather than stretching to 1000 rows. Its integer
    // bounds round up to 637, so the partial last row is covered.
    EXPECT_EQ (covered, juce::Rectangle<int> (0, 0, 1000, 637));

    // Red is the render's base, so any pixel the editor leaves unpainted stays red for the check
    // below.
    const auto picture = renderComponent (shown.editor, juce::Colours::red);
    savePng (picture, "editor-scale-odd");
    // Every one of the 1000 x 360 pixels from row 640 down must be the background exactly. Rows
    // 637 to 639, next to the layout's shared row, are left to the red check only.
    EXPECT_EQ (countPixelsNear (picture, { 0, 640, 1000, 360 }, background, 0), 1000 * 360);
    EXPECT_EQ (velmora_test::countPixels (picture, picture.getBounds(),
                                          [] (juce::Colour c)
                                          { return c.getRed() > 100 && c.getGreen() < 30 && c.getBlue() < 30; }),
               0)
        << "nothing left unpainted, not even the row the layout covers in part";
}

TEST (EditorScale, TheHostsDisplayScaleAndOursMultiply)
{
    velmora_test::OpenEditor open;

    // A host on a high-density display scales the editor as a whole; the window's own size
    // and scale stay as the user left them.
    open.editor.setScaleFactor (2.0f);
    // Width is still the editor's own 880: the host's factor is a transform on the whole editor,
    // not a change to its size or to the layout root.
    EXPECT_EQ (open.editor.getWidth(), 880);
    EXPECT_TRUE (open.editor.getLayoutRoot().getTransform().isIdentity());
    EXPECT_NEAR (open.processor.getEditorScale(), 1.0f, 1.0e-6f);

    open.editor.setEditorScale (1.5f);
    // Local size follows our scale alone; the size in the parent is that size times the host's
    // 2.0.
    EXPECT_EQ (open.editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 1320, 840));
    EXPECT_EQ (open.editor.getBoundsInParent(), juce::Rectangle<int> (0, 0, 2640, 1680)) << "physical size";

    // VST3's wrapper re-applies the editor's size after the host changes its scale.
    open.editor.setScaleFactor (1.25f);
    // Sets the local bounds again, as the wrapper does. Our 1.5 must survive, and the physical
    // size becomes 1320 x 840 times 1.25.
    open.editor.setBounds (open.editor.getLocalBounds());
    EXPECT_NEAR (open.editor.getEditorScale(), 1.5f, 1.0e-6f);
    EXPECT_EQ (open.editor.getBoundsInParent(), juce::Rectangle<int> (0, 0, 1650, 1050));
}

TEST (EditorScale, ARestoredStateResizesTheOpenEditor)
{
    velmora_test::OpenEditor open;
    // Wraps the given root attributes in a state block around one parameter and loads it, then
    // lets the posted resize run.
    const auto restore = [&open] (const char* rootAttributes)
    {
        const auto block = velmora_test::stateBlockAround (juce::String ("<VelmoraTessaly") + rootAttributes
                                                           + "><PARAM id=\"mud\" value=\"10.0\"/></VelmoraTessaly>");
        open.processor.setStateInformation (block.getData(), (int) block.getSize());
        velmora_test::dispatchPendingMessages(); // the resize is posted, as hosts expect
    };

    // Loading 150 % resizes an editor that is already open.
    restore (" editorScale=\"1.5\"");
    EXPECT_EQ (open.editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 1320, 840));
    EXPECT_NEAR (open.editor.getEditorScale(), 1.5f, 1.0e-6f);

    restore (""); // an older block
    // A block without the attribute goes back to 100 %, 880 x 560, rather than keeping 150 %.
    EXPECT_EQ (open.editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 880, 560));

    restore (" editorScale=\"abc\"");
    // An unreadable value gives 100 % as well.
    EXPECT_EQ (open.editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 880, 560));
}

TEST (EditorScale, HeaderMenuOffersTheFiveSizesAndTicksTheCurrentOne)
{
    velmora_test::OpenEditor open;
    // Builds a fresh menu on each call, so the tick reflects the scale at that moment. Returns the
    // entries joined by commas and the ticked entry's text, which is empty when nothing is ticked.
    const auto items = [&open]
    {
        juce::StringArray texts;
        juce::String ticked;
        const auto menu = open.editor.createScaleMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID == 0)
                continue; // the section header
            texts.add (item.text);
            if (item.isTicked)
                ticked = item.text;
            // Item ids start at 1, so id minus one indexes menuScalesPercent; each text is that
            // percentage followed by " %".
            EXPECT_EQ (juce::String (VelmoraEditor::menuScalesPercent[(size_t) item.itemID - 1]) + " %", item.text);
        }
        return std::make_pair (texts.joinIntoString (", "), ticked);
    };

    EXPECT_EQ (items().first, "75 %, 100 %, 125 %, 150 %, 200 %");
    EXPECT_EQ (items().second, "100 %");
    open.editor.setEditorScale (1.5f);
    EXPECT_EQ (items().second, "150 %");
    // 1001 x 637 is about 113.8 %, between the menu's 100 % and 125 %.
    open.editor.setBoundsConstrained ({ 0, 0, 1001, 637 });
    EXPECT_EQ (items().second, "") << "a dragged size matches no entry";
}

TEST (EditorScale, KeysStepThroughTheMenusSizes)
{
    using K = juce::KeyPress;
    // Command on macOS and Control elsewhere, as JUCE's commandModifier maps it.
    const auto cmd = juce::ModifierKeys::commandModifier;
    // Each case gives a start size, a key, whether the window reports the key handled, and the
    // size it should leave. At 200 % and at 75 % the keys are still taken though nothing changes.
    // From the dragged 1001 x 637, plus and minus land on the nearest menu sizes above and below,
    // 125 % and 100 %.
    const struct
    {
        const char* what;
        juce::Rectangle<int> startSize;
        K key;
        bool taken;
        juce::Rectangle<int> size;
    } cases[] = {
        { "plus", { 880, 560 }, K ('+', cmd, '+'), true, { 1100, 700 } },
        { "the unshifted plus key", { 880, 560 }, K ('=', cmd, '='), true, { 1100, 700 } },
        { "minus", { 880, 560 }, K ('-', cmd, '-'), true, { 660, 420 } },
        { "zero, back to 100 %", { 1320, 840 }, K ('0', cmd, '0'), true, { 880, 560 } },
        { "plus at the largest stays", { 1760, 1120 }, K ('+', cmd, '+'), true, { 1760, 1120 } },
        { "minus at the smallest stays", { 660, 420 }, K ('-', cmd, '-'), true, { 660, 420 } },
        { "plus from a dragged size: the next size up", { 1001, 637 }, K ('+', cmd, '+'), true, { 1100, 700 } },
        { "minus from a dragged size: the next size down", { 1001, 637 }, K ('-', cmd, '-'), true, { 880, 560 } },
        { "plus alone is not ours", { 880, 560 }, K ('+', {}, '+'), false, { 880, 560 } },
        { "ctrl and a letter is not ours", { 880, 560 }, K ('a', cmd, 'a'), false, { 880, 560 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A real window with a peer, so the key travels the same path a user's key does.
        velmora_test::EditorInWindow open;
        open.editor.setBoundsConstrained (c.startSize);
        ASSERT_EQ (open.editor.getLocalBounds(), c.startSize);

        // Sent to the window with a knob focused, as a user's key arrives: the knob passes it on.
        velmora_test::knob (open.editor, "mix").grabKeyboardFocus();
        ASSERT_TRUE (velmora_test::knob (open.editor, "mix").hasKeyboardFocus (false));
        // handleKeyPress reports whether any component along the way used the key.
        EXPECT_EQ (open.window.getPeer()->handleKeyPress (c.key), c.taken);
        EXPECT_EQ (open.editor.getLocalBounds(), c.size);

        const auto shown = velmora_test::childById<juce::Button> (open.editor, "size").getButtonText();
        // The size button shows the scale rounded to a whole percent, so 1.25 reads "125 %".
        EXPECT_EQ (shown, juce::String (juce::roundToInt (open.editor.getEditorScale() * 100.0f)) + " %");
    }
}

TEST (EditorScale, AWindowIsMovedBackOntoTheScreen)
{
    using R = juce::Rectangle<int>;
    const R screen (0, 30, 1920, 1010); // a panel along the top
    // Sizes never change, only positions. 1200 + 1760 passes 1920, so x moves to 1920 - 1760 =
    // 160. 1150 rows do not fit in 1010, so the top goes to the screen's top at 30. 1500 + 880
    // gives x = 1040. A window larger than the screen both ways is pinned to the screen's top
    // left.
    const struct
    {
        const char* what;
        R window, kept;
    } cases[] = {
        { "inside stays", { 100, 100, 880, 600 }, { 100, 100, 880, 600 } },
        { "grown past the right and bottom", { 1200, 600, 1760, 1150 }, { 160, 30, 1760, 1150 } },
        { "past the right edge only", { 1500, 100, 880, 600 }, { 1040, 100, 880, 600 } },
        { "above the panel", { 100, 0, 880, 600 }, { 100, 30, 880, 600 } },
        { "left of the screen", { -300, 200, 880, 600 }, { 0, 200, 880, 600 } },
        { "larger than the screen: its title bar stays on it", { 500, 400, 2000, 1200 }, { 0, 30, 2000, 1200 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VelmoraEditor::keptOnScreen (c.window, screen), c.kept) << c.what;

    // An empty screen rectangle leaves the window where it is.
    EXPECT_EQ (VelmoraEditor::keptOnScreen ({ 5, 5, 10, 10 }, {}), R (5, 5, 10, 10)) << "no display known";
}
