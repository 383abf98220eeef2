// The strict switch itself: a test that skips, as one does when a program or the display it
// needs is missing. CTest runs it without VIREOL_TESTS_STRICTS (a skip: the run passes) and with
// it set to 1 (the skip becomes a failure that gives its reason), so that a switch that is not
// read any more cannot turn CI's failures into quiet skips.
#include <gtest/gtest.h>

TEST(SautVoulu, Saute) { GTEST_SKIP() << "saut voulu"; }
