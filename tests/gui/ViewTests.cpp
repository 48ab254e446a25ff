/*
 * Exercises view trees without a window: archiving, adding and moving subviews, autoresizing,
 * dirty rectangles, drawing into a bitmap, hit testing and coordinate conversion. The tests build
 * small trees with View::make and compare frames, links or pixels with values worked out by hand.
 * Where drawing matters they use FillingView, which paints one colour and keeps the rectangles it
 * was asked to draw; it is registered as a class so that it can also come back out of an archive.
 */
#include "tests/support/Canvas.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include <gtest/gtest.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/FileManager.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <platform/gfx/Color.h>
#include <platform/gui/View.h>
#include <platform/gui/ViewRenderer.h>
#include <string>
#include <vector>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

// Fills whatever it is asked to draw with its colour, and remembers it.
class FillingView : public View {
    QUORVEL_CLASS(FillingView, View)

public:
    void drawRect(Rect const& dirty) override
    {
        drawn.push_back(dirty);
        color->set();
        // Paints far beyond the view: the view's clip must hold it in.
        rectFill({ -1000, -1000, 3000, 3000 });
    }

    std::shared_ptr<Color> color { Color::colorWithDeviceRed(1, 0, 0, 1) };
    // One entry for each drawRect call, in the view's own coordinates, with the newest last.
    std::vector<Rect> drawn;
};

QUORVEL_DEFINE_CLASS(FillingView, "QuorvelTestFillingView", Allocated)

ClassRegistry::ClassEntry const testClasses[] = { &FillingView::staticClassInfo };
// Constructed at start-up, so the class is registered before a test has to decode it.
ClassListRegistration const registration { testClasses };

} // namespace

TEST(View, TreeRoundTripsThroughKeyedArchives)
{
    auto root = View::make({ 0, 0, 200, 100 });
    auto left = View::make<FillingView>({ 10, 10, 80, 80 });
    auto inner = View::make({ 5, 5, 20, 20 });
    auto right = View::make({ 110, 10, 80, 80 });
    right->setHidden(true);
    right->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    left->addSubview(inner);
    // Both lists of subviews are written from the same place, and each
    // must stay its view's own.
    right->addSubview(View::make({ 1, 2, 3, 4 }));
    root->addSubview(left);
    root->addSubview(right);

    auto bytes = KeyedArchiver::archivedDataWithRootObject(root.get());
    auto decoded = objectCast<View>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->frame(), Rect(0, 0, 200, 100));
    // An assertion rather than an expectation, because the indexing below needs both subviews to
    // be there.
    ASSERT_EQ(decoded->subviews().size(), 2u);
    auto const& decodedLeft = decoded->subviews()[0];
    auto const& decodedRight = decoded->subviews()[1];
    EXPECT_TRUE(objectCast<FillingView>(decodedLeft));
    // The links have to lead to the decoded superview, not to the original tree, which is still
    // alive here.
    EXPECT_EQ(decodedLeft->superview(), decoded.get());
    EXPECT_EQ(decodedLeft->nextResponder(), decoded.get());
    ASSERT_EQ(decodedLeft->subviews().size(), 1u);
    EXPECT_EQ(decodedLeft->subviews()[0]->superview(), decodedLeft.get());
    EXPECT_EQ(decodedLeft->subviews()[0]->frame(), Rect(5, 5, 20, 20));
    EXPECT_TRUE(decodedRight->isHidden());
    EXPECT_EQ(decodedRight->autoresizingMask(), uint32_t(View::MinXMargin | View::MaxYMargin));
    EXPECT_TRUE(decodedRight->autoresizesSubviews());
    ASSERT_EQ(decodedRight->subviews().size(), 1u);
    EXPECT_EQ(decodedRight->subviews()[0]->frame(), Rect(1, 2, 3, 4));
}

TEST(View, ASubviewDecodedAloneOutlivesTheSuperviewItNamed)
{
    auto root = View::make({ 0, 0, 100, 100 });
    auto child = View::make({ 10, 10, 10, 10 });
    root->addSubview(child);
    auto bytes = KeyedArchiver::archivedDataWithRootObject(child.get());
    auto decoded = objectCast<View>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
    ASSERT_TRUE(decoded);
    // Its superview was made while decoding and went with the unarchiver;
    // the back-link went with it.
    EXPECT_EQ(decoded->superview(), nullptr);
    EXPECT_EQ(decoded->nextResponder(), nullptr);
    EXPECT_EQ(decoded->frame(), Rect(10, 10, 10, 10));
}

TEST(View, HostileArchivesMakeNoCycles)
{
    TemporaryFolder folder;
    // The script writes the archives into the folder passed as its argument, so it must succeed
    // before the first load.
    auto python = ChildProcess::run(
        "/usr/bin/python3", { QUORVEL_SOURCE_DIR "/tests/gui/view_archives.py", folder.path() });
    ASSERT_EQ(python.status, 0) << python.err;
    auto load = [&](char const* name) {
        return KeyedUnarchiver::unarchiveObjectOfClassWithFile<View>(folder.path() + "/" + name + ".archive");
    };
    auto itself = load("itself");
    ASSERT_TRUE(itself);
    // The view is still decoded; just the subview entry that would make it its own child is
    // dropped.
    EXPECT_TRUE(itself->subviews().empty());
    auto each = load("each-other");
    ASSERT_TRUE(each);
    // The second view took the first as its subview while the first was
    // still decoding; the first then could not take its own ancestor.
    EXPECT_TRUE(each->subviews().empty()) << "a view's ancestor is never its subview";
    EXPECT_EQ(each->superview(), nullptr) << "the other view went with the unarchiver";
    auto notView = load("not-a-view");
    ASSERT_TRUE(notView);
    EXPECT_TRUE(notView->subviews().empty());
    // Unlike the archives above, which give a view without the offending subview, this one gives
    // no view at all.
    EXPECT_FALSE(load("bad-frame"));
}

TEST(View, AddSubviewRefusesAncestorsAndMovesViews)
{
    auto a = View::make({ 0, 0, 10, 10 });
    auto b = View::make({ 0, 0, 10, 10 });
    auto c = View::make({ 0, 0, 10, 10 });
    EXPECT_TRUE(a->addSubview(b));
    EXPECT_TRUE(b->addSubview(c));
    // The chain is a, b, c from the top down, so taking a into c would close a loop. The refusal
    // is reported by the return value and leaves the chain intact for the move below.
    EXPECT_FALSE(c->addSubview(a));
    EXPECT_FALSE(a->addSubview(a));
    // Adding a view that already has a superview takes it out of the old list, so it is not held
    // in two places.
    EXPECT_TRUE(a->addSubview(c)) << "moved from b";
    EXPECT_TRUE(b->subviews().empty());
    EXPECT_EQ(c->superview(), a.get());
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    // b was added first and stays when c leaves.
    EXPECT_EQ(a->subviews().size(), 1u);
}

TEST(View, AutoresizingFollowsTheMask)
{
    struct Case {
        uint32_t mask;
        Rect frame;
    };
    // A subview at (10, 10, 20, 20) in a superview growing from 100 × 100 to 160 × 130.
    Case const cases[] = {
        { View::NotSizable, { 10, 10, 20, 20 } },
        { View::MaxXMargin | View::MinYMargin, { 10, 40, 20, 20 } },
        { View::MinXMargin | View::MaxYMargin, { 70, 10, 20, 20 } },
        { View::WidthSizable | View::HeightSizable, { 10, 10, 80, 50 } },
        { View::MinXMargin | View::WidthSizable | View::MaxXMargin, { 30, 10, 40, 20 } },
    };
    // The superview grows by 60 across and 30 up, and the growth on an axis is split equally among
    // its flexible parts. With both side margins and the width flexible each gets 20, so x goes
    // from 10 to 30 and the width from 20 to 40. With only the lower margin flexible on the y
    // axis, y goes from 10 to 40. An axis with no flexible part keeps its numbers.
    for (auto const& c : cases) {
        auto superview = View::make({ 0, 0, 100, 100 });
        auto subview = View::make({ 10, 10, 20, 20 });
        subview->setAutoresizingMask(c.mask);
        superview->addSubview(subview);
        // The subview must be attached with its mask set by now, since this change of size is what
        // moves it.
        superview->setFrameSize({ 160, 130 });
        EXPECT_EQ(subview->frame(), c.frame) << c.mask;
    }
    auto fixed = View::make({ 0, 0, 100, 100 });
    auto subview = View::make({ 10, 10, 20, 20 });
    subview->setAutoresizingMask(View::WidthSizable);
    // Switching this off in the superview overrides the subview's mask: the width stays 20
    // although the superview doubles.
    fixed->setAutoresizesSubviews(false);
    fixed->addSubview(subview);
    fixed->setFrameSize({ 200, 200 });
    EXPECT_EQ(subview->frame(), Rect(10, 10, 20, 20));
}

TEST(View, DirtyRectanglesCollectAndClearWhenDrawn)
{
    auto view = View::make<FillingView>({ 0, 0, 100, 100 });
    // Clears the state the view was made with, so that the list below holds just what this test
    // adds.
    view->setNeedsDisplay(false);
    EXPECT_FALSE(view->needsDisplay());
    view->setNeedsDisplayInRect({ 10, 10, 10, 10 });
    view->setNeedsDisplayInRect({ 12, 12, 2, 2 });
    view->setNeedsDisplayInRect({ 90, 90, 50, 50 });
    // The second rectangle lies inside the first and adds nothing; the third is cut to the bounds,
    // which leaves 10 by 10 of its 50 by 50.
    EXPECT_EQ(view->dirtyRects(), std::vector<Rect>({ { 10, 10, 10, 10 }, { 90, 90, 10, 10 } }));
    // Twelve separate spots at x = 0, 5, up to 55 are too many to keep apart, and the two earlier
    // rectangles are merged along with them.
    for (int i = 0; i < 12; ++i)
        view->setNeedsDisplayInRect({ float(i * 5), 50, 1, 1 });
    EXPECT_EQ(view->dirtyRects().size(), 1u) << "many rectangles merge into one";

    auto bitmap = Bitmap::create({ 100, 100 });
    ViewRenderer::redraw(*view, { 0, 0, 100, 100 }, *bitmap);
    EXPECT_FALSE(view->needsDisplay());
}

TEST(View, DrawingIsClippedToEachViewAndItsDirtyPart)
{
    auto root = View::make<FillingView>({ 0, 0, 40, 40 });
    root->color = Color::colorWithDeviceRed(0, 0, 1, 1);
    auto child = View::make<FillingView>({ 10, 10, 10, 10 });
    root->addSubview(child);
    auto bitmap = ViewRenderer::render({ root.get() });
    ASSERT_TRUE(bitmap);
    // The child covers 10 to 20 on both axes and is drawn over the root. The points (25, 15) and
    // (9, 9) lie just outside it and stay blue, although its fill reaches far past them.
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(15, 15), { 1, 0, 0, 1 }));
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(25, 15), { 0, 0, 1, 1 }));
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(9, 9), { 0, 0, 1, 1 }));
    EXPECT_EQ(child->drawn.back(), Rect(0, 0, 10, 10));

    // A redraw of part of the root reaches the child with that part in the
    // child's coordinates.
    root->color = Color::colorWithDeviceRed(0, 1, 0, 1);
    child->color = Color::colorWithDeviceRed(1, 1, 0, 1);
    ViewRenderer::redraw(*root, { 15, 15, 20, 20 }, *bitmap);
    // The dirty part meets the child's frame in (15, 15, 5, 5); taking off the child's origin of
    // (10, 10) gives (5, 5, 5, 5).
    EXPECT_EQ(child->drawn.back(), Rect(5, 5, 5, 5));
    // Still red from the first drawing, because the redraw began at 15 and the new yellow did not
    // reach here.
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(12, 12), { 1, 0, 0, 1 })) << "outside the dirty part";
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(17, 17), { 1, 1, 0, 1 }));
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(30, 30), { 0, 1, 0, 1 }));

    child->setHidden(true);
    ViewRenderer::redraw(*root, root->bounds(), *bitmap);
    // The root paints over the place where the child was, so no trace of its yellow is left.
    EXPECT_TRUE(pixelIs(bitmap->pixelAt(15, 15), { 0, 1, 0, 1 })) << "hidden views are not drawn";
}

TEST(View, HitTestingAndConversions)
{
    auto root = View::make({ 0, 0, 100, 100 });
    auto panel = View::make({ 20, 20, 60, 60 });
    auto button = View::make({ 10, 10, 20, 20 });
    panel->addSubview(button);
    root->addSubview(panel);
    // The button's origin in the root is 20 + 10 = 30, so it covers 30 to 50 and, as the deepest
    // view there, wins over the panel and the root.
    EXPECT_EQ(root->hitTest({ 35, 35 }), button.get());
    EXPECT_EQ(root->hitTest({ 70, 70 }), panel.get());
    EXPECT_EQ(root->hitTest({ 5, 5 }), root.get());
    // The far edge does not belong to the view: x = 100 is already outside a width of 100.
    EXPECT_EQ(root->hitTest({ 100, 50 }), nullptr);
    button->setHidden(true);
    EXPECT_EQ(root->hitTest({ 35, 35 }), panel.get());

    EXPECT_EQ(button->convertPointFromView({ 35, 35 }, root.get()), Point(5, 5));
    // A null view stands for the coordinates at the top of the tree, here 20 + 10 = 30 on both
    // axes.
    EXPECT_EQ(button->convertPointToView({ 0, 0 }, nullptr), Point(30, 30));
    EXPECT_EQ(root->convertRectFromView({ 0, 0, 20, 20 }, button.get()), Rect(30, 30, 20, 20));
    // The button is still hidden at this point; visibleRect reports clipping by the superviews and
    // takes no account of that.
    EXPECT_EQ(button->visibleRect(), Rect(0, 0, 20, 20));
    // The panel is 60 wide and high, so a button starting at 50 has 10 left on each axis.
    button->setFrameOrigin({ 50, 50 });
    EXPECT_EQ(button->visibleRect(), Rect(0, 0, 10, 10)) << "clipped by the panel";
}
